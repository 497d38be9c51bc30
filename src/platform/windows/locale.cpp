#include "platform/locale.hpp"

#include <windows.h>

#include "platform/windows/text.hpp"

namespace platform {

std::optional<std::string> system_locale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    // n counts the terminating zero; the invariant locale has an empty name.
    if (n <= 1) return std::nullopt;
    auto text = windows::to_utf8(std::wstring_view(name, static_cast<std::size_t>(n - 1)));
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace platform
