// The Linux platform services that hold logic of their own: locale, data
// directories, system information, browser launcher, theme, file dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>

#include <atomic>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/xserver.hpp"
#include "support/child_process.hpp"
#include "platform/browser.hpp"
#include "platform/data_dirs.hpp"
#include "platform/file_dialog.hpp"
#include "platform/locale.hpp"
#include "platform/sysinfo.hpp"
#include "platform/fonts.hpp"
#include "platform/prefetch.hpp"
#include "platform/theme.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    // Saves the old value only the first time a name is set, so setting PATH twice in a test still
    // brings back the PATH from before the test. A nullopt removes the variable, while an empty
    // string leaves it set but empty; several tests depend on that difference. Returns the object
    // so that calls can be chained.
    ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
        return *this;
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    // A nullopt here records that the variable did not exist, which makes the destructor remove it
    // again instead of leaving it set to an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Takes an unsigned char so that bytes above 0x7F do not turn negative: 0xE9 gives "e9". The
// buffer holds two digits and the closing null.
std::string fmt_hex(unsigned char c) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", c);
    return buf;
}

// The stream is a temporary that closes at the end of its statement, so the script is completely
// written before it is made executable. An existing script of the same name is replaced.
void write_script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using test_support::Outcome;

// Runs a program with extra environment settings and collects what it writes
// on either stream; kills it after `limit`.
Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
            std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test_support::run_program(args, {env, "", true, limit});
}

// Runs one disabled test of this binary in a fresh process (services that
// keep process-wide state).
Outcome run_self(const std::string& test, const std::map<std::string, std::string>& env) {
    // The link in /proc leads to the running test binary, wherever it was built. The child tests
    // carry the DISABLED_ prefix so that a normal run passes them over, hence the flag that allows
    // them here; the filter then picks the one wanted.
    return run(
        {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + test},
        env);
}

