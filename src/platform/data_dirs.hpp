// Per-user project directories.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The local data directory of a relative project path (for example
// quenlor/velmont), or nothing when the user's folders cannot be determined.
// Linux: $XDG_DATA_HOME (absolute) or ~/.local/share, joined with the project path.
// Windows: the local application-data folder, the project path, then "data".
std::optional<std::filesystem::path> project_data_local_dir(const std::filesystem::path& project);

}  // namespace platform
