// The credential store against a real Secret Service: the gnome-keyring-daemon
// of the private D-Bus session that scripts/test starts, never the user's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/credential_store.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace creds = platform::credentials;

// Drives the credential store through its set and get calls and compares the results with what a
// second client, secret-tool, sees in the same keyring. The fixture tests run against the
// session's keyring and build service names from a prefix of their own. The failure cases need
// another bus or a locked keyring, so a parent test starts this binary again with a changed
// environment and a filter for a single disabled test. The parent then judges that process by its
// exit status and its printed summary.
extern char** environ;

namespace {

// Set by scripts/test-in-session; without it the tests would write into
// whatever keyring the session bus leads to.
bool in_private_session() {
    // An unset variable gives null, and std::string must not be built from null, so the pointer is
    // tested first. A value such as "true" does not count and leaves the tests skipped.
    const char* v = std::getenv("VELMONT_PRIVATE_KEYRING");
    return v && std::string(v) == "1";
}

using test_support::Outcome;

// Runs a program with extra environment settings, feeding `input` and
// collecting its standard output; kills it after `limit`.
Outcome run(const std::vector<std::string>& argv, const std::string& input = {},
            const std::map<std::string, std::string>& env = {}, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The values fill RunOptions in declaration order. The false keeps standard error out of the
    // output, so diagnostics cannot mix with a secret that is compared exactly.
    return test_support::run_program(argv, {env, input, false, limit});
}

// The path is absolute because the child is started with execve, which does not search PATH.
std::string secret_tool() { return "/usr/bin/secret-tool"; }

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body is not run, so the still null store_ is
        // never used.
        if (!in_private_session()) GTEST_SKIP() << "needs the private keyring session of scripts/test";
        // Every test process names its own entries: ctest runs them side by side.
        prefix_ = "velmont-keyring-test/" + std::to_string(getpid()) + "/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        store_ = creds::system_store();
    }

    // In process 4711, service("half") in MissingEntryIsNoEntry gives
    // "velmont-keyring-test/4711/MissingEntryIsNoEntry/half". The tests do not delete what they
    // store, so a name without the prefix could meet another test's leftovers.
    std::string service(const std::string& name) const { return prefix_ + "/" + name; }

    std::string prefix_;
    std::shared_ptr<creds::Store> store_;
};

TEST_F(KeyringTest, SaveFetchAndReplace) {
    const auto svc = service("metaverse/grid/pass");
    ASSERT_TRUE(store_->set_password(svc, "alice", "$1$0123456789abcdef0123456789abcdef").has_value());
    auto got = store_->get_password(svc, "alice");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "$1$0123456789abcdef0123456789abcdef");

    // The same service and user with a different value, so a read that still returned the first
    // secret would show.
    ASSERT_TRUE(store_->set_password(svc, "alice", "$1$ffffffffffffffffffffffffffffffff").has_value());
    got = store_->get_password(svc, "alice");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "$1$ffffffffffffffffffffffffffffffff");

    // Replacing keeps one entry, not two.
    const auto listed = run({secret_tool(), "search", "--all", "service", svc, "user", "alice"});
    ASSERT_EQ(listed.status, 0);
    std::size_t items = 0;
    // Counts one label line per listed item. The search resumes one character past the last hit,
    // so the same label is not found twice; a second stored entry would make the count 2.
    for (std::size_t at = listed.output.find("label = "); at != std::string::npos;
         at = listed.output.find("label = ", at + 1)) {
        ++items;
    }
    EXPECT_EQ(items, 1u) << listed.output;
}

TEST_F(KeyringTest, MissingEntryIsNoEntry) {
    const auto got = store_->get_password(service("never-stored"), "nobody");
    // This has to stop the test, because error() may not be read from a result that holds a value.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, creds::ErrorKind::NoEntry) << got.error().message;

    // A stored entry of another user of the same service is not found either.
    ASSERT_TRUE(store_->set_password(service("half"), "someone", "x").has_value());
    const auto other = store_->get_password(service("half"), "someone-else");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind, creds::ErrorKind::NoEntry);
}