// Exit status 0 alone proves little, because a GoogleTest run whose filter matches nothing also
// exits with 0. The summary line for one passed test shows that the named child really ran, so a
// renamed child test is noticed here.
void expect_child_passed(const Outcome& child) {
    EXPECT_FALSE(child.timed_out) << "the child hung";
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// --- locale --------------------------------------------------------------------

TEST(PlatformLocale, VariablesInPrecedenceWithCodesetAndModifierStripped) {
    using V = std::optional<std::string>;
    // A nullopt leaves the variable unset and "" sets it empty; both are passed over for the next
    // variable. "C" and "POSIX" are not passed over: with LC_ALL=C the answer is no locale, even
    // though LC_MESSAGES says fr_FR.
    struct Case {
        V lc_all, lc_messages, lang;
        V expected;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "de_DE"},
        {std::nullopt, "fr_FR.UTF-8", "it_IT", "fr_FR"},
        {"", "", "it_IT.ISO-8859-1", "it_IT"},
        {std::nullopt, std::nullopt, "de_DE@euro", "de_DE"},
        {std::nullopt, std::nullopt, "ca_ES.UTF-8@valencia", "ca_ES"},
        {std::nullopt, std::nullopt, "en_US", "en_US"},
        {"C", "fr_FR", "it_IT", std::nullopt},
        {std::nullopt, "POSIX", "it_IT", std::nullopt},
        {std::nullopt, std::nullopt, "C.UTF-8", std::nullopt},
        {std::nullopt, std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so the variables are back to their original values before the
        // next row sets its own.
        ScopedEnv env;
        env.set("LC_ALL", c.lc_all).set("LC_MESSAGES", c.lc_messages).set("LANG", c.lang);
        EXPECT_EQ(platform::system_locale(), c.expected)
            << "LC_ALL=" << c.lc_all.value_or("<unset>") << " LC_MESSAGES=" << c.lc_messages.value_or("<unset>")
            << " LANG=" << c.lang.value_or("<unset>");
    }
}

// --- data directories --------------------------------------------------------------

TEST(PlatformDataDirs, XdgDataHomeThenHome) {
    const fs::path project = fs::path("quenlor") / "velmont";
    {
        ScopedEnv env;
        env.set("XDG_DATA_HOME", "/data/home").set("HOME", "/home/someone");
        EXPECT_EQ(platform::project_data_local_dir(project), fs::path("/data/home/quenlor/velmont"));
    }
    {
        // A relative XDG_DATA_HOME is invalid and ignored.
        ScopedEnv env;
        env.set("XDG_DATA_HOME", "relative/share").set("HOME", "/home/someone");
        EXPECT_EQ(platform::project_data_local_dir(project), fs::path("/home/someone/.local/share/quenlor/velmont"));
    }
    {
        ScopedEnv env;
        env.set("XDG_DATA_HOME", std::nullopt).set("HOME", "/home/someone");
        EXPECT_EQ(platform::project_data_local_dir(project), fs::path("/home/someone/.local/share/quenlor/velmont"));
    }
    {
        ScopedEnv env;
        // An empty XDG_DATA_HOME counts as unset, so the result is the same as in the block
        // before.
        env.set("XDG_DATA_HOME", "").set("HOME", "/home/someone");
        EXPECT_EQ(platform::project_data_local_dir(project), fs::path("/home/someone/.local/share/quenlor/velmont"));
    }
    {
        // No usable HOME: the password database's home directory, or nothing.
        ScopedEnv env;
        env.set("XDG_DATA_HOME", std::nullopt).set("HOME", std::nullopt);
        const auto dir = platform::project_data_local_dir(project);
        // Whether a directory is found without HOME depends on the account running the test, so
        // both outcomes are accepted. If there is one, it must be absolute and still end with the
        // project path.
        if (dir) {
            EXPECT_TRUE(dir->is_absolute());
            EXPECT_EQ(dir->filename(), "velmont");
        }
    }
}

// --- system information ---------------------------------------------------------

TEST(PlatformSysinfo, SnapshotHasEveryField) {
    const auto info = platform::query_system_info();
    ASSERT_TRUE(info.os_name.has_value());
    EXPECT_FALSE(info.os_name->empty());
    ASSERT_TRUE(info.os_long_version.has_value());
    utsname u{};
    // The kernel release comes straight from uname, so the long version is compared with the
    // running machine and not with a fixed text.
    ASSERT_EQ(uname(&u), 0);
    EXPECT_NE(info.os_long_version->find(u.release), std::string::npos) << *info.os_long_version;
    // The floor of 64 MiB is 67,108,864 bytes. It also catches a wrong unit: 16 GiB reported in
    // KiB would be 16,777,216 and fail.
    EXPECT_GT(info.total_memory_bytes, 64ull * 1024 * 1024);
    EXPECT_GE(info.logical_processors, 1u);
    // Processors that are configured but offline must not be counted.
    EXPECT_EQ(info.logical_processors, static_cast<std::uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

// --- browser launcher -------------------------------------------------------------

TEST(PlatformBrowser, MissingLauncherIsReported) {
    support::TempDir empty{"velmont-platform"};
    ScopedEnv env;
    // PATH names a single empty directory, so an xdg-open installed on the machine cannot be found
    // and started by the test.
    env.set("PATH", empty.path().string());
    const auto result = platform::open_url("https://example.org/");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, "launcher not found");
    EXPECT_EQ(result.error().os_code, ENOENT);
    // With a nonzero os_code, detailed() adds the number and the system's message in parentheses.
    // ENOENT is 2 on Linux, which is the number in both texts.
    EXPECT_EQ(result.error().detailed(), "launcher not found (os error 2: No such file or directory)");
    EXPECT_EQ(result.error().debug(),
              "BrowserError { kind: \"launcher not found\", os_code: 2, message: \"No such file or directory\" }");

    env.set("PATH", "");
    const auto again = platform::open_url("https://example.org/");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, "launcher not found");
}

TEST(PlatformBrowser, FailingLauncherIsReportedWithItsStatus) {
    support::TempDir bin{"velmont-platform"};
    write_script(bin.path() / "xdg-open", "exit 3");
    ScopedEnv env;
    env.set("PATH", bin.path().string());
    const auto result = platform::open_url("https://example.org/");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, "launcher failed");
    // The launcher did start, so no system error is reported: os_code stays 0 and the exit status
    // is told in the message. The detailed text then has no "os error" part.
    EXPECT_EQ(result.error().os_code, 0);
    EXPECT_EQ(result.error().detailed(), "launcher failed (xdg-open exited with status 3)");
    EXPECT_EQ(result.error().debug(),
              "BrowserError { kind: \"launcher failed\", os_code: 0, message: \"xdg-open exited with status 3\" }");

    // In the script $$ is the shell's own process id, so the launcher ends by a signal and has no
    // exit status. This must be told apart from an ordinary nonzero exit.
    write_script(bin.path() / "xdg-open", "kill -9 $$");
    const auto killed = platform::open_url("https://example.org/");
    ASSERT_FALSE(killed.has_value());
    EXPECT_EQ(killed.error().kind, "launcher failed");
    EXPECT_EQ(killed.error().message, "xdg-open was ended by signal 9");
}

