#include "toolkit/input.hpp"

#include <cfloat>

#include <imgui_impl_sdl.h>

namespace toolkit {

SdlInputAdapter::SdlInputAdapter(Context context, SDL_Window* window, float native_pixels_per_point,
                                 std::optional<int> /*max_texture_side: ImGui's atlas sizes itself*/)
    : context_(std::move(context)), window_(window), native_pixels_per_point_(native_pixels_per_point) {
    ScopedContext scope(context_);
    if (window_ && !ImGui_ImplSDL2_InitForVulkan(window_)) window_ = nullptr;
}

SdlInputAdapter::~SdlInputAdapter() {
    if (!window_) return;
    ScopedContext scope(context_);
    ImGui_ImplSDL2_Shutdown();
}

bool SdlInputAdapter::on_event(const SDL_Event& event) {
    ScopedContext scope(context_);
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
