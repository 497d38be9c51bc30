// The input adapter: turns window-system events into the GUI toolkit's
// per-frame input and tells whether the GUI consumed an event.
#pragma once

#include <deque>
#include <optional>

#include <SDL.h>

#include "toolkit/context.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

class InputAdapter {
public:
    virtual ~InputAdapter() = default;
    // Feeds one window event; answers whether the GUI consumed it. Pointer
    // events count as consumed when the GUI wants the pointer, key and text
    // events when it wants the keyboard or text input; enter, leave, focus and
    // resize events are never consumed.
    virtual bool on_event(const SDL_Event& event) = 0;
    // Moves the input gathered since the last frame into the context's io
    // (display size, scale, time step, pointer, keys). Call before NewFrame.
    virtual void take_input(const MainWindow& window) = 0;
};

// The adapter over Dear ImGui's SDL2 backend, for one context and window.
class SdlInputAdapter final : public InputAdapter {
public:
    SdlInputAdapter(Context context, SDL_Window* window, float native_pixels_per_point,
                    std::optional<int> max_texture_side);
    ~SdlInputAdapter() override;
    SdlInputAdapter(const SdlInputAdapter&) = delete;
    SdlInputAdapter& operator=(const SdlInputAdapter&) = delete;

    bool on_event(const SDL_Event& event) override;
    void take_input(const MainWindow& window) override;

private:
    // Hands the queued key and text events of one frame to the context.
    void take_key_events();

    Context context_;
    SDL_Window* window_;
    float native_pixels_per_point_;
    // Key and text events not yet handed over. The toolkit reads key state
    // once a frame, so a press and its release in the same frame would be
    // lost; each frame takes events only up to the first one that would undo
    // or reorder what the frame already took.
    std::deque<SDL_Event> pending_keys_;
    bool pressed_last_frame_ = false;
};

}  // namespace toolkit