// The three entries overlap on purpose. A store that ignored the service would let "b-u1"
// overwrite "a-u1", and one that ignored the user would let "a-u2" do so. A failed read becomes
// "?", which matches none of the secrets.
TEST_F(KeyringTest, ServicesAndUsersAreKeptApart) {
    const auto a = service("grid-a");
    const auto b = service("grid-b");
    ASSERT_TRUE(store_->set_password(a, "u1", "a-u1").has_value());
    ASSERT_TRUE(store_->set_password(a, "u2", "a-u2").has_value());
    ASSERT_TRUE(store_->set_password(b, "u1", "b-u1").has_value());
    EXPECT_EQ(store_->get_password(a, "u1").value_or("?"), "a-u1");
    EXPECT_EQ(store_->get_password(a, "u2").value_or("?"), "a-u2");
    EXPECT_EQ(store_->get_password(b, "u1").value_or("?"), "b-u1");
    // One name must not match as a prefix of another.
    EXPECT_FALSE(store_->get_password(a, "u").has_value());
}

TEST_F(KeyringTest, NonAsciiSecretAndNamesRoundTrip) {
    // Mixes plain ASCII with UTF-8 sequences of two, three and four bytes. A hex escape swallows
    // any hex digits that follow it, so text starting with a digit or a letter from a to f must go
    // in a separate literal.
    const std::string secret = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x9C\x93 \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x99\x82";
    const std::string user = "\xC3\xA4nne|#x";
    const auto svc = service("metaverse/gr\xC3\xBCn/pass");
    ASSERT_TRUE(store_->set_password(svc, user, secret).has_value());
    const auto got = store_->get_password(svc, user);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, secret);
}

TEST_F(KeyringTest, EntryLivesInTheSecretServiceUnderItsNames) {
    const auto svc = service("visible");
    ASSERT_TRUE(store_->set_password(svc, "bob", "the-digest").has_value());
    // Another client sees it by its attributes, with a label that names the
    // service and does not show the secret.
    const auto looked_up = run({secret_tool(), "lookup", "service", svc, "user", "bob"});
    ASSERT_EQ(looked_up.status, 0);
    // The whole output is compared, so even an added newline would fail here.
    EXPECT_EQ(looked_up.output, "the-digest");
    const auto listed = run({secret_tool(), "search", "--all", "service", svc, "user", "bob"});
    ASSERT_EQ(listed.status, 0);
    const auto label_at = listed.output.find("label = ");
    ASSERT_NE(label_at, std::string::npos) << listed.output;
    // Cuts from the label to the end of its line: a label at 10 with its newline at 50 gives 40
    // characters. Without a newline the length is huge and substr stops at the end of the text.
    const auto label = listed.output.substr(label_at, listed.output.find('\n', label_at) - label_at);
    EXPECT_EQ(label, "label = velmont password for " + svc);
    EXPECT_NE(listed.output.find("schema = org.quenlor.velmont.Password"), std::string::npos) << listed.output;
}

TEST_F(KeyringTest, SecretWrittenByAnotherProgram) {
    const auto svc = service("foreign");
    // Raw bytes that are not UTF-8, under our schema and names.
    const auto bad = run({secret_tool(), "store", "--label=foreign", "xdg:schema", "org.quenlor.velmont.Password",
                          "service", svc, "user", "carol"},
                         std::string("\xFF\xFE\x41\x00", 4));
    // The four bytes end in a zero, hence the explicit length in the string above. If storing them
    // had failed, the read below would report a missing entry instead of a bad encoding.
    ASSERT_EQ(bad.status, 0);
    auto got = store_->get_password(svc, "carol");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, creds::ErrorKind::BadEncoding) << got.error().message;

    // A text that is no digest is handed back unchanged.
    const auto plain = run({secret_tool(), "store", "--label=foreign", "xdg:schema", "org.quenlor.velmont.Password",
                            "service", svc, "user", "carol"},
                           "not a digest");
    // The attributes are those of the first store, so this text takes the place of the bad bytes.
    ASSERT_EQ(plain.status, 0);
    got = store_->get_password(svc, "carol");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, "not a digest");
}

