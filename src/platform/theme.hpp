// The desktop's light or dark theme.
#pragma once

namespace platform {

enum class Theme { Light, Dark };

// Asks the desktop now (this can take tens of milliseconds).
Theme desktop_theme();

// Starts desktop_theme() on a thread of its own (once; later calls do nothing).
void prefetch_desktop_theme();
// The prefetched answer, waiting for it while the query runs; without a
// prefetch, the desktop is asked now.
Theme prefetched_desktop_theme();

}  // namespace platform
