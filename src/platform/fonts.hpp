// Finds a proportional font file of the system's.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// A proportional (not monospace) scalable font, or nothing when none is found.
// Asks the font configuration now (its first use reads the configuration and
// the font caches: about 10 ms).
std::optional<std::filesystem::path> find_proportional_font();

// Starts find_proportional_font() on a thread of its own (once).
void prefetch_proportional_font();
// The prefetched answer, waiting for it while the lookup runs; without a
// prefetch, the font configuration is asked now.
std::optional<std::filesystem::path> prefetched_proportional_font();

}  // namespace platform