TEST_F(KeyringTest, NamesTheStoreCannotCarryAreInvalid) {
    // Each case spoils one name and keeps the other valid, so a refusal points at a single cause.
    // The length 10 counts the zero byte in the middle, at which a plain literal would be cut to
    // "nul".
    struct Case {
        std::string service, user;
    } cases[] = {
        {"", "user"},
        {service("s"), ""},
        {service("bad\xFF"), "user"},
        {service("s"), std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        const auto set = store_->set_password(c.service, c.user, "secret");
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(set.error().kind, creds::ErrorKind::Invalid);
        // Reading must refuse the names too; answering NoEntry would make an impossible name look
        // like one that was merely never stored.
        const auto get = store_->get_password(c.service, c.user);
        ASSERT_FALSE(get.has_value());
        EXPECT_EQ(get.error().kind, creds::ErrorKind::Invalid);
    }
    // Both names are valid here, so the secret alone is at fault: its last byte opens a two-byte
    // UTF-8 sequence that never ends.
    const auto set = store_->set_password(service("s"), "user", "not utf-8 \xC3");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, creds::ErrorKind::Invalid);
}

TEST_F(KeyringTest, EntryUsesTheSystemStore) {
    creds::set_store_for_testing(nullptr);
    auto entry = creds::Entry::create(service("entry"), "dave");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->get_password().error().kind, creds::ErrorKind::NoEntry);
    ASSERT_TRUE(entry->set_password("$1$digest").has_value());
    EXPECT_EQ(entry->get_password().value_or("?"), "$1$digest");
    // Read through the store and not the entry, which shows that the entry passed both names on
    // unchanged and wrote to the same keyring.
    EXPECT_EQ(store_->get_password(service("entry"), "dave").value_or("?"), "$1$digest");
}

// --- without a reachable Secret Service -------------------------------------
//
// The checks run in a fresh process of this binary, since the bus connection
// of this process is made once and kept.

TEST(NoSecretServiceChild, DISABLED_AnswersNoStorageAccess) {
    // The parent test sets the bus address before this process starts, so it is in place when the
    // store first connects. Nothing gets stored, so a fixed service name is enough.
    auto store = creds::system_store();
    const auto get = store->get_password("velmont-keyring-test/unreachable", "user");
    ASSERT_FALSE(get.has_value());
    EXPECT_EQ(get.error().kind, creds::ErrorKind::NoStorageAccess) << get.error().message;
    EXPECT_FALSE(get.error().message.empty());
    const auto set = store->set_password("velmont-keyring-test/unreachable", "user", "secret");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, creds::ErrorKind::NoStorageAccess) << set.error().message;
}

// The link /proc/self/exe is resolved in the forked child, which is still this test binary at that
// moment. The filter repeats the child test's name, so the two must be renamed together.
Outcome run_child_with_bus(const std::string& address) {
    return run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                "--gtest_filter=NoSecretServiceChild.DISABLED_AnswersNoStorageAccess"},
               {}, {{"DBUS_SESSION_BUS_ADDRESS", address}, {"DISPLAY", ""}}, std::chrono::seconds(40));
}

