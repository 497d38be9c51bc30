// Opens a web address in the user's default browser.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct BrowserError {
    std::string kind;     // what failed, e.g. "launcher not found", "launcher failed"
    int os_code = 0;      // the operating system's error code, 0 when none
    std::string message;  // the operating system's or the launcher's message
    // The detailed text form: kind, and code and message where there are any.
    [[nodiscard]] std::string detailed() const;
    // A debug text in the record form.
    [[nodiscard]] std::string debug() const;
};

std::expected<void, BrowserError> open_url(std::string_view url);

// Replaces the launcher (tests); an empty function restores the real one.
void set_browser_for_testing(std::function<std::expected<void, BrowserError>(std::string_view)> launcher);

}  // namespace platform
