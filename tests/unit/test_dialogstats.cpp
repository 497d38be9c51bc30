// The performance-statistics window: one instance, its sample history, closing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tessary/channel.hpp"
#include "toolkit/ids.hpp"
#include "unit/headless.hpp"
#include "velmont/libdialog/dialogs/dialogstats.hpp"

namespace {

using tessary::statgraph::TimeSeries;
using velmont::libdialog::dialogs::dialogstats::StatisticsEvent;
using velmont::libdialog::dialogs::dialogstats::StatisticsWindow;

// Drives the statistics window through a headless GUI and checks what it keeps between frames.
// StatsGui finds the window by scanning the state's temporary windows and feeds it samples as
// events passed to that state, so the tests never hand a sample to the window directly. The cases
// cover repeated opening, initial layout, the bounded history and closing. A frame has to run
// after opening before the toolkit's own window can be looked up. The function below copies a
// series in index order, which lets whole histories be compared at once.
std::vector<float> values(const TimeSeries& series) {
    std::vector<float> out;
    for (std::size_t i = 0; i < series.size(); ++i) out.push_back(series[i]);
    return out;
}

struct StatsGui : headless::Gui {
    StatsGui() { state->set_menu_group(headless::windows_menu()); }

    // Returns a borrowed pointer to the first match; the list holds the window, so don't
    // dereference the result after the window has been closed.
    [[nodiscard]] StatisticsWindow* stats_window() const {
        for (const auto& w : state->temporary_windows) {
            if (auto* s = dynamic_cast<StatisticsWindow*>(w.get())) return s;
        }
        return nullptr;
    }
    // Counts every match, because stats_window() stops at the first and would hide a duplicate.
    [[nodiscard]] int stats_windows() const {
        int n = 0;
        for (const auto& w : state->temporary_windows) n += dynamic_cast<StatisticsWindow*>(w.get()) ? 1 : 0;
        return n;
    }
    void report(float average, float longest) {
        state->pass_event(tessary::BoxedEvent::make(StatisticsEvent{average, longest}));
    }
    // The toolkit window of the statistics window, null when never drawn.
    [[nodiscard]] ImGuiWindow* imgui_window() const { return find_window("", toolkit::id_from_text("stats")); }

    // Presses the close box in the window's title bar.
    void click_close_box() {
        ImGuiWindow* w = imgui_window();
        // A fatal assertion returns from this helper only, so the calling test carries on after a
        // failure here.
        ASSERT_NE(w, nullptr);
        const ImRect bar = w->TitleBarRect();
        const ImGuiStyle& style = imgui().Style;
        const float font = w->CalcFontSize();
        // Aims at the middle of a font-sized square set in from the bar's top right corner by the
        // frame padding. With a right edge of 200, a top of 0, padding of 4 and a font size of 13,
        // the click lands at (189.5, 10.5).
        click(ImVec2(bar.Max.x - style.FramePadding.x - font * 0.5f, bar.Min.y + style.FramePadding.y + font * 0.5f));
    }
};

TEST(StatisticsWindow, OpensOnceAndAnOpenWindowKeepsItsSamples) {
    StatsGui gui;
    StatisticsWindow::open_window(*gui.state);
    gui.frame();
    StatisticsWindow* first = gui.stats_window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_id(), toolkit::id_from_text("stats"));
    EXPECT_EQ(first->title, "Performance statistics");
    EXPECT_EQ(first->frame_time_average.title, "dialog.statistics.frame_time");
    EXPECT_EQ(first->frame_time_longest.title, "dialog.statistics.frame_time_worst");
    EXPECT_TRUE(first->frame_time_average.time_series.empty());
    EXPECT_EQ(first->frame_time_average.time_series.length(), 100u);
    EXPECT_EQ(first->frame_time_longest.y_range, std::make_pair(0.0f, 0.1f));

