// The login request: digest texts, credential names, the credential store
// through a fake, debug texts, and the zeroing of region names.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.hpp"
#include "support/fake_store.hpp"
#include "velmont/libdialog/dialogs/loginrequest.hpp"

namespace dl = velmont::libdialog::dialogs::dialoglogin;
using dl::LoginDestination;
using dl::LoginParams;
using velmont::libdialog::uiinfo::GridSelectParams;

namespace {

// Two lower-case digits per byte with leading zeros kept, so 16 bytes give 32 characters.
std::string hex(const dl::Md5Digest& d) {
    std::string out;
    for (auto b : d) out += fmt::format("{:02x}", b);
    return out;
}

// Only the metaverse and grid names vary, as these are the parts that go into the credential name.
// The remaining values are fixed fillers.
GridSelectParams grid(std::string metaverse, std::string name) {
    return GridSelectParams{{std::move(metaverse), std::move(name), "bar.png", "https://h/", std::nullopt,
                             std::string("https://login/"), std::nullopt},
                            reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(7))};
}

using support::FakeStore;

// The store is global to the credentials code, so it is installed before each test and taken out
// afterwards. GoogleTest builds a new fixture per test, so each starts with an empty fake. The
// shared pointer lets the test inspect entries and set failures while the code uses the same
// object.
class WithFakeStore : public testing::Test {
protected:
    void SetUp() override { platform::credentials::set_store_for_testing(store); }
    void TearDown() override { platform::credentials::set_store_for_testing(nullptr); }
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
};

// An allocator that checks, before it gives a block back, that every byte of it is zero.
struct ZeroCheck {
    static std::mutex mutex;
    static int released;
    static int released_dirty;
    static int live;
    static void reset() {
        std::lock_guard lock(mutex);
        released = released_dirty = live = 0;
    }
};
std::mutex ZeroCheck::mutex;
int ZeroCheck::released = 0;
int ZeroCheck::released_dirty = 0;
int ZeroCheck::live = 0;

// Holds no state, and any two instances compare equal, so a container may take over another's
// block on a move and release it through its own allocator.
template <class T>
struct CheckingAllocator {
    using value_type = T;
    using is_always_equal = std::true_type;
    CheckingAllocator() = default;
    template <class U>
    explicit CheckingAllocator(const CheckingAllocator<U>&) {}
    T* allocate(std::size_t n) {
        std::lock_guard lock(ZeroCheck::mutex);
        ++ZeroCheck::live;
        return std::allocator<T>().allocate(n);
    }
    // Looks at the whole block, n * sizeof(T) bytes, and not just the text in use, so leftovers
    // beyond a shortened string count as well. The check must come before the block is given back,
    // as reading it later would be undefined.
    void deallocate(T* p, std::size_t n) {
        {
            std::lock_guard lock(ZeroCheck::mutex);
            ++ZeroCheck::released;
            --ZeroCheck::live;
            const auto* bytes = reinterpret_cast<const unsigned char*>(p);
            for (std::size_t i = 0; i < n * sizeof(T); ++i) {
                if (bytes[i] != 0) {
                    // Counts blocks, not bytes: the first byte that is not zero settles it.
                    ++ZeroCheck::released_dirty;
                    break;
                }
            }
        }
        std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const CheckingAllocator&, const CheckingAllocator&) { return true; }
};

using CheckedSecret = dl::BasicSecretString<CheckingAllocator<char>>;
using CheckedDestination = dl::BasicLoginDestination<CheckingAllocator<char>>;

}  // namespace

TEST(LoginDigest, KnownDigestsAndTrimming) {
    struct Case {
        std::string password;
        std::string md5;
    };
    // Trimming works on Unicode white space at both ends, not just ASCII: U+0085 before and U+205F
    // after "abc" disappear, leaving the digest of plain "abc".
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {" \t\n\u3000\u00a0\u2028", "d41d8cd98f00b204e9800998ecf8427e"},
        {"password", "5f933566e6a228758725650790720349"},
        {"  password\u2003\r\n", "5f933566e6a228758725650790720349"},
        {"\u0085abc\u205f", "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(hex(dl::md5_of_trimmed(c.password)), c.md5);
    }
    // White space inside counts.
    EXPECT_NE(hex(dl::md5_of_trimmed("pass word")), hex(dl::md5_of_trimmed("password")));
    // U+200B (zero width space) is not White_Space.
    EXPECT_NE(hex(dl::md5_of_trimmed("\u200bpassword")), "5f933566e6a228758725650790720349");
}