TEST(PlatformBrowser, AddressReachesTheLauncherAsOneArgument) {
    support::TempDir bin{"velmont-platform"};
    const auto record = bin.path() / "args";
    write_script(bin.path() / "xdg-open", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() + "'");
    ScopedEnv env;
    env.set("PATH", bin.path().string());
    // Holds a space, both kinds of quotes, a semicolon and two command substitutions. If a shell
    // ever expanded it, touch would leave a file named "pwned" in the current directory, which is
    // looked for below.
    const std::string tricky = "https://example.org/a b?q='x\"y'&r=$(touch pwned);`id`";
    ASSERT_TRUE(platform::open_url(tricky).has_value());
    EXPECT_EQ(read_file(record), "[" + tricky + "]");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

    // Taken as an option by the launcher otherwise.
    fs::remove(record);
    const auto option = platform::open_url("--help");
    ASSERT_FALSE(option.has_value());
    EXPECT_EQ(option.error().kind, "invalid address");
    // The record of the first call was removed above, so its absence shows that the launcher was
    // not even started for this address.
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(platform::open_url("").has_value());
}

TEST(PlatformBrowser, TestLauncherReplacesTheRealOne) {
    std::string seen;
    // The function keeps a reference to the local string, so it must be taken out again before
    // this test ends.
    platform::set_browser_for_testing([&seen](std::string_view url) -> std::expected<void, platform::BrowserError> {
        seen = url;
        return std::unexpected(platform::BrowserError{"launcher failed", 5, "Access is denied."});
    });
    const auto result = platform::open_url("https://grid.example/");
    // Passing nullptr brings the real launcher back. It is done before the checks because a
    // failing ASSERT leaves the test at once, and later tests would then call a function that
    // refers to a dead string.
    platform::set_browser_for_testing(nullptr);
    EXPECT_EQ(seen, "https://grid.example/");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().detailed(), "launcher failed (os error 5: Access is denied.)");

    support::TempDir empty{"velmont-platform"};
    ScopedEnv env;
    env.set("PATH", empty.path().string());
    // The error now comes from the search in PATH, not from the replacement, which shows that the
    // real launcher is in use again.
    EXPECT_EQ(platform::open_url("https://grid.example/").error().kind, "launcher not found");
}

TEST(PlatformBrowser, DebugTextQuotesItsTexts) {
    const platform::BrowserError e{"odd \"kind\"", 0, "line\none\\two"};
    // Quotes, the newline and the backslash must all come out escaped, so the debug text stays on
    // one line and its fields can be told apart.
    EXPECT_EQ(e.debug(), "BrowserError { kind: \"odd \\\"kind\\\"\", os_code: 0, message: \"line\\none\\\\two\" }");
    // With no system error and no message there is nothing to put in parentheses, so only the kind
    // is left.
    EXPECT_EQ((platform::BrowserError{"launcher failed", 0, ""}).detailed(), "launcher failed");
}

// --- queries started ahead ----------------------------------------------------------

