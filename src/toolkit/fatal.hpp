// The one way the program stops at once: what was printed so far goes out,
// then the message as a line on the error stream.
#pragma once

#include <string_view>

namespace toolkit {

enum class StopReason {
    // Something the program cannot do without (a window, a GPU, a log file):
    // exit status 1.
    Failure,
    // A broken invariant of the program itself: abort, so that a debugger or
    // a core dump shows where.
    Fault,
};

[[noreturn]] void fatal_stop(std::string_view message, StopReason reason = StopReason::Failure);

}  // namespace toolkit
