// The full path of the running executable file.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

std::optional<std::filesystem::path> executable_path();

}  // namespace platform
