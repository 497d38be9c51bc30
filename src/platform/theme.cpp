#include "platform/theme.hpp"

#include "platform/prefetch.hpp"

namespace platform {

namespace {
// Never destroyed: a query still running at exit must not find it gone.
Prefetched<Theme>& prefetch() {
    static auto* state = new Prefetched<Theme>(&desktop_theme);
    return *state;
}
}  // namespace

void prefetch_desktop_theme() { prefetch().start(); }

Theme prefetched_desktop_theme() { return prefetch().get(); }

}  // namespace platform
