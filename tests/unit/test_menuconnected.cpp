// The connected-mode menu group: awake and asleep views, its answer, the
// navigation pads' report lines and the menu entries under real clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tessary/guistate.hpp"
#include "toolkit/ids.hpp"
#include "unit/headless.hpp"
#include "velmont/libdialog/dialogs/dialogstats.hpp"
#include "velmont/libdialog/dialogs/menuconnected.hpp"
#include "velmont/libdialog/dialogs/menuhelp.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tessary::guistate::TextWindow;
using velmont::libdialog::dialogs::dialogstats::StatisticsWindow;
using velmont::libdialog::dialogs::menuconnected::MenuConnected;

// Turns a small number into a texture handle. No picture stands behind it, so such a handle can be
// told apart from others but shows nothing real.
ImTextureID texture(std::intptr_t n) { return reinterpret_cast<ImTextureID>(n); }

velmont::main::UiAppAssets pad_textures() {
    return velmont::main::UiAppAssets{texture(11), texture(12), texture(13), texture(14)};
}

// The monotonic clock that a test moves; a base so that it exists before the GUI state.
struct TestClock {
    // The time point sits behind a shared pointer because the clock given to the GUI state copies
    // the pointer, not the time. A write through now_ is therefore what the state reads on its
    // next look at the clock. It starts at the real time but from then on moves only when a test
    // moves it.
    std::shared_ptr<Clock::time_point> now_ = std::make_shared<Clock::time_point>(Clock::now());
};

// A GUI state with the connected menu group installed and a clock the test moves.
struct ConnectedGui : TestClock, headless::Gui {
    // Bases are built in the order of the base list, so TestClock has to stay ahead of
    // headless::Gui there: the lambda copies now_ while the Gui base is being constructed.
    ConnectedGui() : TestClock(), headless::Gui({}, [now = now_] { return *now; }) {
        menu = MenuConnected::new_link(pad_textures());
        // The fixture keeps its own link to the same group, so frame_answer can call draw on it
        // directly while ordinary frames reach it through the state.
        state->set_menu_group(menu);
    }

    // Only the clock moves here. A test has to run a frame afterwards before the new time can show
    // in what is drawn.
    void advance(std::chrono::milliseconds by) { *now_ += by; }

    // One frame through the group's own draw, answering what draw answered.
    bool frame_answer() {
        // ImGui works on whichever context is current, so the scope has to be in place before
        // NewFrame and last until Render is done.
        toolkit::ScopedContext scope(state->context);
        // Input goes in before NewFrame, because that call works out pointer position, clicks and
        // hovering for the frame it starts.
        state->platform->take_input(window);
        ImGui::NewFrame();
        const bool answer = menu->draw(*state);
        // Render also ends the frame; without it the next NewFrame would assert. The answer is
        // taken before it and returned after it.
        ImGui::Render();
        return answer;
    }

    // The panels have an empty title, so the id made from the text is what finds them. The result
    // is null until the panel has been drawn once.
    [[nodiscard]] ImGuiWindow* panel(const char* id) const { return find_window("", toolkit::id_from_text(id)); }
    [[nodiscard]] bool panel_shown(const char* id) const {
        const ImGuiWindow* w = panel(id);
        // ImGui keeps a window after it stops being drawn, so a found window proves little. Active
        // says whether it was submitted in the latest frame.
        return w != nullptr && w->Active;
    }
    [[nodiscard]] ImGuiWindow* message_window() const {
        return find_window(state->message_window.title, state->message_window.id);
    }
    // Answers a copy, so a result kept by a test does not change when later frames add lines.
    [[nodiscard]] std::vector<std::string> lines() const {
        return {state->message_window.lines.begin(), state->message_window.lines.end()};
    }

    // The rotation pad is the first item of the bottom panel, which has no margins.
    [[nodiscard]] ImVec2 rotation_pad_center() const {
        const ImGuiWindow* w = panel("bottom_panel");
        // The cursor start is the top left corner of the first item, and the pad is 64 pixels
        // square, so 32 on each axis reaches its middle. A frame must have been drawn first, as
        // the panel is used without a null check.
        return ImVec2(w->DC.CursorStartPos.x + 32.0f, w->DC.CursorStartPos.y + 32.0f);
    }

