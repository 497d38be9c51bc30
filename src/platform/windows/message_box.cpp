/*
 * Shows an error box with an OK button and returns once the user has closed it; invalid UTF-8 does
 * not stop the message.
 */
#include "platform/message_box.hpp"

#include <windows.h>

#include "platform/windows/text.hpp"

namespace platform {

void show_error_box(std::string_view title, std::string_view message) {
    const std::wstring t = windows::to_wide_lossy(title);
    const std::wstring m = windows::to_wide_lossy(message);
    MessageBoxW(nullptr, m.c_str(), t.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace platform
