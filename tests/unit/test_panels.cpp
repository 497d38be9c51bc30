/*
 * Checks the screen layout made by edge panels and a central panel, along with pointer-over-GUI
 * detection and colour conversion, in a headless Dear ImGui context. Within a frame, top and
 * bottom panels each cut a strip from a shared free rectangle, and the central panel takes what
 * remains. The tests record that rectangle between the calls and compare it with the resulting
 * windows, which they look up by derived name. Window sizes and hover answers build on earlier
 * frames, so many tests run several frames before checking anything.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolkit/ids.hpp"
#include "toolkit/panels.hpp"
#include "widgets_harness.hpp"

using widgets_test::HeadlessGui;
using widgets_test::same;

namespace {

// Rebuilds the window name from the panel's id text with an empty title, as the lookup goes by
// name. The result is null until a panel with that id has been drawn in the current context, so
// most tests assert it before use.
ImGuiWindow* panel_window(std::string_view id) {
    return ImGui::FindWindowByName(toolkit::window_name("", toolkit::id_from_text(id)).c_str());
}
ImGuiWindow* central_window() { return panel_window("central_panel"); }

// Snapshots of the free rectangle, taken before and after each panel of one frame.
struct Layout {
    ImRect before;
    ImRect after_top;
    ImRect after_bottom;
    ImRect after_central;
    bool over_gui = false;
    // The style's window padding as code inside the top panel sees it, to show whether the panel's
    // own padding leaks into its contents.
    ImVec2 padding_inside;
};

Layout draw_panels(HeadlessGui& gui, bool with_central) {
    Layout out;
    gui.frame([&] {
        // Asked before anything is drawn in this frame, so the answer can only rest on windows
        // from earlier frames. That is why tests draw the panels beforehand.
        out.over_gui = toolkit::pointer_over_gui();
        out.before = toolkit::free_rect();
        toolkit::top_panel("top", [&] {
            ImGui::TextUnformatted("menu");
            out.padding_inside = ImGui::GetStyle().WindowPadding;
        });
        out.after_top = toolkit::free_rect();
        toolkit::bottom_panel("bottom", [] { ImGui::Button("pad", ImVec2(64, 64)); });
        out.after_bottom = toolkit::free_rect();
        // Without the central panel the middle of the screen holds no window, which the pointer
        // test needs.
        if (with_central) toolkit::central_panel([] { ImGui::TextUnformatted("middle"); });
        out.after_central = toolkit::free_rect();
    });
    return out;
}

}  // namespace

TEST(Panels, SidePanelsTakeStripsAndCentralFillsTheRest) {
    HeadlessGui gui(ImVec2(800, 600));
    Layout l;
    for (int i = 0; i < 3; ++i) l = draw_panels(gui, true);  // auto-fitting settles after the first frame

    EXPECT_TRUE(same(l.before.Min, ImVec2(0, 0)));
    EXPECT_TRUE(same(l.before.Max, ImVec2(800, 600)));

    const ImGuiWindow* top = panel_window("top");
    const ImGuiWindow* bottom = panel_window("bottom");
    const ImGuiWindow* central = central_window();
    ASSERT_TRUE(top && bottom && central);

    // Top: full width from the top edge, as high as its one line of text (at least 20).
    EXPECT_TRUE(same(top->Pos, ImVec2(0, 0)));
    EXPECT_FLOAT_EQ(top->Size.x, 800.0f);
    EXPECT_GE(top->Size.y, 20.0f);
    EXPECT_LT(top->Size.y, 40.0f);
    // The free rectangle begins where the top panel ends; the bottom panel later moves only the
    // lower edge.
    EXPECT_FLOAT_EQ(l.after_top.Min.y, top->Size.y);
    EXPECT_FLOAT_EQ(l.after_top.Max.y, 600.0f);

    // Bottom: full width along the bottom edge, fitted to the 64-point button.
    EXPECT_FLOAT_EQ(bottom->Pos.x, 0.0f);
    EXPECT_FLOAT_EQ(bottom->Pos.y + bottom->Size.y, 600.0f);
    EXPECT_FLOAT_EQ(bottom->Size.x, 800.0f);
    EXPECT_GE(bottom->Size.y, 64.0f);
    EXPECT_LT(bottom->Size.y, 90.0f);
    EXPECT_FLOAT_EQ(l.after_bottom.Min.y, top->Size.y);
    EXPECT_FLOAT_EQ(l.after_bottom.Max.y, 600.0f - bottom->Size.y);
    EXPECT_FLOAT_EQ(l.after_bottom.GetWidth(), 800.0f);

    // Central: exactly what is left, and then nothing is free.
    EXPECT_TRUE(same(central->Pos, l.after_bottom.Min));
    EXPECT_TRUE(same(central->Size, l.after_bottom.GetSize()));
    // The central panel leaves the free rectangle as it was: the values after it equal those after
    // the bottom panel. The rectangle therefore does not tell whether the middle has already been
    // filled.
    EXPECT_TRUE(same(l.after_central.Min, l.after_bottom.Min));
    EXPECT_TRUE(same(l.after_central.Max, l.after_bottom.Max));

    // The frame's look stays with the panel: contents see the ordinary style.
    EXPECT_TRUE(same(l.padding_inside, ImGui::GetStyle().WindowPadding));
    // The panel window itself keeps its frame's padding of 8 by 2, while the style that its
    // contents read is unchanged.
    EXPECT_TRUE(same(top->WindowPadding, ImVec2(8.0f, 2.0f)));

    // Panels have no decoration of their own.
    EXPECT_TRUE(top->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_TRUE(top->Flags & ImGuiWindowFlags_NoResize);
    // Without this flag Dear ImGui would raise the central panel above other windows on a click;
    // the next test checks the effect.
    EXPECT_TRUE(central->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus);
}

// The floating window covers 100 to 300 on both axes, so the click at (500, 500) lands on the
// central panel. Hover, press and release each get their own frame, so that the click is fully
// processed before the order is read.
TEST(Panels, CentralPanelStaysBehindWindowsWhenClicked) {
    HeadlessGui gui;
    const auto frame = [&] {
        gui.frame([] {
            toolkit::central_panel([] {});
            HeadlessGui::fixed_window("float", ImVec2(100, 100), ImVec2(200, 200), [] {});
        });
    };
    frame();
    frame();
    gui.pointer(ImVec2(500, 500), false);
    frame();
    gui.pointer(ImVec2(500, 500), true);
    frame();
    gui.pointer(ImVec2(500, 500), false);
    frame();
    // Display order: later in g.Windows is drawn on top.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // -1 means not found, so a missing window fails the assertions below and does not pass as the
    // lowest position.
    int central_at = -1;
    int float_at = -1;
    for (int i = 0; i < g.Windows.Size; ++i) {
        if (g.Windows[i] == central_window()) central_at = i;
        if (g.Windows[i] == ImGui::FindWindowByName("float")) float_at = i;
    }
    ASSERT_GE(central_at, 0);
    ASSERT_GE(float_at, 0);
    EXPECT_LT(central_at, float_at);
}

TEST(Panels, FreeRectStartsAfreshEachFrame) {
    HeadlessGui gui;
    draw_panels(gui, true);
    ImRect seen;
    // Draws no panel at all: the strips taken in the previous frame must be gone, leaving the full
    // 800 by 600 display.
    gui.frame([&] { seen = toolkit::free_rect(); });
    EXPECT_TRUE(same(seen.Min, ImVec2(0, 0)));
    EXPECT_TRUE(same(seen.Max, ImVec2(800, 600)));
}

TEST(Panels, PointerOverGuiFollowsPanelsAndWindows) {
    HeadlessGui gui;
    draw_panels(gui, false);
    draw_panels(gui, false);

    // The top panel is at least 20 points high, so y = 5 is on it. The bottom panel is at least 64
    // high and reaches down to 600, so y = 595 is on that one.
    gui.pointer(ImVec2(400, 5));  // on the top panel
    EXPECT_TRUE(draw_panels(gui, false).over_gui);
    gui.pointer(ImVec2(400, 595));  // on the bottom panel
    EXPECT_TRUE(draw_panels(gui, false).over_gui);
    gui.pointer(ImVec2(400, 300));  // the free middle, nothing there
    EXPECT_FALSE(draw_panels(gui, false).over_gui);
    gui.pointer_away();
    EXPECT_FALSE(draw_panels(gui, false).over_gui);

    // A plain window in the middle counts too.
    const auto with_window = [&] {
        bool over = false;
        gui.frame([&] {
            // Read before the window is submitted, as in draw_panels, so a window counts from the
            // frame after it is first drawn.
            over = toolkit::pointer_over_gui();
            HeadlessGui::fixed_window("float", ImVec2(300, 200), ImVec2(200, 200), [] {});
        });
        return over;
    };
    gui.pointer(ImVec2(400, 300));
    // This first call only creates the window and its answer is dropped. The window spans x 300 to
    // 500 and y 200 to 400, so (400, 300) is its middle, while x = 700 below is clear of it.
    with_window();
    EXPECT_TRUE(with_window());
    gui.pointer(ImVec2(700, 300));
    EXPECT_FALSE(with_window());

    // And so does an open popup menu.
    const auto with_popup = [&](bool open) {
        bool over = false;
        gui.frame([&] {
            over = toolkit::pointer_over_gui();
            HeadlessGui::fixed_window("host", ImVec2(0, 0), ImVec2(50, 50), [&] {
                // Opening is needed once; the popup then stays open over later frames until
                // something closes it. OpenPopup and BeginPopup must run in the same window,
                // because the popup's id depends on the id stack.
                if (open) ImGui::OpenPopup("menu");
                // Fixes the popup's corner at (600, 400), so that the pointer at (610, 405) falls
                // just inside it.
                ImGui::SetNextWindowPos(ImVec2(600, 400));
                if (ImGui::BeginPopup("menu")) {
                    ImGui::TextUnformatted("entry");
                    ImGui::EndPopup();
                }
            });
        });
        return over;
    };
    gui.pointer(ImVec2(610, 405));
    // The first call opens the popup and the second gives it another frame to take its size; only
    // the third answer is checked.
    with_popup(true);
    with_popup(false);
    EXPECT_TRUE(with_popup(false));
}

// Each colour channel is multiplied by 255 / alpha and rounded: 6 * 255 / 48 = 31.875 gives 32,
// and 64 * 255 / 128 = 127.5 gives 128. Alpha 0 would mean dividing by zero, and the expected
// result there is all zeros, even for a non-zero red.
TEST(Panels, PremultipliedColoursBecomeStraightAlpha) {
    EXPECT_EQ(toolkit::premultiplied(6, 6, 6, 48), IM_COL32(32, 32, 32, 48));
    EXPECT_EQ(toolkit::premultiplied(255, 0, 0, 255), IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(toolkit::premultiplied(0, 0, 0, 0), IM_COL32(0, 0, 0, 0));
    EXPECT_EQ(toolkit::premultiplied(10, 0, 0, 0), IM_COL32(0, 0, 0, 0));
    EXPECT_EQ(toolkit::premultiplied(128, 64, 0, 128), IM_COL32(255, 128, 0, 128));
}

TEST(Panels, BottomPanelDrawsItsFrameFill) {
    HeadlessGui gui;
    toolkit::Frame frame;
    // Margins, rounding, shadow and stroke are all switched off, so the fill is a plain rectangle
    // whose size and corners can be checked exactly.
    frame.inner_margin = ImVec2(0, 0);
    frame.outer_margin = ImVec2(0, 0);
    frame.rounding = 0.0f;
    frame.shadow = 0.0f;
    frame.stroke_width = 0.0f;
    frame.stroke_color = 0;
    frame.fill = toolkit::premultiplied(6, 6, 6, 48);
    // The first frame measures the contents, and the second has the fitted height.
    for (int i = 0; i < 2; ++i) {
        gui.frame([&] {
            toolkit::bottom_panel(
                "bottom_panel", [] { ImGui::Dummy(ImVec2(128, 64)); }, frame);
        });
    }
    const ImGuiWindow* w = panel_window("bottom_panel");
    ASSERT_TRUE(w);
    // Fitted exactly to the contents: no margins.
    EXPECT_FLOAT_EQ(w->Size.y, 64.0f);
    // The background is the first shape of the panel's draw list.
    const ImDrawList* dl = w->DrawList;
    ASSERT_GE(dl->VtxBuffer.Size, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dl->VtxBuffer[i].col, IM_COL32(32, 32, 32, 48));
    // Vertices 0 and 2 are opposite corners of the fill, top left and bottom right, so their y
    // values give the panel's top at 536 and its bottom at 600.
    EXPECT_EQ(dl->VtxBuffer[0].pos.y, 600.0f - 64.0f);
    EXPECT_EQ(dl->VtxBuffer[2].pos.y, 600.0f);

    // The separator runs along the top edge, the one facing the free area.
    const ImU32 separator = ImGui::GetColorU32(ImGuiCol_Separator);
    bool separator_on_top_edge = false;
    for (const ImDrawVert& v : dl->VtxBuffer) {
        // Accepts a vertex in the separator colour between y 535 and 537.5, a narrow band around
        // the edge at 536 that leaves room for the line's thickness.
        if (v.col == separator && v.pos.y >= 600.0f - 64.0f - 1.0f && v.pos.y <= 600.0f - 64.0f + 1.5f) {
            separator_on_top_edge = true;
        }
    }
    EXPECT_TRUE(separator_on_top_edge);
}

TEST(Panels, EmptySidePanelIsTwentyPointsHigh) {
    HeadlessGui gui;
    for (int i = 0; i < 2; ++i) gui.frame([] { toolkit::top_panel("empty", [] {}); });
    const ImGuiWindow* w = panel_window("empty");
    ASSERT_TRUE(w);
    // With no contents to fit, the minimum height of 20 decides.
    EXPECT_FLOAT_EQ(w->Size.y, 20.0f);
}

TEST(Panels, TopPanelCanHoldAMenuBar) {
    HeadlessGui gui;
    bool opened = false;
    const auto frame = [&] {
        // Cleared before every frame, so the final value tells whether the menu was open in the
        // last frame and not just at some earlier time.
        opened = false;
        gui.frame([&] {
            // The frame argument is left empty in order to reach the window flags. Without the
            // menu bar flag BeginMenuBar returns false and the menu is never submitted.
            toolkit::top_panel(
                "menu_bar",
                [&] {
                    if (ImGui::BeginMenuBar()) {
                        if (ImGui::BeginMenu("Avatar")) {
                            opened = true;
                            ImGui::MenuItem("Quit");
                            ImGui::EndMenu();
                        }
                        ImGui::EndMenuBar();
                    }
                },
                std::nullopt, ImGuiWindowFlags_MenuBar);
        });
    };
    frame();
    frame();
    const ImGuiWindow* w = panel_window("menu_bar");
    ASSERT_TRUE(w);
    EXPECT_GE(w->Size.y, w->MenuBarHeight());
    // A point 20 points in from the left and halfway down the bar, which falls on the menu's
    // title.
    const ImVec2 title(w->Pos.x + 20, w->Pos.y + w->MenuBarHeight() / 2);
    // Hover, press and release in separate frames make one click; the menu must still be open in
    // the frame of the release.
    gui.pointer(title, false);
    frame();
    gui.pointer(title, true);
    frame();
    gui.pointer(title, false);
    frame();
    EXPECT_TRUE(opened);
}
