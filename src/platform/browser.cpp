/*
 * Sends an address to the replacement launcher when one is set and otherwise to the native one,
 * and renders launch errors as text. Setter and open_url meet in one mutex-guarded slot. open_url
 * copies the slot under the lock and calls the copy after releasing it.
 */
#include "platform/browser.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/native.hpp"

namespace platform {

namespace {

std::mutex g_mutex;
std::function<std::expected<void, BrowserError>(std::string_view)> g_override;

// The quoted form used in debug texts (kept here: this layer sits below the
// library that has the general one).
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(b));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string BrowserError::detailed() const {
    if (os_code != 0) {
        // Code 2 with message "no file" gives "kind (os error 2: no file)"; with an empty message
        // it gives "kind (os error 2)".
        return kind + " (os error " + std::to_string(os_code) + (message.empty() ? ")" : ": " + message + ")");
    }
    if (!message.empty()) return kind + " (" + message + ")";
    return kind;
}

std::string BrowserError::debug() const {
    return "BrowserError { kind: " + debug_quoted(kind) + ", os_code: " + std::to_string(os_code) +
           ", message: " + debug_quoted(message) + " }";
}

std::expected<void, BrowserError> open_url(std::string_view url) {
    std::function<std::expected<void, BrowserError>(std::string_view)> launcher;
    {
        // Held only for the copy: a launcher that calls set_browser_for_testing would otherwise
        // deadlock on this mutex.
        std::lock_guard lock(g_mutex);
        launcher = g_override;
    }
    if (launcher) return launcher(url);
    return native::open_url(url);
}

void set_browser_for_testing(std::function<std::expected<void, BrowserError>(std::string_view)> launcher) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(launcher);
}

}  // namespace platform