// Exit status 0 is not enough: a filter that matches nothing also exits with 0, after running no
// test. The summary line proves that one test ran and passed.
void expect_child_passed(const Outcome& child) {
    EXPECT_FALSE(child.timed_out) << "the store hung instead of failing";
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(NoSecretService, DeadBusSocket) {
    // A socket file that nobody listens on any more.
    const support::TempDir tmp{"velmont-dead-bus"};
    const auto& dir = tmp.path();
    const auto path = (dir / "bus").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed first, because copying the path adds no terminator.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte remains after the path.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing does not remove the socket file, so a connection finds it and is refused.
    close(fd);

    expect_child_passed(run_child_with_bus("unix:path=" + path));
    // And a bus address that leads nowhere at all.
    expect_child_passed(run_child_with_bus("unix:path=" + (dir / "missing").string()));
}

TEST(NoSecretService, BusWithoutSecretService) {
    // A live session bus that offers no Secret Service and cannot start one.
    const support::TempDir tmp{"velmont-bare-bus"};
    const auto& dir = tmp.path();
    const auto config = dir / "bus.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it. The configuration names no service directory, which leaves the bus
    // nothing to start on demand.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << (dir / "bus").string()
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string arg = "--config-file=" + config.string();
    const pid_t daemon = fork();
    if (daemon == 0) {
        // With --nofork the daemon keeps the process id that fork returned, so the signal and the
        // wait below reach it.
        execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", arg.c_str(), static_cast<char*>(nullptr));
        // Leaves without running exit handlers or flushing output buffers copied from the test
        // process.
        _exit(127);
    }
    ASSERT_GT(daemon, 0);
    // Waits for the socket file for up to 100 times 50 ms, about five seconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "bus"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool up = std::filesystem::exists(dir / "bus");
    if (up) expect_child_passed(run_child_with_bus("unix:path=" + (dir / "bus").string()));
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    // Asserted last, because a failed assertion returns from the test and would leave the daemon
    // running and unreaped.
    ASSERT_TRUE(up) << "the private bus did not start";
}

// --- a locked keyring ----------------------------------------------------------
//
// Runs in a D-Bus session and keyring daemon of its own (locking the shared
// one would disturb the tests beside it).

bool secret_service_on_bus() {
    // The question goes to the bus itself, so asking does not start the service.
    const auto reply =
        run({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    return reply.status == 0 && reply.output.find("boolean true") != std::string::npos;
}

TEST(LockedKeyringChild, DISABLED_AnswersNoStorageAccess) {
    // The flag for disabled tests can also be given by hand, and this test would then lock the
    // keyring of whatever session it ran in.
    const char* nested = std::getenv("VELMONT_NESTED_KEYRING");
    ASSERT_TRUE(nested && std::string(nested) == "1") << "runs only inside its own keyring session";
    // With --unlock the daemon reads the login password from standard input and creates the login
    // keyring if there is none, as in the empty home the parent test made.
    const auto started = run({"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets"}, "nested-test");
    ASSERT_EQ(started.status, 0);
    bool up = false;
    // The service may take its bus name after the command has returned. The loop keeps the last
    // answer in up and pauses 100 ms between tries, at most 100 times.
    for (int i = 0; i < 100 && !(up = secret_service_on_bus()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up);

    auto store = creds::system_store();
    ASSERT_TRUE(store->set_password("velmont-keyring-test/locked", "erin", "stored").has_value());
    // Shows that the entry is readable before the lock, so the failures below come from the lock.
    ASSERT_EQ(store->get_password("velmont-keyring-test/locked", "erin").value_or("?"), "stored");
    const auto locked = run({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                             "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                             "array:objpath:/org/freedesktop/secrets/collection/login"});
    ASSERT_EQ(locked.status, 0);

    // The unlock prompt cannot be shown here, so the collection stays locked.
    const auto get = store->get_password("velmont-keyring-test/locked", "erin");
    ASSERT_FALSE(get.has_value());
    EXPECT_EQ(get.error().kind, creds::ErrorKind::NoStorageAccess) << get.error().message;
    const auto set = store->set_password("velmont-keyring-test/locked", "erin", "new");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, creds::ErrorKind::NoStorageAccess) << set.error().message;
}

TEST(LockedKeyring, AnswersNoStorageAccess) {
    const support::TempDir tmp{"velmont-locked"};
    const auto& dir = tmp.path();
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "run");
    // The runtime directory must be accessible to its owner alone.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    // Resolved here because dbus-run-session launches the program: in its process the link would
    // name dbus-run-session itself.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The home and data paths keep the new keyring's files inside the temporary directory.
    // dbus-run-session passes on the exit status of the program it ran, so the usual check still
    // applies.
    const auto child = run({"/usr/bin/dbus-run-session", "--", self, "--gtest_also_run_disabled_tests",
                            "--gtest_filter=LockedKeyringChild.DISABLED_AnswersNoStorageAccess"},
                           {},
                           {{"HOME", (dir / "home").string()},
                            {"XDG_RUNTIME_DIR", (dir / "run").string()},
                            {"XDG_DATA_HOME", (dir / "home" / ".local" / "share").string()},
                            {"DISPLAY", ""},
                            {"VELMONT_NESTED_KEYRING", "1"}},
                           std::chrono::seconds(90));
    expect_child_passed(child);
}

}  // namespace
