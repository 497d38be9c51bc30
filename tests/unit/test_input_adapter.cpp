// The input adapter's "consumed" answers and its per-frame display set-up, in
// a headless ImGui context (no SDL window behind it).
#include <gtest/gtest.h>

#include <imgui.h>

#include "toolkit/context.hpp"
#include "toolkit/input.hpp"

namespace {

class FakeWindow final : public toolkit::MainWindow {
public:
    FakeWindow(std::uint32_t w, std::uint32_t h, double scale) : w_(w), h_(h), scale_(scale) {}
    [[nodiscard]] std::uint32_t inner_width() const override { return w_; }
    [[nodiscard]] std::uint32_t inner_height() const override { return h_; }
    [[nodiscard]] double scale_factor() const override { return scale_; }
    [[nodiscard]] SDL_Window* sdl_window() const override { return nullptr; }

private:
    std::uint32_t w_, h_;
    double scale_;
};

SDL_Event of_type(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event window_event(Uint8 kind) {
    SDL_Event e = of_type(SDL_WINDOWEVENT);
    e.window.event = kind;
    return e;
}

class InputAdapterTest : public ::testing::Test {
protected:
    void frame_with_pointer_at(ImVec2 pos) {
        toolkit::ScopedContext scope(context);
        adapter.take_input(window);
        ImGui::GetIO().MousePos = pos;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(100, 100));
        ImGui::Begin("Panel");
        ImGui::Text("hello");
        ImGui::End();
        ImGui::Render();
    }

    toolkit::Context context = toolkit::Context::create();
    toolkit::SdlInputAdapter adapter{context, nullptr, 1.0f, std::nullopt};
    FakeWindow window{800, 600, 2.0};
};

TEST_F(InputAdapterTest, TakeInputSetsTheDisplayInPointsFromPhysicalPixels) {
    toolkit::ScopedContext scope(context);
    adapter.take_input(window);
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_FLOAT_EQ(io.DisplaySize.x, 400.0f);
    EXPECT_FLOAT_EQ(io.DisplaySize.y, 300.0f);
    EXPECT_FLOAT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    EXPECT_TRUE(io.Fonts->IsBuilt()) << "NewFrame needs the atlas built";
}

TEST_F(InputAdapterTest, PointerEventsAreConsumedOnlyOverTheGui) {
    frame_with_pointer_at(ImVec2(50, 50));
    frame_with_pointer_at(ImVec2(50, 50));
    for (Uint32 t : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL})
        EXPECT_TRUE(adapter.on_event(of_type(t))) << "type " << t;
    // Window events are never the GUI's, wherever the pointer is.
    for (Uint8 k : {SDL_WINDOWEVENT_ENTER, SDL_WINDOWEVENT_LEAVE, SDL_WINDOWEVENT_FOCUS_GAINED,
                    SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_RESIZED})
        EXPECT_FALSE(adapter.on_event(window_event(k))) << "window event " << int(k);
    // No text field is active: keys are not the GUI's.
    EXPECT_FALSE(adapter.on_event(of_type(SDL_KEYDOWN)));

    frame_with_pointer_at(ImVec2(300, 250));
    frame_with_pointer_at(ImVec2(300, 250));
    EXPECT_FALSE(adapter.on_event(of_type(SDL_MOUSEMOTION)));
    EXPECT_FALSE(adapter.on_event(of_type(SDL_MOUSEBUTTONDOWN)));
}

TEST_F(InputAdapterTest, KeysAndTextAreConsumedWhileATextFieldIsActive) {
    static char buffer[32] = "";
    {
        toolkit::ScopedContext scope(context);
        for (int i = 0; i < 4; ++i) {
            adapter.take_input(window);
            ImGui::NewFrame();
            ImGui::Begin("Form");
            if (i == 0) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("name", buffer, sizeof buffer);
            ImGui::End();
            ImGui::Render();
        }
    }
    EXPECT_TRUE(adapter.on_event(of_type(SDL_KEYDOWN)));
    EXPECT_TRUE(adapter.on_event(of_type(SDL_TEXTINPUT)));
    EXPECT_FALSE(adapter.on_event(window_event(SDL_WINDOWEVENT_FOCUS_GAINED)));
}

}  // namespace
