// The native window behind an SDL window, for dialogs that belong to it.
#pragma once

#include <windows.h>

struct SDL_Window;

namespace platform::windows {

// The window's HWND, or null when there is none.
HWND native_window(SDL_Window* window);

}  // namespace platform::windows
