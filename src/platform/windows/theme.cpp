#include "platform/theme.hpp"

#include <windows.h>

namespace platform {

Theme desktop_theme() {
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    // Without the value (older systems) applications are light.
    if (status == ERROR_SUCCESS && light == 0) return Theme::Dark;
    return Theme::Light;
}

}  // namespace platform
