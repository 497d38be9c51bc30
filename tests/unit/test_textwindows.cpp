/*
 * Drives text windows and the message window through a headless GUI and checks the ImGui windows
 * that result: layout, scrolling, closing and placement. Both fixtures own a Gui and install a
 * menu group; a test then adds windows or messages to gui.state, runs some frames and reads
 * positions, scroll values and draw lists from ImGui's internal window records. Frames have to run
 * between a change and its check, because ImGui sizes and scrolls from what earlier frames
 * measured. Mouse input is set by hand between frames, so a click is a press, a frame, a release
 * and another frame.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "headless.hpp"
#include "tessary/guistate.hpp"

using headless::Gui;
using tessary::CommonState;
using tessary::guistate::TextWindow;

namespace {

class TextWindows : public ::testing::Test {
protected:
    // Although gui is declared at the end of the class, it is already built here: members are
    // initialised before the constructor's body runs.
    TextWindows() { gui.state->set_menu_group(headless::windows_menu()); }

    // An empty dismiss asks for a window without a dismiss button. The returned pointer keeps the
    // object alive after the state has dropped it, so that tests can still read retain() and
    // is_open. The check is an EXPECT because ASSERT macros need a function that returns void.
    std::shared_ptr<TextWindow> add(std::vector<std::string> lines, std::optional<std::string> dismiss) {
        auto w = std::make_shared<TextWindow>(gui.state->get_unique_id(), "Notice", std::move(lines), dismiss);
        EXPECT_TRUE(gui.state->add_window(w));
        return w;
    }
    ImGuiWindow* imgui_window(const TextWindow& w) const { return gui.find_window(w.title, w.id); }

    // Probes points until ImGui reports the item hovered; one frame a probe.
    std::optional<ImVec2> find_item(ImGuiID id, ImVec2 from, ImVec2 to, ImVec2 step) {
        // Scans row by row with both ends included, so both steps must be above zero even where
        // from and to agree. On a hit the pointer stays on the item, and callers press there
        // without moving it again.
        for (float y = from.y; y <= to.y; y += step.y) {
            for (float x = from.x; x <= to.x; x += step.x) {
                gui.move_to(ImVec2(x, y));
                gui.frame();
                if (gui.imgui().HoveredId == id) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }
    // The dismiss button, searched on the window's vertical centre line (it is centred).
    std::optional<ImVec2> find_dismiss(ImGuiWindow* win, const std::string& label) {
        // ImGui restarts the id's hash at "###", so the id comes from "###dismiss" whatever the
        // label says. GetIDNoKeepAlive computes it without marking the item as alive.
        const ImGuiID id = win->GetIDNoKeepAlive((label + "###dismiss").c_str());
        const float cx = win->Pos.x + win->Size.x * 0.5f;
        // Both x limits are the centre, so each row gets one probe. A window 60 points tall takes
        // at most 31 frames, at offsets 0, 2 and so on up to 60.
        return find_item(id, ImVec2(cx, win->Pos.y), ImVec2(cx, win->Pos.y + win->Size.y), ImVec2(1, 2));
    }
    std::optional<ImVec2> find_close_box(ImGuiWindow* win) {
        // "#CLOSE" is the id text that ImGui itself uses for the close button in a title bar.
        const ImGuiID id = win->GetIDNoKeepAlive("#CLOSE");
        const float y = win->Pos.y + win->TitleBarHeight() * 0.5f;
        // Only the last 40 points of the title bar are searched, at half its height: at most 21
        // probes, 2 points apart.
        return find_item(id, ImVec2(win->Pos.x + win->Size.x - 40, y), ImVec2(win->Pos.x + win->Size.x, y),
                         ImVec2(2, 1));
    }

    Gui gui;
};

}  // namespace

TEST_F(TextWindows, OneLineIsCentredWithoutAScrollArea) {
    auto w = add({"Only line"}, "OK");
    // ImGui sizes a new window from the content measured in an earlier frame, so its geometry
    // settles only after a few frames.
    gui.frames(3);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->Active);
    // A scroll area would be a child window, so having no children shows that the line is drawn
    // directly in the window.
    EXPECT_TRUE(gui.children_of(win).empty());
    EXPECT_FALSE(win->HasCloseButton);
    EXPECT_TRUE(find_dismiss(win, "OK").has_value());
}

TEST_F(TextWindows, OneLongLineWraps) {
    // With only two spaces among 605 characters, wrapping has to cope with words of 300 letters
    // and not just break between short ones.
    auto w = add({std::string(300, 'w') + " " + std::string(300, 'x') + " end"}, "OK");
    gui.frames(3);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    EXPECT_LT(win->Size.x, 800.0f);
    EXPECT_GT(win->ContentSize.y, 3 * 16.0f);  // several rows of text and the button
}

TEST_F(TextWindows, TwoLinesAndNoLineUseAScrollArea) {
    auto two = add({"first", "second"}, "OK");
    // An empty list takes the scroll area too; the centred layout without a child is for exactly
    // one line.
    auto none = add({}, "OK");
    gui.frames(3);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    for (const auto& [w, rows] : {std::pair{two, 2}, std::pair{none, 0}}) {
        ImGuiWindow* win = imgui_window(*w);
        ASSERT_NE(win, nullptr);
        auto children = gui.children_of(win);
        ASSERT_EQ(children.size(), 1u) << rows;
        // Rows are 16 points tall with a gap between neighbours: with a spacing of 4, two rows
        // give 2 * 16 + 4 = 36. No rows are handled apart, since the formula would give minus one
        // gap.
        EXPECT_FLOAT_EQ(children[0]->ContentSize.y, rows ? rows * 16.0f + (rows - 1) * spacing : 0.0f);
        EXPECT_TRUE(find_dismiss(win, "OK").has_value()) << rows;
    }
}

TEST_F(TextWindows, LongRowsDoNotWrapButScroll) {
    const std::string long_line(400, 'm');
    auto w = add({"short", long_line}, "OK");
    gui.frames(3);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    auto children = gui.children_of(win);
    ASSERT_EQ(children.size(), 1u);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(children[0]->ContentSize.y, 2 * 16.0f + spacing);  // still two rows
    // The content being wider than the area shows that the 400 letters stayed on one row, to be
    // reached by the horizontal scroll bar.
    EXPECT_GT(children[0]->ContentSize.x, children[0]->Size.x);
    EXPECT_TRUE(children[0]->ScrollbarX);
}

TEST_F(TextWindows, DismissButtonClosesInTheSameFrame) {
    auto w = add({"Only line"}, "OK");
    gui.frames(3);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    auto at = find_dismiss(win, "OK");
    ASSERT_TRUE(at.has_value());
    // find_dismiss left the pointer on the button, so only the mouse button has to change. The
    // press alone must not close the window.
    gui.input->mouse_down[0] = true;
    gui.frame();
    EXPECT_TRUE(w->retain());
    EXPECT_EQ(gui.state->temporary_windows.size(), 1u);
    gui.input->mouse_down[0] = false;
    gui.frame();  // the release clicks the button
    EXPECT_FALSE(w->retain());
    EXPECT_TRUE(gui.state->temporary_windows.empty());
    EXPECT_TRUE(win->Active);  // it was drawn in that frame
    // ImGui keeps its record of a window that is no longer drawn, so win can still be read and
    // only Active falls.
    gui.frame();
    EXPECT_FALSE(win->Active);  // and not in the next
}

TEST_F(TextWindows, WithoutDismissButtonTheCloseBoxCloses) {
    auto w = add({"first", "second"}, std::nullopt);
    gui.frames(3);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->HasCloseButton);
    // The search covers the window's whole height and finds nothing, so the close box is the way
    // out here. It also leaves the pointer at the bottom edge; find_close_box moves it back up.
    EXPECT_FALSE(find_dismiss(win, "OK").has_value());
    auto at = find_close_box(win);
    ASSERT_TRUE(at.has_value());
    gui.input->mouse_down[0] = true;
    gui.frame();
    gui.input->mouse_down[0] = false;
    gui.frame();
    // The flag and the state's list both change in the frame of the release, as with the dismiss
    // button.
    EXPECT_FALSE(w->is_open);
    EXPECT_TRUE(gui.state->temporary_windows.empty());
    gui.frame();
    EXPECT_FALSE(win->Active);
}

TEST_F(TextWindows, ClosedWindowDrawsNothing) {
    TextWindow w(toolkit::id_from_text("closed"), "Closed", {"x"}, std::nullopt);
    w.is_open = false;
    // This menu replaces the fixture's and draws w directly, without adding it to the state. It
    // holds w by reference, so frames may run only while this test body does.
    gui.state->set_menu_group(std::make_shared<headless::TestMenu>([&w](CommonState& s) { w.draw(s.context, s); }));
    gui.frames(2);
    // Finding no record at all is stronger than finding an inactive one: the window was never
    // begun.
    EXPECT_EQ(gui.find_window("Closed", w.id), nullptr);
}

// ---------------------------------------------------------------------------
// The message window

namespace {

class MessageWindowTest : public ::testing::Test {
protected:
    MessageWindowTest() {
        gui.state->set_menu_group(
            std::make_shared<headless::TestMenu>([](CommonState& s) { s.message_window.draw(s.context, s.params); }));
    }
    // Finds the message window's scroll area. The result is null when the window is absent or has
    // any number of children but one, so a null check on it covers both.
    ImGuiWindow* rows() const {
        ImGuiWindow* win = gui.find_window(gui.state->message_window.title, gui.state->message_window.id);
        if (!win) return nullptr;
        auto children = gui.children_of(win);
        return children.size() == 1 ? children[0] : nullptr;
    }
    Gui gui;
};

}  // namespace

TEST_F(MessageWindowTest, LaysOutOnlyTheRowsInView) {
    // Counting from 100000 keeps every text the same length up to the last of the 10000 lines, so
    // vertex counts of the two stages can be compared.
    for (int i = 0; i < 10; ++i) gui.state->add_msg("line " + std::to_string(100000 + i));
    gui.frames(3);
    ASSERT_NE(rows(), nullptr);
    const int few_vertices = rows()->DrawList->VtxBuffer.Size;

    for (int i = 10; i < 10000; ++i) gui.state->add_msg("line " + std::to_string(100000 + i));
    gui.frames(3);
    ImGuiWindow* child = rows();
    ASSERT_NE(child, nullptr);
    const float step = 16.0f + ImGui::GetStyle().ItemSpacing.y;
    // The height must count all rows although few are laid out, or the scroll bar would be wrong.
    // The last row has no gap after it: with a spacing of 4, 10000 * 20 - 4 = 199996.
    EXPECT_FLOAT_EQ(child->ContentSize.y, 10000 * step - ImGui::GetStyle().ItemSpacing.y);
    // Only the rows in view (some 12 in a 240-point window) are laid out.
    const std::size_t in_view = static_cast<std::size_t>(child->Size.y / step) + 1;
    // The margins allow for rows cut off at the edges and a few extra ones. An area of 240 points
    // with a step of 20 gives in_view = 13, so 12 to 17 rows pass.
    EXPECT_GE(gui.state->message_window.rows_laid_out(), in_view - 1);
    EXPECT_LE(gui.state->message_window.rows_laid_out(), in_view + 4);
    // A glyph takes four vertices, so ten rows of ten visible characters need about 400. The limit
    // grows with that baseline and not with the number of messages; the next check rules out an
    // area that drew nothing.
    EXPECT_LT(child->DrawList->VtxBuffer.Size, few_vertices * 4 + 4000);
    EXPECT_GT(child->DrawList->VtxBuffer.Size, 0);
}

TEST_F(MessageWindowTest, SticksToTheBottomWhileScrolledToTheEnd) {
    for (int i = 0; i < 500; ++i) gui.state->add_msg("line " + std::to_string(i));
    gui.frames(3);
    ImGuiWindow* child = rows();
    ASSERT_NE(child, nullptr);
    // Without this the next check could pass with both values at zero, when nothing needs
    // scrolling.
    ASSERT_GT(child->ScrollMax.y, 0.0f);
    EXPECT_EQ(child->Scroll.y, child->ScrollMax.y);

    const float before = child->ScrollMax.y;
    gui.state->add_msg("newest");
    // The first frame lays out the new row; ImGui takes it into the content size, and so into
    // ScrollMax, when the next one begins.
    gui.frames(2);
    EXPECT_GT(child->ScrollMax.y, before);
    EXPECT_EQ(child->Scroll.y, child->ScrollMax.y);  // the newest line stays in view

    // Scrolled away from the end, new lines do not move the view.
    ImGui::SetScrollY(child, 0.0f);
    gui.frames(2);
    EXPECT_EQ(child->Scroll.y, 0.0f);
    for (int i = 0; i < 20; ++i) gui.state->add_msg("more");
    gui.frames(2);
    EXPECT_EQ(child->Scroll.y, 0.0f);
    EXPECT_FALSE(gui.state->message_window.lines.empty());
}

TEST_F(MessageWindowTest, ScrollBarSitsAtTheWindowsEdgeNotBesideTheLines) {
    for (int i = 0; i < 200; ++i) gui.state->add_msg("short " + std::to_string(i));
    gui.frames(3);
    ImGuiWindow* win = gui.find_window(gui.state->message_window.title, gui.state->message_window.id);
    ImGuiWindow* child = rows();
    ASSERT_NE(win, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->ScrollbarY);
    // The lines are far narrower than the window; the area still spans it.
    const float inner_right = win->Pos.x + win->Size.x - win->WindowPadding.x;
    // A window at x = 100 that is 400 wide with a padding of 8 has its inner edge at 492. The
    // tolerance of one point allows for rounding.
    EXPECT_NEAR(child->Pos.x + child->Size.x, inner_right, 1.0f);
}

TEST_F(MessageWindowTest, HasNoCloseBox) {
    gui.frames(2);
    ImGuiWindow* win = gui.find_window(gui.state->message_window.title, gui.state->message_window.id);
    ASSERT_NE(win, nullptr);
    EXPECT_FALSE(win->HasCloseButton);
    EXPECT_NE(rows(), nullptr);  // an empty scroll area
}

namespace {

ImRect rect_of(const ImGuiWindow* w) { return ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)); }

// The comparisons are strict, so windows that only touch do not overlap: spans 0 to 100 and 100 to
// 200 share no area.
bool overlaps(const ImRect& a, const ImRect& b) {
    return a.Min.x < b.Max.x && b.Min.x < a.Max.x && a.Min.y < b.Max.y && b.Min.y < a.Max.y;
}

::testing::AssertionResult on_screen(const ImRect& r, ImVec2 display) {
    // Edges may lie exactly on the border of the display; a right edge at 1280 still passes on a
    // display 1280 wide.
    if (r.Min.x >= 0 && r.Min.y >= 0 && r.Max.x <= display.x && r.Max.y <= display.y)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << r.Min.x << ", " << r.Min.y << ")-(" << r.Max.x << ", " << r.Max.y
                                         << ") is not inside " << display.x << " x " << display.y;
}

}  // namespace

TEST_F(TextWindows, IdenticalErrorWindowsOpenBesideEachOther) {
    // ImGui merges windows of the same name, so two separate windows below also show that equal
    // titles and texts still get different names.
    gui.state->add_error_window("Trouble", {"The same message", "twice"});
    gui.state->add_error_window("Trouble", {"The same message", "twice"});
    gui.frames(2);
    // Not shown at the toolkit's default place before they are placed.
    for (ImGuiWindow* w : gui.imgui().Windows) {
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active) {
            EXPECT_TRUE(w->Hidden) << w->Name;
        }
    }
    gui.frames(3);
    std::vector<ImGuiWindow*> shown;
    for (ImGuiWindow* w : gui.imgui().Windows) {
        // Scroll areas are windows of their own to ImGui and are left out. Active drops records
        // that were not drawn in the last frame.
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active && !w->Hidden) shown.push_back(w);
    }
    ASSERT_EQ(shown.size(), 2u);
    const ImVec2 display(1280, 720);
    EXPECT_TRUE(on_screen(rect_of(shown[0]), display));
    EXPECT_TRUE(on_screen(rect_of(shown[1]), display));
    EXPECT_FALSE(overlaps(rect_of(shown[0]), rect_of(shown[1])));
}

TEST_F(TextWindows, ManyWindowsAllOpenFullyOnScreenAndNeverAtTheSamePlace) {
    for (int i = 0; i < 12; ++i) gui.state->add_error_window("Trouble", {"line one", "line two", "line three"});
    gui.frames(5);
    std::vector<ImVec2> places;
    for (ImGuiWindow* w : gui.imgui().Windows) {
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) || !w->Active) continue;
        EXPECT_TRUE(on_screen(rect_of(w), ImVec2(1280, 720))) << w->Name;
        // Windows may overlap here, as twelve need not fit side by side. Only an equal top left
        // corner, with both coordinates the same, is refused.
        for (ImVec2 p : places) EXPECT_FALSE(p.x == w->Pos.x && p.y == w->Pos.y) << w->Name;
        places.push_back(w->Pos);
    }
    EXPECT_EQ(places.size(), 12u);
}

TEST_F(TextWindows, AWindowTheUserMovedStaysThereWhenOthersOpen) {
    gui.state->add_error_window("First", {"a", "b"});
    gui.frames(4);
    ImGuiWindow* first = nullptr;
    for (ImGuiWindow* w : gui.imgui().Windows) {
        if (std::string_view(w->Name).starts_with("First")) first = w;
    }
    ASSERT_NE(first, nullptr);
    // Drag it by its title bar.
    const ImVec2 grab(first->Pos.x + 10, first->Pos.y + first->TitleBarHeight() * 0.5f);
    gui.move_to(grab);
    // This frame lets ImGui see the pointer over the window before the button goes down.
    gui.frame();
    gui.input->mouse_down[0] = true;
    gui.frame();
    for (int i = 1; i <= 10; ++i) {
        gui.move_to(ImVec2(grab.x + 30.0f * i, grab.y + 20.0f * i));
        gui.frame();
    }
    gui.input->mouse_down[0] = false;
    gui.frame();
    const ImVec2 moved = first->Pos;
    // Makes sure that the drag worked: the window began at grab.x - 10 and moves by 300, so about
    // grab.x + 290 is expected. An ignored drag would make the checks below meaningless.
    ASSERT_GT(moved.x, grab.x + 200);
    gui.state->add_error_window("Second", {"a", "b"});
    gui.frames(5);
    EXPECT_EQ(first->Pos.x, moved.x);
    EXPECT_EQ(first->Pos.y, moved.y);
}

TEST_F(TextWindows, ManyLinesSizeToTheFreeScreenAreaNotHalfOfIt) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i)
        lines.push_back("A line of the about box, long enough to be seen " + std::to_string(i));
    // The 101 rows need 1616 points even without gaps, over twice the height of the screen. This
    // long line pushes the width to its limit as well.
    lines.push_back(std::string(120, 'W'));
    auto w = add(lines, "OK");
    gui.frames(5);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    const ImRect r = rect_of(win);
    EXPECT_TRUE(on_screen(r, ImVec2(1280, 720)));
    EXPECT_GT(r.GetHeight(), 720 * 0.9f) << "as tall as the screen allows";
    EXPECT_GT(r.GetWidth(), 1280 * 0.9f) << "as wide as the screen allows";
}

TEST_F(TextWindows, AFewLinesAreShownWholeWithoutScrollBars) {
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back("Line " + std::to_string(i) + " of a text window that is fairly long");
    auto w = add(lines, "OK");
    gui.frames(5);
    ImGuiWindow* win = imgui_window(*w);
    ASSERT_NE(win, nullptr);
    const auto children = gui.children_of(win);
    ASSERT_EQ(children.size(), 1u);
    // Twenty rows take 320 points and 19 gaps, 396 in all with a spacing of 4, well below the 720
    // of the screen.
    EXPECT_FALSE(children[0]->ScrollbarY) << "20 lines fit the screen";
    EXPECT_FALSE(children[0]->ScrollbarX);
}