    // The centre of the label of the menu bar's n-th menu title.
    [[nodiscard]] ImVec2 menu_title(int n) const {
        // The default font and the style belong to the current context, so the state's context has
        // to be current while the widths are measured.
        toolkit::ScopedContext scope(state->context);
        const ImGuiWindow* bar = panel("menu_bar");
        ImFont* font = ImGui::GetDefaultFont();
        const auto width = [&](const std::string& text) {
            return font->CalcTextSizeA(bar->CalcFontSize(), FLT_MAX, 0.0f, text.c_str()).x;
        };
        const ImRect rect = bar->MenuBarRect();
        const float spacing = imgui().Style.ItemSpacing.x;
        // The bar starts its titles where ImGui does: after the larger of padding and spacing.
        float x = rect.Min.x + std::max(bar->WindowPadding.x, spacing);
        // A title takes its text width plus two spacings. With a spacing of 8 and a first title 80
        // wide, the second one starts 80 + 16 = 96 pixels further right.
        for (int i = 0; i < n; ++i) x += width(titles[static_cast<std::size_t>(i)]) + 2.0f * spacing;
        const float w = width(titles[static_cast<std::size_t>(n)]);
        // ImGui puts the label half a spacing into its slot, hence the extra half spacing before
        // half the label's width.
        return ImVec2(x + spacing * 0.5f + w * 0.5f, (rect.Min.y + rect.Max.y) * 0.5f);
    }

    // The open menus, outermost first.
    [[nodiscard]] std::vector<ImGuiWindow*> open_menus() const {
        std::vector<ImGuiWindow*> out;
        // Menus are popups in ImGui, so its popup stack lists them. An entry's window is filled in
        // when the popup is begun, so it can still be null just after opening.
        for (const ImGuiPopupData& p : imgui().OpenPopupStack) out.push_back(p.Window);
        return out;
    }
    // The centre of the n-th row of an open menu (rows of one text line each).
    [[nodiscard]] ImVec2 menu_row(const ImGuiWindow* menu_window, int n) const {
        const float font = menu_window->CalcFontSize();
        const float step = font + imgui().Style.ItemSpacing.y;
        // Rows are one font height plus one item spacing apart. With a font size of 13 and a
        // spacing of 4, row 2 has its centre at 2 * 17 + 6.5 = 40.5 below the first row's top. Ten
        // pixels from the left is enough to be on the entry.
        return ImVec2(menu_window->DC.CursorStartPos.x + 10.0f,
                      menu_window->DC.CursorStartPos.y + static_cast<float>(n) * step + font * 0.5f);
    }
    // Opens the n-th menu of the bar unless it is open already.
    void open_menu(int n) {
        // The check is for an open menu of any kind, not for the n-th one. To change to another
        // menu, a test has to close the open one first.
        if (!open_menus().empty()) return;
        click(menu_title(n));
        frame();  // the menu lays itself out
    }

    [[nodiscard]] int text_windows(const std::string& title) const {
        int count = 0;
        // Looks at the windows the state holds, not at what ImGui has drawn, so a window counts as
        // soon as it has been added. Windows of other types are passed over even if their title is
        // the same.
        for (const auto& w : state->temporary_windows) {
            if (auto* t = dynamic_cast<TextWindow*>(w.get()); t != nullptr && t->title == title) ++count;
        }
        return count;
    }

    tessary::MenuLink menu;
    // Order and spelling have to match the labels on the bar, because menu_title adds up the
    // widths of the titles before the one it wants. The index is also what tests pass in: 0 is the
    // avatar menu, 5 the developer menu.
    const std::vector<std::string> titles{"menu.avatar",  "menu.comm", "menu.world",
                                          "menu.content", "menu.help", "menu.developer"};
};

TEST(MenuConnected, NameIsConnected) {
    ConnectedGui gui;
    EXPECT_EQ(gui.menu->get_name(), "Connected");
}

