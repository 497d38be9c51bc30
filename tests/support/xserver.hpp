// A private X server (Xvfb) for tests that need a real display; stopped with
// the object. No display when Xvfb is missing.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_support {

// Starts Xvfb, which picks a free display and writes its number to a pipe that the constructor
// reads. An empty display() means no server answered, so callers check it first. The destructor
// stops the process and reaps it.
class XServer {
public:
    explicit XServer(const char* screen = "1280x1024x24") {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        // Made without close-on-exec, since Xvfb must inherit the write end.
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // With this copy closed, a server that dies ends the read at once.
        close(fds[1]);
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // The reply "99" and a newline becomes ":99".
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    [[nodiscard]] const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace test_support