namespace {
// Both are atomic because the query runs on other threads than the test that reads and sets them.
std::atomic<int> g_query_calls{0};
std::atomic<bool> g_query_may_answer{false};
// Counts the call before it starts to wait, so the test can see that the query is running while
// its answer is still held back.
int slow_query() {
    ++g_query_calls;
    while (!g_query_may_answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 42;
}
}  // namespace

TEST(PlatformPrefetch, RunsOnceAheadAndAnswersWhenAsked) {
    g_query_calls = 0;
    g_query_may_answer = false;
    platform::Prefetched<int> ahead(&slow_query);
    ahead.start();
    ahead.start();  // once only
    // The caller goes on while the query runs on its own thread.
    for (int i = 0; i < 2000 && g_query_calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The answer is still held back here, so getting this far shows that start() does not wait for
    // the query. The count of 1 also covers the second start().
    EXPECT_EQ(g_query_calls, 1);
    std::atomic<bool> got{false};
    std::thread asker([&] {
        EXPECT_EQ(ahead.get(), 42);  // waits for the answer
        got = true;
    });
    // Gives the asking thread time to reach get(). On a slow machine it may not get there, but
    // then the next check still holds, so the pause cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got);
    g_query_may_answer = true;
    asker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(ahead.get(), 42);
    // The second get() was answered from the kept result; asking again would have made this 2.
    EXPECT_EQ(g_query_calls, 1);

    // Never started: asked at each call.
    platform::Prefetched<int> direct(&slow_query);
    EXPECT_EQ(direct.get(), 42);
    EXPECT_EQ(direct.get(), 42);
    // The query may still answer, so neither call blocked. One call from the prefetched object and
    // two direct ones make 3: without start(), no result is kept.
    EXPECT_EQ(g_query_calls, 3);
}

TEST(PlatformFonts, PrefetchedFontIsTheOneFound) {
    const auto found = platform::find_proportional_font();
    EXPECT_EQ(platform::prefetched_proportional_font(), found);  // not started: asked now
    platform::prefetch_proportional_font();
    EXPECT_EQ(platform::prefetched_proportional_font(), found);
    // Read a second time to see that the first read does not use up the prefetched answer.
    EXPECT_EQ(platform::prefetched_proportional_font(), found);
}

// --- theme ------------------------------------------------------------------------

// Prints the theme that the settings of the environment give.
TEST(PlatformThemeChild, DISABLED_Print) {
    // The parent test runs in another process and sees only the output, so the result is handed
    // over as a line of text that it searches for.
    std::printf("theme=%s\n", platform::desktop_theme() == platform::Theme::Dark ? "Dark" : "Light");
}

// The same through the query started ahead on its own thread, and through
// the prefetched answer when nothing was started.
TEST(PlatformThemeChild, DISABLED_PrintPrefetched) {
    platform::prefetch_desktop_theme();
    platform::prefetch_desktop_theme();  // once only
    std::printf("prefetched=%s\n", platform::prefetched_desktop_theme() == platform::Theme::Dark ? "Dark" : "Light");
    std::printf("again=%s\n", platform::prefetched_desktop_theme() == platform::Theme::Dark ? "Dark" : "Light");
}
TEST(PlatformThemeChild, DISABLED_PrintNotPrefetched) {
    std::printf("prefetched=%s\n", platform::prefetched_desktop_theme() == platform::Theme::Dark ? "Dark" : "Light");
}

TEST(PlatformTheme, GnomeSettingsWithoutPortal) {
    // An explicit color-scheme goes before the name of the GTK theme: 'prefer-light' with
    // Adwaita-dark is Light, while Adwaita-dark on its own is Dark. The empty file stands for a
    // user who has set nothing and gets Light.
    struct Case {
        std::string keyfile;
        std::string expected;
    } cases[] = {
        {"", "Light"},
        {"[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n", "Dark"},
        {"[org/gnome/desktop/interface]\ncolor-scheme='prefer-light'\ngtk-theme='Adwaita-dark'\n", "Light"},
        {"[org/gnome/desktop/interface]\ngtk-theme='Adwaita-dark'\n", "Dark"},
        {"[org/gnome/desktop/interface]\ngtk-theme='HighContrast'\n", "Light"},
    };
    for (const auto& c : cases) {
        support::TempDir config{"velmont-platform"};
        fs::create_directories(config.path() / "glib-2.0" / "settings");
        std::ofstream(config.path() / "glib-2.0" / "settings" / "keyfile") << c.keyfile;
        // The bus address names a socket that does not exist, so no portal can answer. GSettings'
        // keyfile backend reads glib-2.0/settings/keyfile below XDG_CONFIG_HOME, which makes the
        // file written above the source of the answer.
        const auto child = run_self("PlatformThemeChild.DISABLED_Print",
                                    {{"GSETTINGS_BACKEND", "keyfile"},
                                     {"XDG_CONFIG_HOME", config.path().string()},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (config.path() / "no-bus").string()},
                                     {"DISPLAY", ""}});
        expect_child_passed(child);
        EXPECT_NE(child.output.find("theme=" + c.expected), std::string::npos) << c.keyfile << child.output;
        // Names the child to run and whether it prints a second answer, as only the prefetching
        // child writes an "again=" line.
        struct Road {
            const char* test;
            bool asks_twice;
        };
        for (const Road road : {Road{"PlatformThemeChild.DISABLED_PrintPrefetched", true},
                                Road{"PlatformThemeChild.DISABLED_PrintNotPrefetched", false}}) {
            const auto other =
                run_self(road.test, {{"GSETTINGS_BACKEND", "keyfile"},
                                     {"XDG_CONFIG_HOME", config.path().string()},
                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (config.path() / "no-bus").string()},
                                     {"DISPLAY", ""}});
            expect_child_passed(other);
            EXPECT_NE(other.output.find("prefetched=" + c.expected), std::string::npos)
                << road.test << c.keyfile << other.output;
            if (road.asks_twice) {
                EXPECT_NE(other.output.find("again=" + c.expected), std::string::npos) << c.keyfile << other.output;
            }
        }
    }
}

