// The only file of this layer that needs SDL's Windows headers.
#include "platform/windows/window_handle.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::windows {

HWND native_window(SDL_Window* window) {
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) return nullptr;
    return info.info.win.window;
}

}  // namespace platform::windows
