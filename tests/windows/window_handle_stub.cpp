// Stands in for the SDL-based lookup in the cross-compile check; dialogs there
// have no parent window.
#include "platform/windows/window_handle.hpp"

namespace platform::windows {

HWND native_window(SDL_Window*) { return nullptr; }

}  // namespace platform::windows
