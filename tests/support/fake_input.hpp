// An input adapter fed from a queue the test keeps after the adapter has
// moved into the GUI state.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include "toolkit/input.hpp"
#include "toolkit/window.hpp"

namespace support {

// What the next frames' input will be, and what the adapter was handed.
struct InputQueue {
    std::optional<ImVec2> mouse_pos;  // in points; absent: the pointer is outside the window
    bool mouse_down[5] = {false, false, false, false, false};
    float delta_time = 1.0f / 60.0f;
    bool consume = false;  // what on_event answers
    bool refused = false;  // what refused_text_input answers
    int frames_taken = 0;
    std::vector<SDL_Event> events;  // every event offered, in order
};

class FakeInput final : public toolkit::InputAdapter {
public:
    explicit FakeInput(std::shared_ptr<InputQueue> queue) : queue_(std::move(queue)) {}
    bool on_event(const SDL_Event& event) override {
        queue_->events.push_back(event);
        return queue_->consume;
    }
    void take_input(const toolkit::MainWindow& window) override {
        ImGuiIO& io = ImGui::GetIO();
        const float scale = static_cast<float>(window.scale_factor());
        io.DisplaySize =
            ImVec2(static_cast<float>(window.inner_width()) / scale, static_cast<float>(window.inner_height()) / scale);
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        io.DeltaTime = queue_->delta_time;
        io.MousePos = queue_->mouse_pos ? *queue_->mouse_pos : ImVec2(-FLT_MAX, -FLT_MAX);
        for (int i = 0; i < 5; ++i) io.MouseDown[i] = queue_->mouse_down[i];
        // What the GUI render routine does: (re)build the atlas after font changes.
        if (!io.Fonts->IsBuilt()) {
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
            io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
        }
        ++queue_->frames_taken;
    }
    [[nodiscard]] bool refused_text_input() const override { return queue_->refused; }

private:
    std::shared_ptr<InputQueue> queue_;
};

}  // namespace support
