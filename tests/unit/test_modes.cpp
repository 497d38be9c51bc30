// The start and login modes as the user sees them: the grid-selection window,
// its picture and web buttons, and the login-mode button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "modes_harness.hpp"
#include "platform/browser.hpp"
#include "tessary/menunone.hpp"
#include "toolkit/ids.hpp"
#include "velmont/libdialog/dialogs/dialoggrid.hpp"

namespace {

using namespace modes_test;
using tessary::logging::Level;

// Runs one frame under the installed group and answers what its draw answered.
class Recorder final : public tessary::MenuGroup {
public:
    explicit Recorder(tessary::MenuLink group) : inner(std::move(group)) {}
    // Stores the wrapped group's answer and passes it on unchanged, so the caller behaves as it
    // would without the recorder.
    bool draw(tessary::CommonState& state) override { return answer = inner->draw(state); }
    // Passes the inner group's name through, so code that asks for the name during the recorded
    // frame does not see the wrapper.
    [[nodiscard]] std::string_view get_name() const override { return inner->get_name(); }
    // Both any functions hold a pointer to the recorder itself, not to the inner group, so a cast
    // to the inner group's type through them finds nothing.
    [[nodiscard]] std::any as_any() const override { return this; }
    [[nodiscard]] std::any as_any_mut() override { return this; }
    tessary::MenuLink inner;
    bool answer = false;
};

bool recorded_frame(App& app) {
    // Wraps the current group for a single frame and then puts it back. A change of group made
    // during that frame would be overwritten by this, so mode switches belong before or after the
    // call.
    auto recorder = std::make_shared<Recorder>(app.state().menu_group);
    app.state().menu_group = recorder;
    app.frame();
    app.state().menu_group = recorder->inner;
    return recorder->answer;
}

// ImGui finds windows by their full name, which is built here from the title and the id together.
// Both have to match the ones the window is opened with.
const std::string grid_window_name = toolkit::window_name("Choose a grid", toolkit::id_from_text("Grid select"));

std::vector<GridSelectParams> three_grids() {
    // The third argument covers three cases: an address, none at all and an empty one. The picture
    // numbers differ, so a test can tell from the texture which grid it was given.
    return {make_grid("Alpha", "One", "https://login.alpha.invalid/", 101, "https://alpha.invalid/"),
            make_grid("Beta", "Two", std::nullopt, 102, "https://beta.invalid/"),
            make_grid("Gamma", "Three", "", 103, "https://gamma.invalid/")};
}

// Enters the start mode the way start-up does.
void start(App& app) {
    // Posting only queues the event; the switch of mode happens in drain. Both have to come before
    // the first frame if that frame is to show the grid window.
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.drain();
    // An auto-sized window takes its size in its second frame.
    app.frame();
    app.frame();
}

// The entries are in a child window of the selection window. Item ids, scrolling and the entries'
// text have to be looked up in the child, not in the window around it.
ImGuiWindow* grid_list(App&) { return child_of(ImGui::FindWindowByName(grid_window_name.c_str())); }

ImGuiID picture_button(App& app, int row) {
    const auto& grid = (*app.info().grid_select_params)[static_cast<std::size_t>(row)];
    // Rebuilds the button's id from the same steps that are pushed while drawing: row, text,
    // texture and image. If one step changes in the dialog, the id no longer names an item and has
    // to be changed here too.
    return IdPath{grid_list(app)->ID}.num(row).str("picture bar").ptr(grid.picture_bar).str("#image").id;
}

ImGuiID web_button(App& app, int row) {
    // The same icon serves the web button of each row, so the row number is what keeps these ids
    // apart.
    return IdPath{grid_list(app)->ID}.num(row).str("web").ptr(app.state().assets.web_icon).str("#image").id;
}

TEST(GridSelectWindow, ListsEachGridInFileOrderWithItsTwoButtons) {
    App app(three_grids());
    start(app);
    // The start mode answers true although the test has not moved the pointer onto anything.
    EXPECT_TRUE(recorded_frame(app));

    // Each entry's names line, in file order; nothing else in the list is text.
    EXPECT_EQ(window_text(grid_list(app)), (std::vector<std::string>{"Alpha -- One", "Beta -- Two", "Gamma -- Three"}));

    // Anchored by its top centre to the top centre of the screen.
    ImGuiWindow* window = ImGui::FindWindowByName(grid_window_name.c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    EXPECT_FLOAT_EQ(window->Pos.y, 0.0f);
    // The middle of the window, not its left edge, has to be at x = 800. One pixel is allowed
    // because ImGui puts windows on whole pixels.
    EXPECT_NEAR(window->Pos.x + window->Size.x * 0.5f, 800.0f, 1.0f);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_AlwaysAutoResize);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMove);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoCollapse);
    EXPECT_FALSE(window->HasCloseButton);

    // The picture bar shows at 1024 x 128, the web button at 128 x 128, on one row.
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImRect picture = app.item_rect(grid_list(app), picture_button(app, 1));
    const ImRect web = app.item_rect(grid_list(app), web_button(app, 1));
    // A button is its picture plus the frame padding on both sides. With a padding of 4 the width
    // would be 1024 + 8 = 1032.
    EXPECT_FLOAT_EQ(picture.GetWidth(), 1024.0f + 2 * pad.x);
    EXPECT_FLOAT_EQ(picture.GetHeight(), 128.0f + 2 * pad.y);
    EXPECT_FLOAT_EQ(web.GetWidth(), 128.0f + 2 * pad.x);
    EXPECT_FLOAT_EQ(web.GetHeight(), 128.0f + 2 * pad.y);
    EXPECT_FLOAT_EQ(web.Min.y, picture.Min.y);
    // Strictly to the right of the picture, so the two buttons of a row cannot share a pixel where
    // a click would be unclear.
    EXPECT_GT(web.Min.x, picture.Max.x);
}