    gui.report(0.016f, 0.05f);
    gui.report(0.017f, 0.25f);
    // Opening again after samples have arrived matters: a replacement window would show up as a
    // changed pointer or a lost history.
    StatisticsWindow::open_window(*gui.state);
    StatisticsWindow::open_window(*gui.state);
    gui.frame();

    EXPECT_EQ(gui.stats_windows(), 1);
    EXPECT_EQ(gui.state->temporary_windows.size(), 1u) << "a refused duplicate opens no error window either";
    EXPECT_EQ(gui.stats_window(), first);
    EXPECT_EQ(values(first->frame_time_average.time_series), (std::vector<float>{0.016f, 0.017f}));
    EXPECT_EQ(values(first->frame_time_longest.time_series), (std::vector<float>{0.05f, 0.25f}));
    ASSERT_NE(gui.imgui_window(), nullptr);
    EXPECT_TRUE(gui.imgui_window()->Active);
}

TEST(StatisticsWindow, OpensWithBothGraphsInView) {
    StatsGui gui;
    StatisticsWindow::open_window(*gui.state);
    // Automatic sizing uses content measured in an earlier frame, so the layout needs several
    // frames before it is checked.
    gui.frames(4);
    const ImGuiWindow* w = gui.imgui_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ScrollMax.y, 0.0f) << "the window fits its graphs without scrolling";
    // Two plots five times wider than high, each nearly the window's width.
    EXPECT_GT(w->ContentSize.y, 2.0f * (w->ContentSize.x / 5.0f));
}

TEST(StatisticsWindow, KeepsTheLastHundredReportsAndIgnoresOtherEvents) {
    StatsGui gui;
    StatisticsWindow::open_window(*gui.state);
    // One report more than the capacity of 100, so only the value 1 drops out and 2 becomes the
    // front. The offset of 1000 keeps the two series apart, so swapping them would fail.
    for (int i = 1; i <= 101; ++i) gui.report(static_cast<float>(i), static_cast<float>(1000 + i));
    gui.state->pass_event(tessary::BoxedEvent::make(
        tessary::GuiCommonEvent{tessary::GuiCommonEvent::LogMessage{"not a statistics report"}}));
    // A bare float has the same type as a sample; if it were recorded, 0.5 would replace 101 at
    // the back.
    gui.state->pass_event(tessary::BoxedEvent::make(0.5f));
    gui.frame();

    StatisticsWindow* w = gui.stats_window();
    ASSERT_NE(w, nullptr);
    const auto average = values(w->frame_time_average.time_series);
    const auto longest = values(w->frame_time_longest.time_series);
    ASSERT_EQ(average.size(), 100u);
    ASSERT_EQ(longest.size(), 100u);
    EXPECT_EQ(average.front(), 2.0f) << "the first report is gone";
    EXPECT_EQ(average.back(), 101.0f);
    EXPECT_EQ(longest.front(), 1002.0f);
    EXPECT_EQ(longest.back(), 1101.0f);
}

TEST(StatisticsWindow, ClosingDiscardsTheHistoryAndReopeningStartsEmpty) {
    StatsGui gui;
    StatisticsWindow::open_window(*gui.state);
    gui.frames(3);  // let the window settle at its size
    gui.report(0.02f, 0.03f);
    gui.frame();

    gui.click_close_box();
    EXPECT_EQ(gui.stats_window(), nullptr) << "the close box removes the window after its frame";
    gui.frame();
    // The toolkit keeps its record of a window that is no longer drawn, so closing shows as an
    // inactive window, not a null pointer.
    ASSERT_NE(gui.imgui_window(), nullptr);
    EXPECT_FALSE(gui.imgui_window()->Active);

    StatisticsWindow::open_window(*gui.state);
    gui.frame();
    StatisticsWindow* again = gui.stats_window();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->frame_time_average.time_series.empty());
    EXPECT_TRUE(again->frame_time_longest.time_series.empty());
    EXPECT_TRUE(gui.imgui_window()->Active);
}

}  // namespace
