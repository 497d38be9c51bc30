/*
 * Converts between UTF-8 and UTF-16 and fetches the system's error texts. widen and narrow do the
 * work for both kinds of conversion: the strict functions pass a flag that makes invalid input
 * fail, while the lossy ones pass 0 and turn any failure that remains into an empty string.
 */
#include "platform/windows/text.hpp"

#include <climits>

namespace platform::windows {

namespace {

std::optional<std::wstring> widen(std::string_view text, DWORD flags) {
    // The Windows call treats a length of 0 as an error, so empty input is answered here.
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int size = static_cast<int>(text.size());
    // The first call measures and the second fills a buffer of exactly that size. With an explicit
    // length no ending zero is counted.
    const int n = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, flags, text.data(), size, out.data(), n) != n) return std::nullopt;
    return out;
}

std::optional<std::string> narrow(std::wstring_view text, DWORD flags) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, text.data(), size, out.data(), n, nullptr, nullptr) != n) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<std::wstring> to_wide(std::string_view text) { return widen(text, MB_ERR_INVALID_CHARS); }

std::optional<std::string> to_utf8(std::wstring_view text) { return narrow(text, WC_ERR_INVALID_CHARS); }

std::wstring to_wide_lossy(std::string_view text) { return widen(text, 0).value_or(std::wstring()); }

std::string to_utf8_lossy(std::wstring_view text) { return narrow(text, 0).value_or(std::string()); }

std::string system_message(DWORD code) {
    LPWSTR buffer = nullptr;
    // The system stores a pointer to its own allocation in buffer, hence the cast, and LocalFree
    // releases it below. Placeholders such as %1 stay as text, because no arguments are passed.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string message;
    if (n > 0 && buffer) {
        std::wstring_view text(buffer, n);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
            text.remove_suffix(1);
        }
        message = to_utf8_lossy(text);
    }
    if (buffer) LocalFree(buffer);
    // Code 5 without a text gives "error 5", so the result is never empty.
    if (message.empty()) message = "error " + std::to_string(code);
    return message;
}

}  // namespace platform::windows