TEST(LoginDigest, DigestText) {
    LoginParams params(grid("M", "G"), LoginDestination::last(), "user");
    EXPECT_EQ(params.password_md5_opt, std::nullopt);
    params.set_password_md5(dl::md5_of_trimmed("password"));
    // The stored form is "$1$" followed by the 32 hex digits, 35 characters in total.
    EXPECT_EQ(params.password_md5_opt, "$1$5f933566e6a228758725650790720349");
    // Small byte values show that zeros are padded: 0x01 must appear as "01", and the 14 zero
    // bytes between the ends as 28 zeros.
    dl::Md5Digest small{};
    small[0] = 0x01;
    small[15] = 0xab;
    params.set_password_md5(small);
    EXPECT_EQ(params.password_md5_opt,
              "$1$01000000000000000000000000000"
              "0ab");
    EXPECT_EQ(params.password_md5_opt->size(), 35u);
    // Passing no digest clears the text set earlier.
    params.set_password_md5(std::nullopt);
    EXPECT_EQ(params.password_md5_opt, std::nullopt);
}

TEST(LoginNames, PrepStringAndSpecialCharacters) {
    // White space and control characters are removed, '.' becomes '#' and '/' becomes '|', while
    // letter case stays. The mapping cannot be undone: "first.last" and "first#last" give the same
    // result. Text already prepared, such as "#|", passes through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"John Smith", "JohnSmith"},
        {" a\tb\nc\u3000d\u00a0e\u2009f ", "abcdef"},
        {"first.last", "first#last"},
        {"a/b/c", "a|b|c"},
        {"Mixed.Case/Name", "Mixed#Case|Name"},
        {"#|", "#|"},
        {"\u00c9t\u00e9", "\u00c9t\u00e9"},
        {"", ""},
        // Control characters go like white space: DEL, C0 and C1 controls.
        {"bob\x7f", "bob"},
        {"a\x01"
         "b\x1b",
         "ab"},
        {"\u0080x\u009f", "x"},
        {"\x7f", ""},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(LoginParams::prep_string(input), expected);
    }
    // The single-character step works on code points, so a letter outside ASCII arrives whole and
    // comes back as it was.
    EXPECT_EQ(LoginParams::translate_special_characters(U'.'), U'#');
    EXPECT_EQ(LoginParams::translate_special_characters(U'/'), U'|');
    EXPECT_EQ(LoginParams::translate_special_characters(U'x'), U'x');
    EXPECT_EQ(LoginParams::translate_special_characters(U'\u00e9'), U'\u00e9');
}

TEST(LoginNames, ServiceNameIsPreparedThenLowerCased) {
    // The name is "metaverse/", the prepared metaverse, the prepared grid name and the suffix,
    // joined by slashes. A slash inside a name has already become '|', so "A/B" cannot add a path
    // level. Lower-casing follows full Unicode rules: a word-final sigma takes its own form, and
    // U+0130 grows into "i" plus a combining dot.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Open Meta", "Main.Grid", "metaverse/openmeta/main#grid/pass"},
        {"A/B", " Z ", "metaverse/a|b/z/pass"},
        // Final sigma at the end of a word; a capital I becomes i (root, not Turkish).
        {"\u039f\u0394\u039f\u03a3", "ISTANBUL", "metaverse/\u03bf\u03b4\u03bf\u03c2/istanbul/pass"},
        {"\u0130", "\u00c4", "metaverse/i\u0307/\u00e4/pass"},
    };
    for (const auto& [metaverse, name, service] : cases) {
        SCOPED_TRACE(service);
        EXPECT_EQ(LoginParams(grid(metaverse, name), LoginDestination::home(), "u").get_service("pass"), service);
    }
    // The suffix is appended as given, without preparation or lower-casing: its dot and capitals
    // survive.
    EXPECT_EQ(LoginParams(grid("M", "G"), LoginDestination::home(), "u").get_service("Other.Suffix"),
              "metaverse/m/g/Other.Suffix");
}

