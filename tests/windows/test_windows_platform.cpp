// The Windows services that work without a window, on the real API (Windows,
// or Wine with a private prefix: see scripts/test-windows).
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <wincred.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/data_dirs.hpp"
#include "platform/exe_path.hpp"
#include "platform/files.hpp"
#include "platform/fonts.hpp"
#include "platform/locale.hpp"
#include "platform/private_files.hpp"
#include "platform/sysinfo.hpp"
#include "platform/theme.hpp"

namespace creds = platform::credentials;

namespace {

// Names that no real entry has; every test removes what it wrote.
std::string unique_service(const std::string& name) {
    // The process id keeps two runs at the same time apart. Within one run only the name does
    // that, so each test passes its own.
    return "metaverse/velmont-windows-test-" + std::to_string(GetCurrentProcessId()) + "/" + name + "/pass";
}

// An owned copy of what the system stores, usable after the API's block is freed. Null strings
// become empty ones, so an empty alias or comment also stands for an absent one.
struct RawCredential {
    DWORD type = 0;
    std::wstring target, user, alias, comment;
    std::vector<unsigned char> blob;
    DWORD persist = 0;
    DWORD attribute_count = 0;
};

// The first call returns the number of UTF-16 units and the second fills them in. Passing the
// length leaves the terminating zero out of the count; empty input gives an empty string, since
// both calls then return 0.
std::wstring wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Reads the entry past the store under test, to see what is really saved. Any failure of CredReadW
// gives nullopt, not just a missing entry.
std::optional<RawCredential> read_raw(const std::string& target) {
    PCREDENTIALW c = nullptr;
    if (!CredReadW(wide(target).c_str(), CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
    RawCredential r;
    r.type = c->Type;
    r.target = c->TargetName ? c->TargetName : L"";
    r.user = c->UserName ? c->UserName : L"";
    r.alias = c->TargetAlias ? c->TargetAlias : L"";
    r.comment = c->Comment ? c->Comment : L"";
    // The blob is raw bytes with a length and no terminator, so it is copied by size.
    r.blob.assign(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
    r.persist = c->Persist;
    r.attribute_count = c->AttributeCount;
    // The strings and the blob lie in the one block that CredFree releases, so everything must be
    // copied before this.
    CredFree(c);
    return r;
}

// Plants an entry past the store, replacing one of the same name. The structure wants writable
// pointers, hence the local copies, which live until the write is done. A failed ASSERT leaves
// only this helper and not the test that called it.
void write_raw_blob(const std::string& target, const std::string& user, std::vector<unsigned char> blob) {
    std::wstring t = wide(target);
    std::wstring u = wide(user);
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = t.data();
    c.UserName = u.data();
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.CredentialBlob = blob.data();
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0)) << GetLastError();
}

class CredentialTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too. Deleting a target that was never written merely fails, and
    // the result is ignored, so a test can call remember before it writes.
    void TearDown() override {
        for (const auto& t : targets_) CredDeleteW(wide(t).c_str(), CRED_TYPE_GENERIC, 0);
    }
    std::string remember(const std::string& service, const std::string& user) {
        // The order is user, dot, service, the target name that the store itself uses; with
        // another form the cleanup would miss the entries.
        targets_.push_back(user + "." + service);
        return targets_.back();
    }
    std::shared_ptr<creds::Store> store_ = creds::system_store();
    std::vector<std::string> targets_;
};

TEST_F(CredentialTest, RoundTripReplaceAndTheStoredAttributes) {
    const auto service = unique_service("grid");
    const std::string user = "alice";
    const auto target = remember(service, user);
    const std::string digest = "$1$0123456789abcdef0123456789abcdef";

    ASSERT_TRUE(store_->set_password(service, user, digest).has_value());
    // value_or turns a failed read into "?", which shows up as a plain mismatch.
    EXPECT_EQ(store_->get_password(service, user).value_or("?"), digest);

    const auto raw = read_raw(target);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(raw->target, wide(user + "." + service));
    EXPECT_EQ(raw->user, L"alice");
    EXPECT_EQ(raw->alias, L"");
    EXPECT_EQ(raw->comment,
              wide("tessary " TESSARY_VERSION " entry for service '" + service + "', user '" + user + "'"));
    EXPECT_EQ(raw->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(raw->attribute_count, 0u);
    // UTF-16LE without a terminating zero: 70 bytes for a digest text.
    ASSERT_EQ(raw->blob.size(), 70u);
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Little-endian order puts the character first and the zero high byte after it, as all
        // characters here are ASCII.
        EXPECT_EQ(raw->blob[2 * i], static_cast<unsigned char>(digest[i]));
        EXPECT_EQ(raw->blob[2 * i + 1], 0);
    }

    const std::string replaced = "$1$ffffffffffffffffffffffffffffffff";
    // Setting a password for the same service and user again replaces the entry instead of failing
    // on the existing one.
    ASSERT_TRUE(store_->set_password(service, user, replaced).has_value());
    EXPECT_EQ(store_->get_password(service, user).value_or("?"), replaced);
}

TEST_F(CredentialTest, MissingEntryAndSeparateNames) {
    const auto service = unique_service("apart");
    auto missing = store_->get_password(service, "nobody");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, creds::ErrorKind::NoEntry) << missing.error().message;

