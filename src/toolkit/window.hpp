// What the GUI needs to know of the main window.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace toolkit {

class MainWindow {
public:
    virtual ~MainWindow() = default;
    // Inner (client-area) size in physical pixels.
    [[nodiscard]] virtual std::uint32_t inner_width() const = 0;
    [[nodiscard]] virtual std::uint32_t inner_height() const = 0;
    // Physical pixels per logical point.
    [[nodiscard]] virtual double scale_factor() const = 0;
    // The window system's window, or null where there is none (tests).
    [[nodiscard]] virtual SDL_Window* sdl_window() const = 0;
};

}  // namespace toolkit