TEST(MenuConnected, AwakeViewShowsPanelsAsleepViewOnlyWindows) {
    ConnectedGui gui;
    gui.state->add_error_window("an error", {"line"});
    // The pointer is parked over empty screen, since a pointer over the GUI would keep it awake
    // and the time limit could not be seen.
    gui.move_to(ImVec2(1000.0f, 400.0f));
    gui.frames(2);
    EXPECT_TRUE(gui.panel_shown("menu_bar"));
    EXPECT_TRUE(gui.panel_shown("bottom_panel"));
    ASSERT_NE(gui.message_window(), nullptr);
    EXPECT_TRUE(gui.message_window()->Active);
    const auto* error = dynamic_cast<TextWindow*>(gui.state->temporary_windows.at(0).get());
    ASSERT_NE(error, nullptr);

    // Just under three seconds: still awake.
    gui.advance(std::chrono::milliseconds(2999));
    gui.frame();
    EXPECT_TRUE(gui.panel_shown("menu_bar"));

    // This brings the idle time to 2999 + 1 = 3000 milliseconds. The limit is inclusive: at
    // exactly three seconds the view is already the asleep one.
    gui.advance(std::chrono::milliseconds(1));
    gui.frame();
    EXPECT_FALSE(gui.panel_shown("menu_bar"));
    EXPECT_FALSE(gui.panel_shown("bottom_panel"));
    EXPECT_TRUE(gui.message_window()->Active) << "the message window is drawn asleep too";
    // Reading through error is still valid here because the state keeps owning the window while
    // asleep; the size check at the end confirms that it was not dropped.
    ASSERT_NE(gui.find_window(error->title, error->id), nullptr);
    EXPECT_TRUE(gui.find_window(error->title, error->id)->Active) << "temporary windows are drawn asleep too";
    EXPECT_EQ(gui.state->temporary_windows.size(), 1u);
}

TEST(MenuConnected, AnswersWhetherThePointerIsOverTheGui) {
    ConnectedGui gui;
    gui.move_to(ImVec2(1000.0f, 400.0f));
    gui.frames(2);
    EXPECT_FALSE(gui.frame_answer()) << "empty screen";

    const ImGuiWindow* messages = gui.message_window();
    ASSERT_NE(messages, nullptr);
    gui.move_to(ImVec2(messages->Pos.x + messages->Size.x * 0.5f, messages->Pos.y + messages->Size.y * 0.5f));
    gui.frame_answer();  // hovering is worked out from the previous frame's windows
    EXPECT_TRUE(gui.frame_answer());

    const ImGuiWindow* bottom = gui.panel("bottom_panel");
    // Ten pixels from the right edge is well away from the pads at the left, so the answer has to
    // come from the panel's own area and not from a button.
    gui.move_to(ImVec2(bottom->Pos.x + bottom->Size.x - 10.0f, bottom->Pos.y + bottom->Size.y * 0.5f));
    gui.frame_answer();
    EXPECT_TRUE(gui.frame_answer()) << "the bottom panel is GUI";
}

TEST(MenuConnected, PointerOnTheMessageWindowWakesTheSleepingGui) {
    ConnectedGui gui;
    gui.move_to(ImVec2(1000.0f, 400.0f));
    gui.frames(2);
    gui.advance(std::chrono::seconds(3));
    gui.frame();
    ASSERT_FALSE(gui.panel_shown("menu_bar"));

    const ImGuiWindow* messages = gui.message_window();
    // While asleep the panels are gone but the message window is still drawn, so it can be hovered
    // and can serve to wake the GUI.
    gui.move_to(ImVec2(messages->Pos.x + 20.0f, messages->Pos.y + messages->Size.y * 0.5f));
    gui.frames(2);  // hovered from this frame's windows, the answer wakes the GUI
    // The awake view shows only in a frame drawn after the waking answer, so one more frame is
    // needed before the panels are checked.
    gui.frame();
    EXPECT_TRUE(gui.panel_shown("menu_bar"));
    EXPECT_TRUE(gui.panel_shown("bottom_panel"));
}

