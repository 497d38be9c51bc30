// The default browser through xdg-open, started without a shell so that the
// address is one argument whatever it holds.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "platform/native.hpp"

extern char** environ;

namespace platform::native {

namespace {

constexpr const char* launcher_program = "xdg-open";
// xdg-open normally hands the address over and exits at once; some fallbacks
// run the browser in the foreground, which must not freeze the caller.
constexpr auto wait_limit = std::chrono::seconds(5);

std::string os_message(int code) { return std::generic_category().message(code); }

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        // The launcher reads nothing from us.
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Signal settings of our threads must not leak into the launcher.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

}  // namespace

std::expected<void, BrowserError> open_url(std::string_view url) {
    if (url.empty()) return std::unexpected(BrowserError{"invalid address", 0, "the address is empty"});
    // A leading "-" would make the launcher read the address as an option.
    if (url.front() == '-') {
        return std::unexpected(BrowserError{"invalid address", 0, "the address begins with \"-\""});
    }
    if (url.find('\0') != std::string_view::npos) {
        return std::unexpected(BrowserError{"invalid address", 0, "the address holds a NUL character"});
    }

    std::string launcher(launcher_program);
    std::string address(url);
    char* argv[] = {launcher.data(), address.data(), nullptr};
    SpawnSetup setup;
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, launcher_program, &setup.actions_, &setup.attr_, argv, environ);
    if (rc == ENOENT) return std::unexpected(BrowserError{"launcher not found", rc, os_message(rc)});
    if (rc != 0) return std::unexpected(BrowserError{"launcher could not be started", rc, os_message(rc)});

    const auto give_up = std::chrono::steady_clock::now() + wait_limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            if (WIFEXITED(status)) {
                return std::unexpected(BrowserError{
                    "launcher failed", 0,
                    std::string(launcher_program) + " exited with status " + std::to_string(WEXITSTATUS(status))});
            }
            return std::unexpected(BrowserError{
                "launcher failed", 0,
                std::string(launcher_program) + " was ended by signal " + std::to_string(WTERMSIG(status))});
        }
        if (done < 0) {
            if (errno == EINTR) continue;
            // Someone else reaps our children (SIGCHLD ignored): the launch went out.
            return {};
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            // Still running: taken as launched; reap it whenever it ends.
            std::thread([pid] {
                int ignored = 0;
                while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return {};
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

}  // namespace platform::native
