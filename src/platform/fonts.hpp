// Finds a proportional font file of the system's.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// A proportional (not monospace) scalable font, or nothing when none is found.
std::optional<std::filesystem::path> find_proportional_font();

}  // namespace platform
