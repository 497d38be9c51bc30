#include "toolkit/input.hpp"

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

SdlInputAdapter::SdlInputAdapter(Context context, SDL_Window* window, float native_pixels_per_point,
                                 std::optional<int> /*max_texture_side: ImGui's atlas sizes itself*/)
    : context_(std::move(context)), window_(window), native_pixels_per_point_(native_pixels_per_point) {
    ScopedContext scope(context_);
    if (window_ && !ImGui_ImplSDL2_InitForVulkan(window_)) window_ = nullptr;
    // The backend's own hooks keep the last pasted text until the next paste
    // and free it unzeroed; these keep one copy, zeroed at the next frame.
    ImGuiIO& io = ImGui::GetIO();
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

bool SdlInputAdapter::on_event(const SDL_Event& event) {
    ScopedContext scope(context_);
    if (event.type == SDL_TEXTINPUT && has_supplementary_characters(event.text.text)) {
        // Refused whole rather than entered with a replacement character.
        refused_pending_ = true;
        const ImGuiIO& io = ImGui::GetIO();
        return io.WantCaptureKeyboard || io.WantTextInput;
    }
    if (window_) ImGui_ImplSDL2_ProcessEvent(&event);
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            return io.WantCaptureMouse;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
            return io.WantCaptureKeyboard || io.WantTextInput;
        default:
            // Window events (enter, leave, focus, resize) and the rest.
            return false;
    }
}

void SdlInputAdapter::take_input(const MainWindow& window) {
    ScopedContext scope(context_);
    // The toolkit used the pasted text in the frame that asked for it.
    wipe_clipboard_copy();
    refused_this_frame_ = std::exchange(refused_pending_, false);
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
    io.DisplaySize = ImVec2(static_cast<float>(window.inner_width()) / s, static_cast<float>(window.inner_height()) / s);
    io.DisplayFramebufferScale = ImVec2(s, s);
    if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1.0f / 60.0f;
    // NewFrame needs a built atlas; the renderer uploads it when it draws.
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
}

}  // namespace toolkit
