/*
 * Looks in the Windows Fonts folder for the first of a few known proportional fonts that exists as
 * a regular file, and returns its path or nothing.
 */
#include "platform/fonts.hpp"

#include <windows.h>

#include <string>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> find_proportional_font() {
    wchar_t windir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    // If the buffer is too small, the call returns the size it needs and not a length, hence the
    // upper check.
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    const std::filesystem::path fonts = std::filesystem::path(std::wstring(windir, n)) / L"Fonts";
    // Proportional TrueType faces that Windows installs, the UI font first.
    for (const wchar_t* name : {L"segoeui.ttf", L"arial.ttf", L"tahoma.ttf", L"verdana.ttf", L"calibri.ttf"}) {
        std::error_code ec;
        const auto candidate = fonts / name;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace platform