TEST_F(WithFakeStore, SaveThenFetchSharesEntriesAcrossSpellings) {
    LoginParams saver(grid("Open Meta", "Main.Grid"), LoginDestination::last(), "John.Smith/X");
    saver.set_password_md5(dl::md5_of_trimmed("password"));
    ASSERT_TRUE(saver.save_password());
    ASSERT_EQ(store->entries.size(), 1u);
    // Preparation and lower-casing apply to the user name in the key as well: "John.Smith/X" is
    // stored as "john#smith|x".
    const auto& [key, secret] = *store->entries.begin();
    EXPECT_EQ(key.first, "metaverse/openmeta/main#grid/pass");
    EXPECT_EQ(key.second, "john#smith|x");
    EXPECT_EQ(secret, "$1$5f933566e6a228758725650790720349");
    // Only the key uses the prepared form; the name the user typed stays as it was.
    EXPECT_EQ(saver.user_name, "John.Smith/X");

    // Differs in case, spacing and special characters, yet leads to the same key. The login
    // destination differs too and plays no part in the lookup.
    LoginParams reader(grid("openmeta", "MAIN#GRID"), LoginDestination::home(), "john # smith|x");
    ASSERT_TRUE(reader.fetch_password());
    EXPECT_EQ(reader.password_md5_opt, "$1$5f933566e6a228758725650790720349");
}

TEST_F(WithFakeStore, SaveWithoutDigestLeavesTheStoreAlone) {
    LoginParams params(grid("M", "G"), LoginDestination::last(), "user");
    auto result = params.save_password();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Attempt to save empty password");
    // The refusal comes before the store is reached, so an entry saved earlier could not be
    // overwritten by an empty one.
    EXPECT_EQ(store->calls(), 0);
    EXPECT_TRUE(store->entries.empty());
}

TEST_F(WithFakeStore, FailedFetchKeepsTheDigest) {
    LoginParams params(grid("M", "G"), LoginDestination::last(), "user");
    auto missing = params.fetch_password();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No matching entry found in secure storage");
    EXPECT_EQ(params.password_md5_opt, std::nullopt);

    params.set_password_md5(dl::md5_of_trimmed("abc"));
    // The fake goes on failing with this error, so the fetch and the later save both meet it. Each
    // must pass the store's text on unchanged.
    store->fail_with = platform::credentials::Error{platform::credentials::ErrorKind::BadEncoding,
                                                    "The stored secret is not valid UTF-16"};
    auto bad = params.fetch_password();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "The stored secret is not valid UTF-16");
    // A failed fetch must not clear or replace a digest already held, or a login typed by hand
    // would lose its password.
    EXPECT_EQ(params.password_md5_opt, "$1$900150983cd24fb0d6963f7d28e17f72");
    auto save = params.save_password();
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error().text(), "The stored secret is not valid UTF-16");
}

TEST_F(WithFakeStore, ForeignSecretIsUsedUnchanged) {
    // Fetching does not check the form of the secret; whatever is stored under the key becomes the
    // digest text. The entry is found although the user is "User", because the key is lower-cased.
    store->entries[{"metaverse/m/g/pass", "user"}] = "not a digest";
    LoginParams params(grid("M", "G"), LoginDestination::last(), "User");
    ASSERT_TRUE(params.fetch_password());
    EXPECT_EQ(params.password_md5_opt, "not a digest");
}

TEST(LoginParamsText, DebugTextNeverShowsTheDigest) {
    LoginParams params(grid("M", "G"), LoginDestination::region("Sand \"Box\""), "bob");
    // Taken from the grid itself, so this test does not depend on how a grid prints.
    const std::string grid_text = params.grid.debug();
    EXPECT_EQ(params.debug(), "LoginParams { grid: " + grid_text +
                                  ", destination: Region(\"Sand \\\"Box\\\"\"), user_name: \"bob\", "
                                  "password_md5_opt: None, auth_token: None }");
    // The digest is set now, so the text must show that one is present without showing its
    // characters. The token, by contrast, is printed in full.
    params.set_password_md5(dl::md5_of_trimmed("password"));
    params.auth_token = 42;
    const std::string with_digest = params.debug();
    EXPECT_EQ(with_digest, "LoginParams { grid: " + grid_text +
                               ", destination: Region(\"Sand \\\"Box\\\"\"), user_name: \"bob\", "
                               "password_md5_opt: Some(<not shown>), auth_token: Some(42) }");
    EXPECT_EQ(with_digest.find("5f4dcc3b"), std::string::npos);
    // The placeholder holds no character a digest text may contain.
    EXPECT_EQ(std::string_view("<not shown>").find_first_of("$0123456789abcdef"), std::string_view::npos);
}

