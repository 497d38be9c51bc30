// Runs a program in a child process (no shell) for tests that check what
// another program or a fresh process of their own does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct Outcome {
    int status = -1;  // exit status, or -1 when killed / not run
    bool timed_out = false;
    std::string output;
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
    std::string input;                       // written to the child's standard input, which is then closed
    bool merge_stderr = false;               // collect standard error with standard output
    std::chrono::seconds limit{60};          // the child is killed after this long
};

inline Outcome run_program(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return {};
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return {};
    }
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos && options.env.contains(entry.substr(0, eq))) continue;
        env_text.push_back(entry);
    }
    for (const auto& [k, v] : options.env) env_text.push_back(k + "=" + v);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        if (options.merge_stderr) dup2(out_pipe[1], STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (!options.input.empty()) {
        [[maybe_unused]] auto n = write(in_pipe[1], options.input.data(), options.input.size());
    }
    close(in_pipe[1]);

    Outcome outcome;
    const auto give_up = std::chrono::steady_clock::now() + options.limit;
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            outcome.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        outcome.output.append(buf, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!outcome.timed_out && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace test_support
