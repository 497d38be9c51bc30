// The operating system's implementations behind the services that tests may
// replace; the public entry points in this folder choose between the two.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/browser.hpp"
#include "platform/file_dialog.hpp"

namespace platform::native {

std::expected<void, BrowserError> open_url(std::string_view url);

std::optional<std::filesystem::path> pick_file(const OpenFileRequest& request);

}  // namespace platform::native