TEST(LoginDestinationValue, EqualityCopyAndDebugText) {
    EXPECT_EQ(LoginDestination::last(), LoginDestination{});
    EXPECT_NE(LoginDestination::last(), LoginDestination::home());
    // A region with an empty name is still a region: it equals another such region but not the
    // last location.
    EXPECT_EQ(LoginDestination::region(""), LoginDestination::region(""));
    EXPECT_NE(LoginDestination::region(""), LoginDestination::last());
    EXPECT_NE(LoginDestination::region("a"), LoginDestination::region("b"));
    EXPECT_NE(LoginDestination::region("a"), LoginDestination::region("A"));
    const LoginDestination original = LoginDestination::region("Plaza");
    const LoginDestination copy = original;
    EXPECT_EQ(copy, original);
    // Different data pointers prove that the copy owns its storage. With a shared buffer, zeroing
    // one name on release would wipe the other as well.
    EXPECT_NE(std::get<LoginDestination::Region>(copy.value).name.view().data(),
              std::get<LoginDestination::Region>(original.value).name.view().data());
    EXPECT_EQ(LoginDestination::last().debug(), "Last");
    EXPECT_EQ(LoginDestination::home().debug(), "Home");
    EXPECT_EQ(LoginDestination::region("").debug(), "Region(\"\")");
    // Backslash and newline are escaped, so the debug text stays on one line and its quotes stay
    // unambiguous.
    EXPECT_EQ(LoginDestination::region("a\\b\n").debug(), "Region(\"a\\\\b\\n\")");
}

TEST(SecretStorage, ZeroedBeforeRelease) {
    ZeroCheck::reset();
    {
        // Six blocks are expected: a, its copy b, the temporary "other", the new copy for a, and
        // two for grow, before and after reserve. The replaced blocks are released along the way
        // and the rest when the scope ends.
        CheckedSecret a("region name that is long enough to need the heap");
        CheckedSecret b = a;  // its own storage
        EXPECT_NE(a.view().data(), b.view().data());
        b = CheckedSecret("other");  // replacement by move
        a = b;                       // replacement by copy
        EXPECT_EQ(a.view(), "other");
        CheckedSecret grow("ab");
        grow.reserve(100);  // the old storage is given back
        EXPECT_EQ(grow.view(), "ab");
        EXPECT_EQ(grow.capacity(), 100u);
        // Shrinking leaves the block in place, so the dropped "b" must be zero by the time the
        // block is released. The C string must also end at the new length.
        grow.resize(1);
        EXPECT_EQ(grow.view(), "a");
        EXPECT_EQ(std::string(grow.c_str()), "a");
    }
    // Read after the inner scope closes, when the destructors have run; inside it, live strings
    // would still hold blocks.
    EXPECT_EQ(ZeroCheck::live, 0);
    EXPECT_GE(ZeroCheck::released, 6);
    EXPECT_EQ(ZeroCheck::released_dirty, 0);
}

TEST(SecretStorage, RegionNamesZeroedOnDropAndReplacement) {
    ZeroCheck::reset();
    {
        // Four blocks are released: "Secret Island" when "Other Island" moves in, that one when
        // "Third" is copied in, the copy when d becomes home, and the original in third at the end
        // of the scope.
        CheckedDestination d = CheckedDestination::region("Secret Island");
        d = CheckedDestination::region("Other Island");  // same alternative, moved in
        const CheckedDestination third = CheckedDestination::region("Third");
        d = third;                           // same alternative, copied in
        d = CheckedDestination::home();      // another alternative
        d = CheckedDestination::region("");  // empty names hold no storage
        CheckedDestination last = CheckedDestination::last();
        last = CheckedDestination::home();
    }
    EXPECT_EQ(ZeroCheck::live, 0);
    // An exact count, so an extra temporary copy of a name on any of these assignments would be
    // noticed.
    EXPECT_EQ(ZeroCheck::released, 4);
    EXPECT_EQ(ZeroCheck::released_dirty, 0);
}

// The checking allocator itself notices a block that was not zeroed.
TEST(SecretStorage, CheckingAllocatorSeesDirtyBlocks) {
    ZeroCheck::reset();
    CheckingAllocator<char> alloc;
    char* p = alloc.allocate(4);
    // Every byte is written because allocate leaves them undefined. Only the first is not zero,
    // which shows that a single leftover character is enough to mark a block dirty.
    p[0] = 'x';
    p[1] = p[2] = p[3] = 0;
    alloc.deallocate(p, 4);
    EXPECT_EQ(ZeroCheck::released_dirty, 1);
}
