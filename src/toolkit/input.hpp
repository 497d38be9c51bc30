// The input adapter: turns window-system events into the GUI toolkit's
// per-frame input and tells whether the GUI consumed an event.
#pragma once

#include <deque>
#include <vector>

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
    // Whether text meant for the GUI was refused in this frame (typed or
    // pasted): the toolkit keeps 16-bit characters only and would replace a
    // character beyond U+FFFF, so such text is refused whole instead.
    [[nodiscard]] virtual bool refused_text_input() const { return false; }
};

// The adapter over Dear ImGui's SDL2 backend, for one context and window.
class SdlInputAdapter final : public InputAdapter {
public:
    SdlInputAdapter(Context context, SDL_Window* window, float native_pixels_per_point);
    ~SdlInputAdapter() override;
    SdlInputAdapter(const SdlInputAdapter&) = delete;
    SdlInputAdapter& operator=(const SdlInputAdapter&) = delete;

    bool on_event(const SDL_Event& event) override;
    void take_input(const MainWindow& window) override;
    [[nodiscard]] bool refused_text_input() const override { return refused_this_frame_; }

private:
    // Hands the queued key and text events of one frame to the context.
    void take_key_events();
    static const char* get_clipboard_text(void* user_data);
    static void set_clipboard_text(void* user_data, const char* text);
    void wipe_clipboard_copy();

    Context context_;
    SDL_Window* window_;
    float native_pixels_per_point_;
    // Key and text events not yet handed over. The toolkit reads key state
    // once a frame, so a press and its release in the same frame would be
    // lost; each frame takes events only up to the first one that would undo
    // or reorder what the frame already took.
    std::deque<SDL_Event> pending_keys_;
    bool pressed_last_frame_ = false;
    // The last clipboard text handed to the toolkit; zeroed at the next frame,
    // as it may be a pasted password.
    std::vector<char> clipboard_copy_;
    bool refused_pending_ = false;
    bool refused_this_frame_ = false;
};

// Whether UTF-8 text holds a character beyond U+FFFF.
bool has_supplementary_characters(const char* text);

}  // namespace toolkit
