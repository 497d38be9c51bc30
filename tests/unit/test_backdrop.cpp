// The central panel's fill as the toolkit reports it to renderers that lay it
// into a cached image: only the panel's own plain background, only in frames
// that show it, and always the first thing the GUI draws.
#include <gtest/gtest.h>

#include "toolkit/panels.hpp"
#include "widgets_harness.hpp"

using widgets_test::HeadlessGui;

namespace {

TEST(Backdrop, IsTheCentralPanelsFillInFramesThatShowIt) {
    HeadlessGui gui(ImVec2(640, 400));
    toolkit::Backdrop seen;
    gui.frame([&] {
        toolkit::central_panel([] { ImGui::TextUnformatted("inside"); });
        seen = toolkit::frame_backdrop();
    });
    ASSERT_NE(seen.draw_list, nullptr);
    EXPECT_EQ(seen.min.x, 0.0f);
    EXPECT_EQ(seen.min.y, 0.0f);
    EXPECT_EQ(seen.max.x, 640.0f);
    EXPECT_EQ(seen.max.y, 400.0f);
    EXPECT_EQ(seen.fill, ImGui::GetColorU32(ImGuiCol_WindowBg));
    // Still the frame's after Render, for the renderer.
    EXPECT_EQ(toolkit::frame_backdrop().draw_list, seen.draw_list);

    gui.frame([] {
        ImGui::Begin("alone");
        ImGui::End();
    });
    EXPECT_EQ(toolkit::frame_backdrop().draw_list, nullptr);
}

TEST(Backdrop, NoneForAFillThatIsNotThere) {
    HeadlessGui gui(ImVec2(640, 400));
    toolkit::Frame clear = toolkit::central_panel_frame();
    clear.fill = IM_COL32(0, 0, 0, 0);  // ImGui draws no background at all
    gui.frame([&] { toolkit::central_panel([] {}, clear); });
    EXPECT_EQ(toolkit::frame_backdrop().draw_list, nullptr);
    toolkit::Frame rounded = toolkit::central_panel_frame();
    rounded.rounding = 6.0f;  // not a plain rectangle
    gui.frame([&] { toolkit::central_panel([] {}, rounded); });
    EXPECT_EQ(toolkit::frame_backdrop().draw_list, nullptr);
}

TEST(Backdrop, StaysFirstWhenASidePanelAppearsLater) {
    // The login mode's top strip appears after the start mode's central
    // panel: the panel stays behind it, so its fill is still drawn first.
    HeadlessGui gui(ImVec2(640, 400));
    gui.frame([] { toolkit::central_panel([] {}); });
    for (int frame = 0; frame < 2; ++frame) {
        gui.frame([] {
            toolkit::top_panel("strip", [] { ImGui::Button("Back"); });
            toolkit::central_panel([] {
                ImGui::Begin("dialog");
                ImGui::End();
            });
        });
        const ImDrawData* dd = ImGui::GetDrawData();
        const toolkit::Backdrop b = toolkit::frame_backdrop();
        ASSERT_NE(b.draw_list, nullptr);
        ASSERT_GT(dd->CmdListsCount, 0);
        const ImDrawList* first = nullptr;
        for (int n = 0; n < dd->CmdListsCount && !first; ++n)
            if (dd->CmdLists[n]->IdxBuffer.Size > 0) first = dd->CmdLists[n];
        EXPECT_EQ(first, b.draw_list) << "frame " << frame;
        EXPECT_GT(b.min.y, 0.0f);  // below the strip
    }
}

}  // namespace
