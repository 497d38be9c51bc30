// UTF-8 <-> UTF-16 and the system's error texts, for the Windows services.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

// Strict conversions: nothing when the input is not valid UTF-8 / UTF-16.
std::optional<std::wstring> to_wide(std::string_view text);
std::optional<std::string> to_utf8(std::wstring_view text);

// For texts that are only shown: invalid parts become U+FFFD.
std::wstring to_wide_lossy(std::string_view text);
std::string to_utf8_lossy(std::wstring_view text);

// The system's message for an error code, without the trailing line break.
std::string system_message(DWORD code);

}  // namespace platform::windows