TEST(MenuConnected, HoldingTheRotationPadsUpperArrowReportsUpEveryFrame) {
    ConnectedGui gui;
    gui.frames(2);
    const ImVec2 center = gui.rotation_pad_center();
    // The pad reaches 32 pixels from its centre, so 20 up is still on the pad but clear of its
    // middle, which reports Center instead.
    const ImVec2 upper(center.x, center.y - 20.0f);

    gui.move_to(upper);
    gui.frame();
    EXPECT_TRUE(gui.lines().empty()) << "hovering reports nothing";

    gui.input->mouse_down[0] = true;
    // Holding reports once per frame from the frame of the press on, so four frames give exactly
    // four lines, not one line per click.
    gui.frames(4);
    EXPECT_EQ(gui.lines(), std::vector<std::string>(4, "Rotation arrows: Up"));

    gui.input->mouse_down[0] = false;
    gui.frames(3);
    EXPECT_EQ(gui.lines().size(), 4u) << "the lines stop with the release";

    // The move pad sits right of the rotation pad; its centre reports Center.
    const ImGuiWindow* bottom = gui.panel("bottom_panel");
    // From centre to centre it is half of one pad, the spacing between them and half of the other:
    // 32 + spacing + 32.
    const ImVec2 move_center(center.x + 64.0f + gui.imgui().Style.ItemSpacing.x, center.y);
    // If the pad were not where the sum puts it, the pointer could miss the panel and the later
    // checks would fail for an unclear reason.
    ASSERT_LT(move_center.x, bottom->Pos.x + bottom->Size.x);
    gui.move_to(move_center);
    gui.frame();
    gui.input->mouse_down[0] = true;
    gui.frames(2);
    gui.input->mouse_down[0] = false;
    gui.frame();
    const auto lines = gui.lines();
    // Four lines from the rotation pad plus two held frames on the move pad make six; the frame of
    // the release adds none. The new lines are therefore at index 4 and 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Move arrows: Center");
    EXPECT_EQ(lines[5], "Move arrows: Center");
}

TEST(MenuConnected, AvatarEntriesActAndLeaveTheMenuOpen) {
    ConnectedGui gui;
    gui.frames(2);
    gui.open_menu(0);
    ASSERT_EQ(gui.open_menus().size(), 1u);

    gui.click(gui.menu_row(gui.open_menus()[0], 0));  // Preferences
    EXPECT_EQ(gui.text_windows("menu.unimplemented"), 1);
    // A window that appears takes the focus, and the toolkit then closes the menu by its own rules.
    gui.open_menu(0);
    gui.click(gui.menu_row(gui.open_menus()[0], 0));
    EXPECT_EQ(gui.text_windows("menu.unimplemented"), 2) << "one window per pick";

    gui.open_menu(0);
    // The channel has to be empty before the pick, so that the one event found afterwards can only
    // come from Quit.
    EXPECT_TRUE(gui.state->event_recv_channel.is_empty());
    gui.click(gui.menu_row(gui.open_menus()[0], 1));  // Quit
    auto events = gui.state->event_recv_channel.drain();
    ASSERT_EQ(events.size(), 1u);
    const auto* event = events[0].get_if<tessary::GuiCommonEvent>();
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(std::holds_alternative<tessary::GuiCommonEvent::Shutdown>(event->value));
    EXPECT_EQ(gui.open_menus().size(), 1u) << "Quit leaves its menu open";
}

TEST(MenuConnected, PlaceholderEntriesDoNothingAndKeepTheirMenuOpen) {
    ConnectedGui gui;
    gui.frames(2);
    for (int menu : {1, 2, 3}) {
        // Adds the menu's index to failure messages, since the checks below are the same in each
        // pass.
        SCOPED_TRACE(menu);
        gui.click(gui.menu_title(menu));
        gui.frame();
        ASSERT_EQ(gui.open_menus().size(), 1u);
        ImGuiWindow* opened = gui.open_menus()[0];
        gui.click(gui.menu_row(opened, 0));
        ASSERT_EQ(gui.open_menus().size(), 1u) << "the entry's click leaves the menu open";
        EXPECT_EQ(gui.open_menus()[0], opened);
        EXPECT_TRUE(gui.state->temporary_windows.empty());
        EXPECT_TRUE(gui.state->event_recv_channel.is_empty());
        gui.move_to(ImVec2(1000.0f, 400.0f));
        gui.click(ImVec2(1000.0f, 400.0f));  // a click on empty screen closes the menu
        // The next pass counts open menus from zero, so a menu that stayed open ends the test here
        // and does not spoil the following pass.
        ASSERT_TRUE(gui.open_menus().empty());
    }
}