// Without a session bus the environment names, no bus is launched to ask
// (dbus-launch here only leaves a mark); the settings answer.
TEST(PlatformThemeChild, DISABLED_PrintWithoutSessionBus) {
    // Removed inside the child because the settings passed to run_self can give a variable a value
    // but cannot take it away.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::printf("theme=%s\n", platform::desktop_theme() == platform::Theme::Dark ? "Dark" : "Light");
}

TEST(PlatformTheme, NoBusLaunchedWithoutASessionBus) {
    support::TempDir dir{"velmont-platform"};
    const fs::path bin = dir.path() / "bin", runtime = dir.path() / "runtime", config = dir.path() / "config";
    fs::create_directories(bin);
    fs::create_directories(runtime);
    fs::create_directories(config / "glib-2.0" / "settings");
    std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
        << "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n";
    const fs::path mark = dir.path() / "launched";
    {
        std::ofstream script(bin / "dbus-launch");
        script << "#!/bin/sh\necho \"$@\" > '" << mark.string() << "'\nexit 1\n";
    }
    fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const auto child = run_self("PlatformThemeChild.DISABLED_PrintWithoutSessionBus",
                                {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                 {"XDG_RUNTIME_DIR", runtime.string()},
                                 {"DISPLAY", ":97"},
                                 {"GSETTINGS_BACKEND", "keyfile"},
                                 {"XDG_CONFIG_HOME", config.string()}});
    expect_child_passed(child);
    // Light is also the answer when no setting is found, so the keyfile asks for dark: only
    // settings that were really read can give this result.
    EXPECT_NE(child.output.find("theme=Dark"), std::string::npos) << child.output;
    EXPECT_FALSE(fs::exists(mark)) << "a session bus was launched: " << read_file(mark);
}

