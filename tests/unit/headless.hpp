// A headless Dear ImGui set-up for GUI tests: a fake main window, a fake input
// adapter fed from a shared queue, a fake texture uploader, and helpers that
// build a CommonState and run frames through CommonState::draw_all.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/fake_input.hpp"
#include "support/fake_textures.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/context.hpp"
#include "toolkit/input.hpp"
#include "toolkit/window.hpp"

namespace headless {

class FakeWindow final : public toolkit::MainWindow {
public:
    FakeWindow(std::uint32_t w = 1280, std::uint32_t h = 720, double s = 1.0) : width(w), height(h), scale(s) {}
    [[nodiscard]] std::uint32_t inner_width() const override { return width; }
    [[nodiscard]] std::uint32_t inner_height() const override { return height; }
    [[nodiscard]] double scale_factor() const override { return scale; }
    [[nodiscard]] SDL_Window* sdl_window() const override { return nullptr; }

    std::uint32_t width, height;
    double scale;
};

using support::FakeInput;
using support::FakeTextures;
using support::InputQueue;

// A new context that writes no settings file.
inline toolkit::Context make_context() {
    toolkit::Context ctx = toolkit::Context::create();
    toolkit::ScopedContext scope(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    return ctx;
}

// A GUI state over a fake window and input, plus both ends' test handles.
struct Gui {
    explicit Gui(tessary::GuiParams params = {}, tessary::guistate::Clock clock = {}, FakeWindow win = {})
        : window(win), input(std::make_shared<InputQueue>()) {
        auto [tx, rx] = tessary::unbounded_channel();
        sender = tx;
        state = std::make_unique<tessary::CommonState>(std::move(params), tessary::guistate::GuiAssets{},
                                                       std::make_unique<FakeInput>(input), make_context(), tx,
                                                       std::move(rx), std::move(clock));
    }

    tessary::guistate::FrameOutput frame() { return state->draw_all(window); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void move_to(ImVec2 pos) { input->mouse_pos = pos; }
    void leave() { input->mouse_pos.reset(); }
    // Press and release the primary button at pos, one frame each (after one hover frame).
    void click(ImVec2 pos) {
        move_to(pos);
        frame();
        input->mouse_down[0] = true;
        frame();
        input->mouse_down[0] = false;
        frame();
    }
    [[nodiscard]] ImGuiContext& imgui() const { return *state->context.raw(); }
    // The ImGui window of a title and an id, as window_name names it; null when never drawn.
    [[nodiscard]] ImGuiWindow* find_window(std::string_view title, toolkit::Id id) const {
        toolkit::ScopedContext scope(state->context);
        return ImGui::FindWindowByName(toolkit::window_name(title, id).c_str());
    }
    // The child windows (scroll areas) inside a window.
    [[nodiscard]] std::vector<ImGuiWindow*> children_of(const ImGuiWindow* parent) const {
        std::vector<ImGuiWindow*> out;
        for (ImGuiWindow* w : imgui().Windows) {
            if (w->ParentWindow == parent && (w->Flags & ImGuiWindowFlags_ChildWindow)) out.push_back(w);
        }
        return out;
    }

    FakeWindow window;
    std::shared_ptr<InputQueue> input;
    tessary::Sender sender;
    std::unique_ptr<tessary::CommonState> state;
};

// A menu group whose draw runs a test's function and answers `busy`.
class TestMenu final : public tessary::MenuGroup {
public:
    explicit TestMenu(std::function<void(tessary::CommonState&)> body = {}, bool busy = false,
                      std::string name = "test")
        : body_(std::move(body)), busy_(busy), name_(std::move(name)) {}
    bool draw(tessary::CommonState& state) override {
        ++draws;
        if (body_) body_(state);
        return busy_;
    }
    void pass_event(tessary::CommonState&, const tessary::BoxedEvent& event) override {
        if (on_event) on_event(event);
    }
    [[nodiscard]] std::string_view get_name() const override { return name_; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const TestMenu*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    int draws = 0;
    std::function<void(const tessary::BoxedEvent&)> on_event;

private:
    std::function<void(tessary::CommonState&)> body_;
    bool busy_;
    std::string name_;
};

// A group that draws the temporary windows, as the application's groups do.
inline std::shared_ptr<TestMenu> windows_menu(bool busy = false) {
    return std::make_shared<TestMenu>([](tessary::CommonState& s) { s.draw(s.context); }, busy);
}

}  // namespace headless