    // Both entries share the service and differ only in the user, so the targets differ only in
    // their first part. The read for u3 shows that another user's entry is not used in its place.
    remember(service, "u1");
    remember(service, "u2");
    ASSERT_TRUE(store_->set_password(service, "u1", "one").has_value());
    ASSERT_TRUE(store_->set_password(service, "u2", "two").has_value());
    EXPECT_EQ(store_->get_password(service, "u1").value_or("?"), "one");
    EXPECT_EQ(store_->get_password(service, "u2").value_or("?"), "two");
    EXPECT_EQ(store_->get_password(service, "u3").error().kind, creds::ErrorKind::NoEntry);
}

TEST_F(CredentialTest, NonAsciiSecretRoundTrips) {
    const auto service = unique_service("gr\xC3\xBCn");
    const std::string user = "\xC3\xA4nne";
    remember(service, user);
    const std::string secret = "p\xC3\xA4ss \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x99\x82";
    ASSERT_TRUE(store_->set_password(service, user, secret).has_value());
    EXPECT_EQ(store_->get_password(service, user).value_or("?"), secret);
    // A character outside the BMP is two code units: 2 + ... bytes, never a terminator.
    const auto raw = read_raw(user + "." + service);
    ASSERT_TRUE(raw.has_value());
    // The secret has one character of two UTF-8 bytes, two of three and one of four. In UTF-16
    // only the last needs two units, so the count is 4 + 1 + 2 + 1 + 2 = 10 units, or 20 bytes.
    EXPECT_EQ(raw->blob.size(), wide(secret).size() * 2);
}

TEST_F(CredentialTest, SecretsThatAreNotUtf16AreBadEncoding) {
    const auto service = unique_service("bad");
    const auto odd = remember(service, "odd");
    // Three bytes cannot be split into 16-bit units, so one byte is left over.
    write_raw_blob(odd, "odd", {'a', 0, 'b'});
    auto got = store_->get_password(service, "odd");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, creds::ErrorKind::BadEncoding);

    // A lone high surrogate.
    const auto lone = remember(service, "lone");
    // In little-endian order the last two bytes are 0xD800, the first half of a surrogate pair,
    // and the blob ends before a second half.
    write_raw_blob(lone, "lone", {'a', 0, 0x00, 0xD8});
    got = store_->get_password(service, "lone");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, creds::ErrorKind::BadEncoding);

    // A secret of another program that is valid text comes back unchanged.
    const auto other = remember(service, "other");
    write_raw_blob(other, "other", {'h', 0, 'i', 0});
    EXPECT_EQ(store_->get_password(service, "other").value_or("?"), "hi");
}