TEST(PlatformTheme, NoSettingsSchemasAtAll) {
    support::TempDir empty{"velmont-platform"};
    // Both schema locations point to an empty directory. GLib ends the process when settings are
    // opened for a schema that is not installed, so the child passes only if that case is handled
    // before opening them.
    const auto child = run_self("PlatformThemeChild.DISABLED_Print",
                                {{"GSETTINGS_SCHEMA_DIR", empty.path().string()},
                                 {"XDG_DATA_DIRS", empty.path().string()},
                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (empty.path() / "no-bus").string()},
                                 {"DISPLAY", ""}});
    expect_child_passed(child);
    EXPECT_NE(child.output.find("theme=Light"), std::string::npos) << child.output;
}

// --- file dialog --------------------------------------------------------------------

TEST(PlatformFileDialogChild, DISABLED_NoDisplayAnswersCancelled) {
    platform::OpenFileRequest request{"Open replay", {{"json", {"json"}}}, nullptr};
    // Asked twice in one process: the second request must also come back with no choice after the
    // first could not show a dialog.
    EXPECT_FALSE(platform::pick_file_blocking(request).has_value());
    EXPECT_FALSE(platform::pick_file_blocking(request).has_value());
}

TEST(PlatformFileDialog, WithoutDisplayEveryRequestAnswersCancelled) {
    const auto child = run_self("PlatformFileDialogChild.DISABLED_NoDisplayAnswersCancelled",
                                {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    expect_child_passed(child);
    EXPECT_NE(child.output.find("Cannot show the file dialog"), std::string::npos) << child.output;
}

TEST(PlatformFileDialog, TestDialogReplacesTheNativeOne) {
    std::string title;
    platform::set_file_dialog_for_testing([&title](const platform::OpenFileRequest& r) {
        title = r.title;
        // The byte 0xFF never occurs in UTF-8, so the path must travel as plain bytes. The escape
        // ends at the dot, which is no hex digit.
        return std::optional<fs::path>("/tmp/chosen \xFF.json");
    });
    const auto chosen = platform::pick_file_blocking({"Pick", {{"json", {"json"}}}, nullptr});
    // Put back before the checks, because the replacement refers to the local title.
    platform::set_file_dialog_for_testing(nullptr);
    EXPECT_EQ(title, "Pick");
    EXPECT_EQ(chosen, fs::path("/tmp/chosen \xFF.json"));
}

// A real dialog pair on a private X server: both open at once, each belongs
// to the SDL window, one answers a file whose name is not UTF-8, the other is
// cancelled.
TEST(PlatformFileDialogChild, DISABLED_TwoDialogsOnAWindow) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("dialog parent", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    std::atomic<int> done{0};
    // Each thread writes only its own element and this thread reads them after the joins, so no
    // lock is needed.
    std::optional<fs::path> results[2];
    std::vector<std::thread> pickers;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop variable changes while the threads run;
        // the window and the results outlive the threads and are taken by reference.
        pickers.emplace_back([&, i] {
            results[i] =
                platform::pick_file_blocking({i == 0 ? "First dialog" : "Second dialog", {{"json", {"json"}}}, window});
            ++done;
        });
    }
    // This thread goes on serving its window while the dialogs are open.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done < 2 && std::chrono::steady_clock::now() < give_up) {
        SDL_Event e;
        // The events themselves are of no interest. Fetching them keeps the parent window
        // responsive, and the deadline keeps a dialog that nobody answers from holding this loop
        // forever.
        while (SDL_PollEvent(&e)) {
        }
        SDL_Delay(10);
    }
    ASSERT_EQ(done, 2);
    for (auto& t : pickers) t.join();
    for (int i = 0; i < 2; ++i) {
        std::string hex;
        if (results[i]) {
            // The name is printed as hex digits because it may hold bytes that are not valid text;
            // plain ASCII reaches the parent unchanged.
            for (const unsigned char c : results[i]->native()) hex += fmt_hex(c);
        }
        std::printf("result%d=%s\n", i, results[i] ? hex.c_str() : "<cancelled>");
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

using test_support::XServer;

// The id of the top-level window of that exact name, from xwininfo's tree.
std::string window_named(const std::string& display, const std::string& name) {
    const auto tree = run({"/usr/bin/xwininfo", "-root", "-tree"}, {{"DISPLAY", display}});
    std::istringstream lines(tree.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The quotes are part of the search, so a longer title that merely contains the name does
        // not match. In xwininfo's tree the id is the first word of the line. The result is empty
        // while no such window exists, which lets the caller poll.
        if (line.find("\"" + name + "\"") == std::string::npos) continue;
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
    }
    return {};
}

TEST(PlatformFileDialog, TwoRealDialogsAtOnceUnderXvfb) {
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/xwininfo", X_OK) != 0) {
        GTEST_SKIP() << "needs xdotool and xwininfo";
    }
    XServer x;
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    support::TempDir home{"velmont-platform"};
    const auto files = home.path() / "replays";
    fs::create_directories(files);
    const std::string name = "caf\xE9.JSON";  // Latin-1, not UTF-8; upper-case extension
    std::ofstream(files / name) << "{}";
    // The dialog's json filter must hide this file, so that the folder shows a single entry to
    // open.
    std::ofstream(files / "notes.txt") << "-";

    Outcome child;
    // The child does not finish until its dialogs are answered. It therefore runs from a second
    // thread while this one plays the user, and its outcome is read only after the join.
    std::thread runner([&] {
        child = run_self("PlatformFileDialogChild.DISABLED_TwoDialogsOnAWindow",
                         {{"DISPLAY", x.display()},
                          {"WAYLAND_DISPLAY", ""},
                          {"GTK_USE_PORTAL", "0"},
                          {"HOME", home.path().string()},
                          {"XDG_DATA_HOME", (home.path() / "data").string()},
                          {"XDG_CONFIG_HOME", (home.path() / "config").string()}});
    });
    const std::map<std::string, std::string> env{{"DISPLAY", x.display()}};
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        run(args, env);
    };
    std::string first, second, parent;
    // Looks up to 200 times with pauses of 100 ms, so about 20 seconds plus the time of the tools,
    // and stops as soon as all three windows have been found.
    for (int i = 0; i < 200 && (first.empty() || second.empty() || parent.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first = window_named(x.display(), "First dialog");
        second = window_named(x.display(), "Second dialog");
        parent = window_named(x.display(), "dialog parent");
    }
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    ASSERT_FALSE(parent.empty());
    for (const auto& dialog : {first, second}) {
        if (dialog.empty()) continue;
        // WM_TRANSIENT_FOR is the X property by which a dialog names the window it belongs to.
        // Both tools print ids in the same hex form, so comparing the text is enough.
        const auto prop = run({"/usr/bin/xprop", "-id", dialog, "WM_TRANSIENT_FOR"}, env);
        EXPECT_NE(prop.output.find("window id # " + parent), std::string::npos) << prop.output;
    }
    if (!second.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xdotool({"windowfocus", "--sync", second});
        // Opens the location entry of GTK's file chooser. Only the folder is typed there, never
        // the file name, whose byte 0xE9 is not valid UTF-8.
        xdotool({"key", "ctrl+l"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdotool({"type", "--delay", "20", files.string() + "/"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Drop the inline completion and go into the folder, then open its one json file.
        xdotool({"key", "Delete", "Return"});
        // The folder has to be listed before the next Return, or there is no file to open yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        xdotool({"key", "Return"});
    }
    if (!first.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xdotool({"windowfocus", "--sync", first});
        xdotool({"key", "Escape"});
    }
    runner.join();
    expect_child_passed(child);
    std::string hex;
    const fs::path chosen = files / name;
    for (const unsigned char c : chosen.native()) hex += fmt_hex(c);
    // Results are numbered by request, not by the order of the answers: the second dialog is
    // answered first, yet the cancelled one is still result0.
    EXPECT_NE(child.output.find("result0=<cancelled>"), std::string::npos) << child.output;
    // The name ends as 636166e92e4a534f4e, with the byte e9 and the upper-case extension
    // unchanged. The newline in the search makes sure that nothing follows it.
    EXPECT_NE(child.output.find("result1=" + hex + "\n"), std::string::npos) << child.output;
}

}  // namespace
