// Files and directories that hold the user's data: readable by the user alone,
// and never reached through a link planted at their names.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <system_error>

namespace platform {

// Creates the directory and any missing parents, each new one readable by the
// user alone; an existing last directory is narrowed to the user alone too.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Creates the file, or empties an existing one, for writing, readable by the
// user alone. A symbolic link or anything else than a regular file at that
// name is refused, never followed or written.
std::expected<std::FILE*, std::error_code> create_private_file(const std::filesystem::path& path);

}  // namespace platform