TEST_F(CredentialTest, LengthLimitsAreTestedBeforeWritesAndReads) {
    // Expects the write to fail with an error naming the part that is too long, the read to fail
    // in the same way, and no entry to exist afterwards. An ASSERT in here ends only the lambda.
    auto expect_invalid = [&](const std::string& service, const std::string& user, const std::string& secret,
                              const std::string& what) {
        const auto set = store_->set_password(service, user, secret);
        ASSERT_FALSE(set.has_value()) << what;
        EXPECT_EQ(set.error().kind, creds::ErrorKind::Invalid) << what;
        EXPECT_NE(set.error().message.find(what), std::string::npos) << set.error().message;
        // A read takes no secret, so a secret that is too long cannot make it invalid.
        if (what != "secret") {
            const auto get = store_->get_password(service, user);
            ASSERT_FALSE(get.has_value());
            EXPECT_EQ(get.error().kind, creds::ErrorKind::Invalid) << what;
        }
        EXPECT_FALSE(read_raw(user + "." + service).has_value()) << what;
    };
    const std::string short_service = "metaverse/a/b/pass";
    // One more than the 513 characters Windows allows for a user name. The comment would be too
    // long as well, so the error also shows that the user name is tested first.
    expect_invalid(short_service, std::string(514, 'u'), "x", "user name");
    // With "u." in front the target has 32769 characters, over the limit of 32767 for generic
    // credentials.
    expect_invalid(std::string(32767, 's'), "u", "x", "target name");
    // The comment holds both names: 256 bytes in all.
    const std::string fixed = "tessary " TESSARY_VERSION " entry for service '', user ''";
    const std::string user = "bob";
    // Fills the comment to exactly 256 bytes: the fixed text, three for the user and the rest for
    // the service. The length is computed, so it follows the version text; one more "s" makes 257
    // and must fail.
    const std::string fits(256 - fixed.size() - user.size(), 's');
    expect_invalid(fits + "s", user, "x", "comment");
    remember(fits, user);
    EXPECT_TRUE(store_->set_password(fits, user, "x").has_value());
    EXPECT_EQ(store_->get_password(fits, user).value_or("?"), "x");

    // The secret's limit counts its stored UTF-16 bytes.
    const auto service = unique_service("long");
    remember(service, user);
    // 1281 characters take 2562 bytes, just over the 2560 that Windows allows for a blob, and 1280
    // fit exactly. The failing case has to come first, since expect_invalid requires that no entry
    // exists.
    expect_invalid(service, user, std::string(1281, 'p'), "secret");
    ASSERT_TRUE(store_->set_password(service, user, std::string(1280, 'p')).has_value());
    EXPECT_EQ(store_->get_password(service, user).value_or("?"), std::string(1280, 'p'));

    const auto empty = store_->set_password("", "user", "x");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, creds::ErrorKind::Invalid);
    // A lone lead byte is not valid UTF-8, so it cannot be turned into UTF-16 for storing.
    const auto bad_text = store_->set_password(service, user, "\xC3");
    ASSERT_FALSE(bad_text.has_value());
    EXPECT_EQ(bad_text.error().kind, creds::ErrorKind::Invalid);
}

TEST_F(CredentialTest, EntryUsesTheCredentialManager) {
    const auto service = unique_service("entry");
    remember(service, "dave");
    auto entry = creds::Entry::create(service, "dave");
    ASSERT_TRUE(entry.has_value());
    // Creating the object writes nothing: it succeeds without a stored password, and the read
    // still reports a missing entry.
    EXPECT_EQ(entry->get_password().error().kind, creds::ErrorKind::NoEntry);
    ASSERT_TRUE(entry->set_password("$1$digest").has_value());
    EXPECT_EQ(entry->get_password().value_or("?"), "$1$digest");
}

TEST(WindowsLocale, NameIsATagOrNothing) {
    const auto name = platform::system_locale();
    if (!name) GTEST_SKIP() << "the system gives no locale";
    ASSERT_GE(name->size(), 2u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>((*name)[0]))) << *name;
    EXPECT_EQ(name->find('_'), std::string::npos) << *name;  // "en-US", not "en_US"
    wchar_t own[LOCALE_NAME_MAX_LENGTH] = {};
    // The returned length includes the terminating zero, so a value above 1 means that there is at
    // least one character.
    ASSERT_GT(GetUserDefaultLocaleName(own, LOCALE_NAME_MAX_LENGTH), 1);
    EXPECT_EQ(wide(*name), own);
}

TEST(WindowsDataDirs, LocalAppDataQuenlorExeData) {
    const auto dir = platform::project_data_local_dir(std::filesystem::path("quenlor") / "velmont");
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->is_absolute());
    // The path is checked from its end upwards: data, then the two given folders, then the local
    // application data folder.
    EXPECT_EQ(dir->filename(), "data");
    EXPECT_EQ(dir->parent_path().filename(), "velmont");
    EXPECT_EQ(dir->parent_path().parent_path().filename(), "quenlor");
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local) {
        // Comparing file system objects accepts different spellings of the same folder, such as
        // short names or another letter case.
        EXPECT_TRUE(std::filesystem::equivalent(dir->parent_path().parent_path().parent_path(), local) ||
                    dir->parent_path().parent_path().parent_path() == std::filesystem::path(local));
    }
}