TEST(GridSelectWindow, PictureClickPostsOneLoginToWithACopyOfThatGrid) {
    App app(three_grids());
    start(app);
    app.click_item(grid_list(app), picture_button(app, 2));

    // Takes the events out of the queue before a drain can handle them. This way the event itself
    // can be looked at while the mode is still the old one.
    std::vector<tessary::BoxedEvent> queued = app.take_queued();
    ASSERT_EQ(queued.size(), 1u);
    const auto* event = queued[0].get_if<GuiEvent>();
    ASSERT_NE(event, nullptr);
    const auto* login_to = std::get_if<GuiEvent::LoginTo>(&event->value);
    ASSERT_NE(login_to, nullptr);
    // Compared with a freshly built list, so the check does not depend on the grids the app holds.
    EXPECT_EQ(login_to->grid, three_grids()[2]);
    EXPECT_EQ(login_to->grid.picture_bar, texture(103));
    // Nothing changes until the switch takes the event.
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
    EXPECT_EQ(app.state().menu_group->get_name(), "Start");
    EXPECT_TRUE(app.state().temporary_windows.empty());
}

TEST(GridSelectWindow, WebButtonOpensTheHomePageAndChoosesNothing) {
    std::vector<std::string> opened;
    // Has to be installed before the click, or the test would start a real browser. It refers to
    // the local list, so it is cleared again right after the click.
    platform::set_browser_for_testing([&](std::string_view url) -> std::expected<void, platform::BrowserError> {
        opened.emplace_back(url);
        return {};
    });
    App app(three_grids());
    start(app);
    app.click_item(grid_list(app), web_button(app, 0));
    platform::set_browser_for_testing({});

    EXPECT_EQ(opened, std::vector<std::string>{"https://alpha.invalid/"});
    // The web button lies beside the picture in the same entry, so its click must not also count
    // as a choice of the grid.
    EXPECT_TRUE(app.take_queued().empty());
    EXPECT_TRUE(app.records(Level::Error, "velmont::libdialog::dialogs::dialoggrid").empty());
}

TEST(GridSelectWindow, FailingBrowserGivesTheErrorRecordWithTheQuotedAddress) {
    const platform::BrowserError failure{"launcher failed", 3, "no browser"};
    platform::set_browser_for_testing(
        [&](std::string_view) -> std::expected<void, platform::BrowserError> { return std::unexpected(failure); });
    App app(three_grids());
    start(app);
    app.click_item(grid_list(app), web_button(app, 1));
    platform::set_browser_for_testing({});

    EXPECT_EQ(
        app.records(Level::Error, "velmont::libdialog::dialogs::dialoggrid"),
        std::vector<std::string>{"Trouble trying to open web page \"https://beta.invalid/\": " + failure.debug()});
    // The failure is only logged: no event is queued, and the mode stays as it was.
    EXPECT_TRUE(app.take_queued().empty());
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
}

