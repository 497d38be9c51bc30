#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "toolkit/fatal.hpp"

using toolkit::fatal_stop;
using toolkit::StopReason;

namespace {
// Something half-printed on the output stream when the stop comes.
[[noreturn]] void stop_after_output(StopReason reason) {
    std::fputs("half a line", stdout);
    fatal_stop("Unable to create log file: Permission denied (os error 13)", reason);
}
}  // namespace

TEST(FatalStop, FailureExitsWithStatusOneAndTheMessageLine) {
    EXPECT_EXIT(stop_after_output(StopReason::Failure), testing::ExitedWithCode(1),
                "^Unable to create log file: Permission denied \\(os error 13\\)\n$");
    EXPECT_EXIT(fatal_stop("Start up failure: x"), testing::ExitedWithCode(1), "^Start up failure: x\n$");
}

TEST(FatalStop, FaultAbortsWithTheMessageLine) {
    EXPECT_EXIT(stop_after_output(StopReason::Fault), testing::KilledBySignal(SIGABRT),
                "Unable to create log file: Permission denied \\(os error 13\\)\n");
}

TEST(FatalStop, WhatWasPrintedGoesOutFirst) {
    // The output stream is a file in the child: fully buffered, lost on abort unless flushed.
    for (const StopReason reason : {StopReason::Failure, StopReason::Fault}) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        EXPECT_DEATH(stop_after_output(reason), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "half a line") << static_cast<int>(reason);
    }
}
