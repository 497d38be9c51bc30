#include "platform/fonts.hpp"

#include "platform/prefetch.hpp"

namespace platform {

namespace {
using FontFile = std::optional<std::filesystem::path>;
// Never destroyed: a lookup still running at exit must not find it gone.
Prefetched<FontFile>& prefetch() {
    static auto* state = new Prefetched<FontFile>(&find_proportional_font);
    return *state;
}
}  // namespace

void prefetch_proportional_font() { prefetch().start(); }

FontFile prefetched_proportional_font() { return prefetch().get(); }

}  // namespace platform