TEST(MenuConnected, DeveloperStatisticsOpensOneWindowAndSaveReplayShowsAPlaceholderForOneFrame) {
    ConnectedGui gui;
    gui.frames(2);
    gui.open_menu(5);
    ASSERT_EQ(gui.open_menus().size(), 1u);
    ImGuiWindow* developer = gui.open_menus()[0];
    const float row = developer->CalcFontSize() + gui.imgui().Style.ItemSpacing.y;
    const auto rows_drawn = [&] {
        // Turns the height of the drawn content back into a number of rows. The last row has no
        // spacing below it, so the quotient falls a little short and is rounded. With a font size
        // of 13 and a spacing of 4, three rows are 47 high: 47.5 / 17 + 0.5 is 3.29, which gives
        // 3.
        return static_cast<int>((developer->DC.CursorMaxPos.y - developer->DC.CursorStartPos.y + 0.5f) / row + 0.5f);
    };
    EXPECT_EQ(rows_drawn(), 3);

    // Save replay: the click's frame shows one row more, the next frame does not.
    const ImVec2 save = gui.menu_row(developer, 2);
    // The click is spelled out frame by frame because the extra row lasts for one frame only. The
    // count has to be taken straight after the frame of the release.
    gui.move_to(save);
    gui.frame();
    gui.input->mouse_down[0] = true;
    gui.frame();
    gui.input->mouse_down[0] = false;
    gui.frame();
    EXPECT_EQ(rows_drawn(), 4);
    gui.frame();
    EXPECT_EQ(rows_drawn(), 3);
    EXPECT_TRUE(gui.state->temporary_windows.empty());
    EXPECT_TRUE(gui.state->event_recv_channel.is_empty());

    // Statistics, twice: one window.
    gui.click(gui.menu_row(developer, 1));
    // Opens the menu again if the new window's focus closed it, and does nothing if it is still
    // open, so the second pick works either way.
    gui.open_menu(5);
    gui.click(gui.menu_row(gui.open_menus()[0], 1));
    int stats = 0;
    for (const auto& w : gui.state->temporary_windows) stats += dynamic_cast<StatisticsWindow*>(w.get()) ? 1 : 0;
    EXPECT_EQ(stats, 1);
    // The total is checked beside the type count, so the second pick cannot have added some other
    // window, such as an error box.
    EXPECT_EQ(gui.state->temporary_windows.size(), 1u);
}

TEST(MenuConnected, StatisticsWindowAndAboutBoxOpenBesideTheMessageWindow) {
    ConnectedGui gui;
    gui.frames(4);
    // A fixed, empty answer keeps the box's lines independent of the machine the test runs on. It
    // has to be in place before the about box is opened.
    velmont::libdialog::dialogs::menuhelp::set_system_query_for_testing([] { return platform::SystemInfo{}; });
    StatisticsWindow::open_window(*gui.state);
    velmont::libdialog::dialogs::menuhelp::menu_help_about(*gui.state);
    // Windows that size themselves to their content need more than one frame to settle, and the
    // rectangles are only worth comparing after that.
    gui.frames(5);
    // The hook is not part of the fixture and would last beyond this test, so it is taken out by
    // hand.
    velmont::libdialog::dialogs::menuhelp::set_system_query_for_testing(nullptr);
    std::vector<ImRect> shown;
    for (ImGuiWindow* w : gui.imgui().Windows) {
        // Leaves out child windows, which lie inside their parents by design, windows without a
        // title bar such as the panels, and windows not drawn in this frame.
        if ((w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoTitleBar)) || !w->Active) continue;
        SCOPED_TRACE(w->Name);
        const ImRect r(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
        EXPECT_GE(r.Min.x, 0.0f);
        EXPECT_GE(r.Min.y, 0.0f);
        EXPECT_LE(r.Max.x, 1280.0f);
        EXPECT_LE(r.Max.y, 720.0f);
        for (const ImRect& o : shown) {
            // Two rectangles overlap when their ranges cross on both axes. The comparisons are
            // strict, so windows that only touch pass: with one ending at x = 400 and the next
            // starting at 400, 400 < 400 is false.
            EXPECT_FALSE(r.Min.x < o.Max.x && o.Min.x < r.Max.x && r.Min.y < o.Max.y && o.Min.y < r.Max.y)
                << "covers another window";
        }
        // Added after the comparison, so a window is never compared with itself and each pair is
        // looked at once.
        shown.push_back(r);
    }
    // Without this count the loop would also pass if one of the windows had not been drawn at all.
    EXPECT_EQ(shown.size(), 3u) << "message window, statistics window, about box";
}

}  // namespace
