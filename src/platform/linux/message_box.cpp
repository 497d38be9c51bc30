/*
 * Shows an error in an SDL message box with one button, or prints it to stderr when SDL cannot.
 */
#include "platform/message_box.hpp"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace platform {

void show_error_box(std::string_view title, std::string_view message) {
    // A string_view need not end in a null, which SDL's C strings require; these copies live until
    // the call returns.
    const std::string t(title);
    const std::string m(message);
    SDL_MessageBoxButtonData ok{};
    // Return and Escape both press the button.
    ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    ok.buttonid = 0;
    ok.text = "OK";
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.window = nullptr;
    data.title = t.c_str();
    data.message = m.c_str();
    data.numbuttons = 1;
    data.buttons = &ok;
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0) {
        // No display to show it on: the message still reaches the user.
        std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
    }
}

}  // namespace platform