TEST(WindowsSysinfo, SnapshotHasEveryField) {
    const auto info = platform::query_system_info();
    EXPECT_EQ(info.os_name, std::optional<std::string>("Windows"));
    ASSERT_TRUE(info.os_long_version.has_value());
    EXPECT_FALSE(info.os_long_version->empty());
    // A bound of 64 MiB, which also catches a wrong unit: 16 GiB given in MiB would be only 16384.
    EXPECT_GT(info.total_memory_bytes, 64ull * 1024 * 1024);
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    EXPECT_GE(info.logical_processors, 1u);
    // GetSystemInfo counts only the processors of the current group, at most 64, so a larger
    // machine may rightly report more than it does.
    EXPECT_GE(info.logical_processors, std::min<std::uint32_t>(si.dwNumberOfProcessors, 64));
}

TEST(WindowsExePath, NamesThisProgram) {
    const auto path = platform::executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    // This is the name of the test's own executable, so renaming the build target means changing
    // it here.
    EXPECT_EQ(path->filename(), "windows_platform_tests.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(WindowsTheme, AppsUseLightThemeValue) {
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY h = nullptr;
    // Creates the key if it is absent and opens it otherwise, so the test also runs where the
    // theme was never set.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    DWORD saved = 0;
    DWORD size = sizeof saved;
    // This is the user's real setting. had tells a stored 0 from a missing value, and only a value
    // that existed is written back at the end.
    const bool had = RegQueryValueExW(h, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved),
                                      &size) == ERROR_SUCCESS;
    auto set = [&](DWORD v) {
        RegSetValueExW(h, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    set(0);
    // The checks from here on are EXPECTs, so a failure still reaches the code that restores the
    // setting.
    EXPECT_EQ(platform::desktop_theme(), platform::Theme::Dark);
    set(1);
    EXPECT_EQ(platform::desktop_theme(), platform::Theme::Light);
    RegDeleteValueW(h, L"AppsUseLightTheme");
    // A missing value counts as the light theme.
    EXPECT_EQ(platform::desktop_theme(), platform::Theme::Light);
    // If there was no value before, the deletion above has already put things back as they were.
    if (had) set(saved);
    RegCloseKey(h);
}

TEST(WindowsFonts, AProportionalFontFileOrNothing) {
    const auto font = platform::find_proportional_font();
    // The search covers only certain fonts, so finding none of them is a skip and not a failure.
    if (!font) GTEST_SKIP() << "none of the usual fonts is installed";
    EXPECT_TRUE(std::filesystem::is_regular_file(*font));
    EXPECT_EQ(font->extension(), ".ttf");
}

}  // namespace

// Outside files: regular files are read up to their size; a directory or a
// device is refused without reading; an oversized file is refused unread.
TEST(WindowsFiles, BoundedReads) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "velmont-files-test";
    // Clears what an aborted run may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "list.json";
    {
        // Binary mode and the closing of the stream at the end of this block make sure that
        // exactly 12 bytes are on disk before they are read.
        std::ofstream out(file, std::ios::binary);
        out << "{\"grids\":[]}";
    }
    auto text = platform::read_bounded_file(file, 1024);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "{\"grids\":[]}");

    auto big = platform::read_bounded_file(file, 4);
    ASSERT_FALSE(big.has_value());
    // The file opens and is refused only after its size is known, so at_open is false; for the
    // missing file below it is true.
    EXPECT_FALSE(big.error().at_open);
    EXPECT_EQ(big.error().error.description, "File too large: 12 bytes (at most 4 bytes are read)");

    auto folder = platform::read_bounded_file(dir, 1024);
    ASSERT_FALSE(folder.has_value());
    EXPECT_FALSE(folder.error().at_open);
    EXPECT_TRUE(folder.error().error.not_regular);

    auto device = platform::InputFile::open("NUL");
    // Windows itself can open NUL, so this refusal comes from the check on the kind of file.
    ASSERT_FALSE(device.has_value());

    auto missing = platform::read_bounded_file(dir / "missing.json", 1024);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().at_open);
    EXPECT_NE(missing.error().error.os_code, 0);

    {
        auto opened = platform::InputFile::open(file);
        ASSERT_TRUE(opened.has_value());
        std::array<std::byte, 4> head{};
        ASSERT_EQ(opened->read(head).value_or(0), 4u);
        ASSERT_TRUE(opened->rewind().has_value());
        // Skipping 100 bytes in a file of 12 is no error but stops at the end. The read after it
        // gives 0, and value_or(99) keeps a failed read from looking the same.
        ASSERT_TRUE(opened->skip(100).has_value());
        EXPECT_TRUE(opened->at_end());
        EXPECT_EQ(opened->read(head).value_or(99), 0u);
    }
    std::error_code ec;
    // The block above has closed its file by now; an open handle can keep Windows from deleting
    // the folder. With ec a failed cleanup does not throw.
    fs::remove_all(dir, ec);
}

