// A headless ImGui context for widget tests: built font atlas, fixed display
// size and frame time, a pointer the test moves and presses.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "toolkit/context.hpp"

namespace widgets_test {

class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 display = ImVec2(800.0f, 600.0f)) : scope_(ctx_) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
        pointer_away();
    }

    // One whole frame: NewFrame, the body, Render.
    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

    void pointer(ImVec2 pos, bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
    }
    void pointer_away() {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        io.MouseDown[0] = false;
    }

    // A plain window at a fixed place, without padding or decoration.
    static void fixed_window(const char* name, ImVec2 pos, ImVec2 size, const std::function<void()>& body) {
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        body();
        ImGui::End();
    }

    // Whether a window of this name was begun in the last frame.
    static bool window_active(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->Active;
    }

private:
    toolkit::Context ctx_ = toolkit::Context::create();
    toolkit::ScopedContext scope_;
};

inline ImTextureID fake_texture(std::intptr_t n) { return reinterpret_cast<ImTextureID>(n); }

}  // namespace widgets_test
