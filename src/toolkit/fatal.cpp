/*
 * Flushes stdout first because abort() need not write out buffered text; exit(1) still runs exit
 * handlers.
 */
#include "toolkit/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace toolkit {

void fatal_stop(std::string_view message, StopReason reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    if (reason == StopReason::Fault) std::abort();
    std::exit(1);
}

}  // namespace toolkit