namespace {

// The explicit entries of an object's access list, and whether it inherits.
struct Access {
    // Stays 0 if the list cannot be read and is -1 if the object has none, so neither can pass for
    // the single entry the tests expect.
    int entries = 0;
    bool protected_list = false;
};
Access access_of(const std::filesystem::path& p) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    Access a;
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &sd) != ERROR_SUCCESS)
        return a;
    // An absent list gives everyone access while an empty one admits nobody, so the two must not
    // look alike. dacl points into sd and has to be read before sd is freed.
    a.entries = dacl ? dacl->AceCount : -1;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision)) a.protected_list = (control & SE_DACL_PROTECTED) != 0;
    LocalFree(sd);
    return a;
}

// Whether the file system here keeps a protected access list set on a file
// (Wine's does not): only then can the lists be checked.
bool access_lists_kept(const std::filesystem::path& probe) {
    {
        std::FILE* f = std::fopen(probe.string().c_str(), "w");
        if (f) std::fclose(f);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    bool kept = false;
    // The text describes a protected list with one entry that allows everyone full access. Each
    // call needs the result of the one before, and acl points into sd, which is therefore freed
    // only after the list has been set.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr) &&
        GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) &&
        SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                              nullptr) == ERROR_SUCCESS) {
        const Access a = access_of(probe);
        // A successful call is not enough, as a file system may accept the list and drop it. Only
        // reading back one entry with the protected flag counts.
        kept = a.entries == 1 && a.protected_list;
    }
    if (sd) LocalFree(sd);
    std::filesystem::remove(probe);
    return kept;
}

}  // namespace

TEST(WindowsPrivateFiles, LogDirectoryAndFileAreTheUsersAloneAndEmptiedAtEachStart) {
    const auto root = std::filesystem::temp_directory_path() / "velmont-private-files-test";
    std::filesystem::remove_all(root);
    const auto dir = root / "quenlor" / "velmont" / "data";
    // The result is an error value, so false means success, for all the nested folders at once.
    ASSERT_FALSE(platform::create_private_directories(dir));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // The probe lies outside the data folder, whose contents and list stay as the code under test
    // made them.
    const bool lists = access_lists_kept(root / "probe");
    if (lists) {
        const Access d = access_of(dir);
        // One entry in a protected list means that nothing is inherited from the temporary folder,
        // which may admit others.
        EXPECT_EQ(d.entries, 1);
        EXPECT_TRUE(d.protected_list);
    }

    const auto file = dir / "log.txt";
    // The second text is the shorter one, so anything left of the first would show in the file's
    // size.
    for (int run = 0; run < 2; ++run) {
        auto f = platform::create_private_file(file);
        ASSERT_TRUE(f.has_value()) << f.error().message();
        std::fputs(run == 0 ? "first run, a longer line\n" : "second\n", *f);
        // The caller owns the stream. It must be closed before the next round opens the file again
        // and before the size is read.
        std::fclose(*f);
    }
    // Text mode writes the line end as two bytes, so 8 are expected; the first run had written 26.
    EXPECT_EQ(std::filesystem::file_size(file), std::string("second\r\n").size());
    if (lists) {
        const Access a = access_of(file);
        EXPECT_EQ(a.entries, 1);
        EXPECT_TRUE(a.protected_list);
    }

    // A directory in the file's place is refused.
    std::filesystem::create_directories(dir / "taken.txt");
    EXPECT_FALSE(platform::create_private_file(dir / "taken.txt").has_value());
    std::filesystem::remove_all(root);
    // The skip comes last, so the checks that need no access lists have run and the folder is gone
    // by then.
    if (!lists) GTEST_SKIP() << "this file system keeps no access lists (Wine): only creation and emptying checked";
}