TEST(GridSelectWindow, EmptyListShowsTheWindowWithNothingToChoose) {
    App app(std::vector<GridSelectParams>{});
    start(app);
    ImGuiWindow* window = ImGui::FindWindowByName(grid_window_name.c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    // The title is the only text found in the window, while the list inside it has none.
    EXPECT_EQ(window_text(window), std::vector<std::string>{"Choose a grid"});
    EXPECT_TRUE(window_text(grid_list(app)).empty());
    // A click anywhere in the window chooses nothing.
    app.click(window->Rect().GetCenter());
    // With no entries there is no button under the pointer, so the click in the middle leaves the
    // queue empty.
    EXPECT_TRUE(app.take_queued().empty());
}

TEST(GridSelectWindow, LongListScrollsInsideTheAreaAndNotTheWindow) {
    std::vector<GridSelectParams> grids;
    // Twelve pictures of 128 pixels are at least 1536 high, more than the 1000 the window may
    // take, so the list has to scroll.
    for (int i = 0; i < 12; ++i)
        grids.push_back(make_grid("Grid" + std::to_string(i), "Region", std::nullopt, 200 + i));
    App app(std::move(grids));
    start(app);
    app.frame();

    ImGuiWindow* window = ImGui::FindWindowByName(grid_window_name.c_str());
    ASSERT_NE(window, nullptr);
    ImGuiWindow* list = grid_list(app);
    ASSERT_NE(list, nullptr);
    // The window itself never scrolls: the whole scroll area is inside it.
    EXPECT_FALSE(window->ScrollbarY);
    EXPECT_FALSE(window->ScrollbarX);
    // A scroll range of zero means that the window's content fits, so the wheel cannot move the
    // window in place of the list.
    EXPECT_FLOAT_EQ(window->ScrollMax.y, 0.0f);
    EXPECT_LE(list->Rect().Max.y, window->InnerRect.Max.y + 0.5f);
    EXPECT_LE(window->Rect().Max.y, 1000.0f);
    // The scroll area does.
    EXPECT_TRUE(list->ScrollbarY);
}

// The names run from Grid0 to Grid11 and the picture numbers from 200 to 211, so each entry can be
// found by its text and has its own button id.
std::vector<GridSelectParams> twelve_grids() {
    std::vector<GridSelectParams> grids;
    for (int i = 0; i < 12; ++i)
        grids.push_back(make_grid("Grid" + std::to_string(i), "Region", std::nullopt, 200 + i));
    return grids;
}

TEST(GridSelectWindow, EachWheelNotchScrollsOneStepAndEveryEntryIsReached) {
    App app(twelve_grids());
    start(app);
    ImGuiWindow* list = grid_list(app);
    ASSERT_NE(list, nullptr);
    // ImGui sends the wheel to the window under the pointer, so the pointer has to be over the
    // list first.
    app.move_to(list->InnerRect.GetCenter());
    const ImGuiStyle& style = ImGui::GetStyle();
    // One entry is the names line with its spacing, the button with its padding above and below,
    // and the spacing to the next entry. With a text height of 13, a spacing of 4 and a padding of
    // 3 that is 17 + 128 + 6 + 4 = 155.
    const float entry = ImGui::GetTextLineHeightWithSpacing() + 128.0f + 2 * style.FramePadding.y + style.ItemSpacing.y;
    // The same step that ImGui takes for one notch: five font heights, but at most 67 percent of
    // the view, rounded down. With a font size of 13 and a view 600 high it is the smaller of 65
    // and 402, so 65.
    const float wheel_step = std::floor(std::min(5.0f * list->CalcFontSize(), list->InnerRect.GetHeight() * 0.67f));

    std::vector<bool> reached(12, false);
    // An entry is reached when it lies wholly in view and was drawn there.
    const auto look = [&] {
        const std::vector<std::string> text = window_text(list);
        for (int i = 0; i < 12; ++i) {
            const float top = list->InnerRect.Min.y + list->WindowPadding.y - list->Scroll.y + entry * i;
            const float bottom = top + entry - style.ItemSpacing.y;
            // Half a pixel is allowed at either end, because the sum works with fractions while
            // the scroll position may be rounded.
            const bool in_view = top >= list->InnerRect.Min.y - 0.5f && bottom <= list->InnerRect.Max.y + 0.5f;
            const bool drawn =
                std::find(text.begin(), text.end(), "Grid" + std::to_string(i) + " -- Region") != text.end();
            // A mark is only ever set, so the marks add up over the notches. An entry that was
            // skipped between two steps stays unmarked and fails at the end.
            if (in_view && drawn) reached[static_cast<std::size_t>(i)] = true;
        }
    };
    look();
    EXPECT_TRUE(reached[0]);
    EXPECT_FALSE(reached[11]);
    ASSERT_GT(list->ScrollMax.y, 0.0f);
    int notches = 0;
    // The limit on notches ends the loop if the list stops moving before its end; the check after
    // the loop then reports it.
    while (list->Scroll.y < list->ScrollMax.y && notches < 100) {
        const float before = list->Scroll.y;
        ImGui::GetIO().MouseWheel = -1.0f;
        // Two frames per notch, so the scroll position has settled before it is measured and the
        // text is read.
        app.frame();
        app.frame();
        ++notches;
        const float moved = list->Scroll.y - before;
        // The last notch may be cut short by the end of the list, so only earlier ones must move a
        // full step. With a range of 1000 and a step of 65, fifteen notches reach 975 and the last
        // moves 25.
        if (list->Scroll.y < list->ScrollMax.y) {
            EXPECT_FLOAT_EQ(moved, wheel_step) << "notch " << notches;
        } else {
            EXPECT_GT(moved, 0.0f);
            EXPECT_LE(moved, wheel_step);
        }
        look();
    }
    EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(reached[static_cast<std::size_t>(i)]) << "entry " << i;
    // At the end the last entry ends at the bottom of the view.
    const float last_bottom =
        list->InnerRect.Min.y + list->WindowPadding.y - list->Scroll.y + entry * 12 - style.ItemSpacing.y;
    // The bottom padding stays visible below the last entry. The tolerance is wider than elsewhere
    // because several rounded sizes go into this sum.
    EXPECT_NEAR(last_bottom, list->InnerRect.Max.y - list->WindowPadding.y, 1.5f);
}

TEST(GridSelectWindow, TheScrollBarNeverCoversTheWebButtons) {
    App app(twelve_grids());
    start(app);
    ImGuiWindow* list = grid_list(app);
    ASSERT_NE(list, nullptr);
    // Without a scroll bar the next check would prove nothing, so its presence is required first.
    ASSERT_TRUE(list->ScrollbarY);
    const ImRect web = app.item_rect(list, web_button(app, 0));
    // The inner rectangle leaves out the scroll bar, so a button that ends inside it cannot lie
    // under the bar.
    EXPECT_LE(web.Max.x, list->InnerRect.Max.x);
    // And without a scroll bar the area is no wider than the entries.
    App few(three_grids());
    start(few);
    ImGuiWindow* short_list = grid_list(few);
    ASSERT_NE(short_list, nullptr);
    // Three entries fit without scrolling, which makes this the case with the full width free for
    // the buttons.
    EXPECT_FALSE(short_list->ScrollbarY);
    EXPECT_LE(few.item_rect(short_list, web_button(few, 0)).Max.x, short_list->InnerRect.Max.x);
}

TEST(MenuStart, DrawsTheTemporaryWindowsAndStaysAwake) {
    App app(three_grids());
    start(app);
    app.state().add_error_window("Trouble", {"first line"});
    EXPECT_TRUE(recorded_frame(app));
    EXPECT_TRUE(recorded_frame(app));
    const auto& w = app.state().temporary_windows;
    ASSERT_EQ(w.size(), 1u);
    // The window gets its id when it is added, so the test reads the id back from the window to
    // build the name.
    const std::string name = toolkit::window_name("Trouble", w[0]->get_id());
    ImGuiWindow* error_window = ImGui::FindWindowByName(name.c_str());
    ASSERT_NE(error_window, nullptr);
    EXPECT_TRUE(error_window->Active);
}

TEST(MenuLogin, ButtonPostsOneStartupHandledAtTheNextDrain) {
    App app(three_grids());
    start(app);
    app.post(GuiEvent{GuiEvent::LoginTo{three_grids()[0]}});
    // The login mode is entered by draining a posted event, as a click on a picture would do,
    // without needing the button itself.
    app.drain();
    ASSERT_EQ(app.state().menu_group->get_name(), "Login");
    EXPECT_TRUE(recorded_frame(app));

    const std::string panel_name = toolkit::window_name("", toolkit::id_from_text("grid_login_container"));
    ImGuiWindow* panel = ImGui::FindWindowByName(panel_name.c_str());
    ASSERT_NE(panel, nullptr) << "no top panel";
    EXPECT_TRUE(panel->Active);
    EXPECT_EQ(window_text(panel), std::vector<std::string>{"Not there yet"});
    // From "###" on, ImGui makes the id from that part alone, so the button is found whatever its
    // visible label says.
    app.click_item(panel, panel->GetID("###back to start"));

    std::vector<tessary::BoxedEvent> queued = app.take_queued();
    ASSERT_EQ(queued.size(), 1u);
    const auto* event = queued[0].get_if<GuiEvent>();
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(std::holds_alternative<GuiEvent::Startup>(event->value));
    // The event has only been queued, so the mode is still the login mode; the way back starts
    // when the event is drained.
    EXPECT_EQ(app.info().get_mode(), SystemMode::Login);

    // The login dialog is drawn over the panels in every frame of the mode.
    ASSERT_EQ(app.state().temporary_windows.size(), 1u);
    const std::string dialog = toolkit::window_name("Alpha -- One", app.state().temporary_windows[0]->get_id());
    ASSERT_NE(ImGui::FindWindowByName(dialog.c_str()), nullptr);
    EXPECT_TRUE(ImGui::FindWindowByName(dialog.c_str())->Active);
}

}  // namespace
