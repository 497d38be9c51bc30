#include "toolkit/input.hpp"

#include <bitset>
#include <cfloat>
#include <cstring>
#include <utility>

#include <imgui_impl_sdl.h>

namespace toolkit {

namespace {

// Zeroes memory in a way the compiler keeps.
void wipe(char* data, std::size_t size) {
    volatile char* p = data;
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

bool has_supplementary_characters(const char* text) {
    // A four-byte UTF-8 sequence is the only form of U+10000 and above.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0xF0) return true;
    }
    return false;
}

SdlInputAdapter::SdlInputAdapter(Context context, SDL_Window* window, float native_pixels_per_point)
    : context_(std::move(context)), window_(window), native_pixels_per_point_(native_pixels_per_point) {
    ScopedContext scope(context_);
    if (window_ && !ImGui_ImplSDL2_InitForVulkan(window_)) window_ = nullptr;
    // The keys the toolkit asks for by name; the same map the SDL backend sets,
    // so keys work without a window too.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
    // The backend's own hooks keep the last pasted text until the next paste
    // and free it unzeroed; these keep one copy, zeroed at the next frame.
    io.GetClipboardTextFn = &SdlInputAdapter::get_clipboard_text;
    io.SetClipboardTextFn = &SdlInputAdapter::set_clipboard_text;
    io.ClipboardUserData = this;
}

SdlInputAdapter::~SdlInputAdapter() {
    wipe_clipboard_copy();
    ScopedContext scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    if (io.ClipboardUserData == this) {
        io.GetClipboardTextFn = nullptr;
        io.SetClipboardTextFn = nullptr;
        io.ClipboardUserData = nullptr;
    }
    if (window_) ImGui_ImplSDL2_Shutdown();
}

void SdlInputAdapter::wipe_clipboard_copy() {
    if (!clipboard_copy_.empty()) wipe(clipboard_copy_.data(), clipboard_copy_.size());
    clipboard_copy_.clear();
}

const char* SdlInputAdapter::get_clipboard_text(void* user_data) {
    auto* self = static_cast<SdlInputAdapter*>(user_data);
    self->wipe_clipboard_copy();
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return "";
    const std::size_t length = std::strlen(text);
    if (has_supplementary_characters(text)) {
        self->refused_this_frame_ = true;
    } else {
        // Reserved once at its full size, so the copy never moves and leaves
        // no stale buffer behind.
        self->clipboard_copy_.reserve(length + 1);
        self->clipboard_copy_.assign(text, text + length + 1);
    }
    wipe(text, length);
    SDL_free(text);
    return self->clipboard_copy_.empty() ? "" : self->clipboard_copy_.data();
}

void SdlInputAdapter::set_clipboard_text(void*, const char* text) { SDL_SetClipboardText(text); }

namespace {

bool is_key_or_text(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT ||
           event.type == SDL_TEXTEDITING;
}

// The modifiers as they were when the event happened, not when it is handed over.
void set_modifiers(ImGuiIO& io, Uint16 mod) {
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

}  // namespace

bool SdlInputAdapter::on_event(const SDL_Event& event) {
    ScopedContext scope(context_);
    if (event.type == SDL_TEXTINPUT && has_supplementary_characters(event.text.text)) {
        // Refused whole rather than entered with a replacement character.
        refused_pending_ = true;
        const ImGuiIO& io = ImGui::GetIO();
        return io.WantCaptureKeyboard || io.WantTextInput;
    }
    // A pointer button behind waiting keys waits with them, so a click never
    // overtakes keys typed before it.
    const bool button = event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
    if (is_key_or_text(event) || (button && !pending_keys_.empty())) {
        pending_keys_.push_back(event);
    } else if (window_) {
        ImGui_ImplSDL2_ProcessEvent(&event);
    }
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: return io.WantCaptureMouse;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING: return io.WantCaptureKeyboard || io.WantTextInput;
        default:
            // Window events (enter, leave, focus, resize) and the rest.
            return false;
    }
}

namespace {

// The keys whose presses the GUI acts on by themselves (editing, moving,
// Tab, Return, Escape, Space); other keys only matter with a modifier held.
// Presses of the rest may share a frame: their text is what counts.
bool acted_on(const ImGuiIO& io, int code, Uint16 mod) {
    if ((mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return true;
    for (ImGuiKey key :
         {ImGuiKey_Tab, ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp,
          ImGuiKey_PageDown, ImGuiKey_Home, ImGuiKey_End, ImGuiKey_Insert, ImGuiKey_Delete, ImGuiKey_Backspace,
          ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_Escape, ImGuiKey_KeyPadEnter}) {
        if (io.KeyMap[key] == code) return true;
    }
    return false;
}

}  // namespace

void SdlInputAdapter::take_key_events() {
    ImGuiIO& io = ImGui::GetIO();
    constexpr std::size_t key_count = sizeof io.KeysDown / sizeof io.KeysDown[0];
    std::bitset<key_count> changed;
    bool pressed = false;
    bool took_any = false;
    // A press moves the keyboard focus during the next frame (Tab), so text
    // typed after it waits one frame more and reaches where the focus went.
    const bool settling = pressed_last_frame_;
    std::size_t taken = 0;
    for (; taken < pending_keys_.size(); ++taken) {
        const SDL_Event& event = pending_keys_[taken];
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            const int code = event.key.keysym.scancode;
            if (code < 0 || static_cast<std::size_t>(code) >= key_count) continue;
            const bool down = event.type == SDL_KEYDOWN;
            const auto bit = static_cast<std::size_t>(code);
            if (io.KeysDown[code] == down && !changed[bit]) {
                // A repeated press of a held key the GUI acts on: the window
                // system's repeat, and presses so quick that it took them for
                // one (it drops the releases between them). Each is a press:
                // the key goes up for this frame, down again in the next.
                if (down && acted_on(io, code, event.key.keysym.mod)) {
                    io.KeysDown[code] = false;
                    break;
                }
                set_modifiers(io, event.key.keysym.mod);
                continue;
            }
            // The key changed already in this frame: its next change waits.
            if (changed[bit]) break;
            const bool matters = acted_on(io, code, event.key.keysym.mod);
            // Only presses the GUI acts on need a frame of their own.
            if (matters) changed[bit] = true;
            io.KeysDown[code] = down;
            set_modifiers(io, event.key.keysym.mod);
            if (down && matters) pressed = true;
            took_any = true;
        } else if (event.type == SDL_TEXTINPUT) {
            // A text field takes the frame's text before its keys, so text
            // typed after a press waits for the next frame to keep the order.
            if (pressed || settling) break;
            io.AddInputCharactersUTF8(event.text.text);
            took_any = true;
        } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
            // A click in a frame of its own, after the keys before it.
            if (took_any) break;
            if (window_) ImGui_ImplSDL2_ProcessEvent(&event);
            ++taken;
            break;
        }
        // Composition events: the toolkit shows no composition.
    }
    pending_keys_.erase(pending_keys_.begin(), pending_keys_.begin() + static_cast<std::ptrdiff_t>(taken));
    pressed_last_frame_ = pressed;
}

void SdlInputAdapter::take_input(const MainWindow& window) {
    ScopedContext scope(context_);
    // The toolkit used the pasted text in the frame that asked for it.
    wipe_clipboard_copy();
    refused_this_frame_ = std::exchange(refused_pending_, false);
    // Before the backend's frame, which reads the clicks handed to it.
    take_key_events();
    if (window_) ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The backend keeps reporting the pointer of a focused window after it has
    // left the window; once it has left (and no button holds it), the GUI has no
    // pointer position.
    if (window_ && SDL_GetMouseFocus() != window_ && SDL_GetMouseState(nullptr, nullptr) == 0) {
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    double scale = window.scale_factor();
    if (!(scale > 0.0)) scale = native_pixels_per_point_ > 0.0f ? native_pixels_per_point_ : 1.0;
    const auto s = static_cast<float>(scale);
    // The GUI works in points; the window reports physical pixels.
    io.DisplaySize =
        ImVec2(static_cast<float>(window.inner_width()) / s, static_cast<float>(window.inner_height()) / s);
    io.DisplayFramebufferScale = ImVec2(s, s);
    if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1.0f / 60.0f;
    // NewFrame needs a built atlas; the renderer uploads it when it draws.
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
}

}  // namespace toolkit
