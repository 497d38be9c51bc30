// The statistics report of frame drawing, on a clock the test sets.
#include <gtest/gtest.h>

#include <chrono>

#include "modes_harness.hpp"
#include "velmont/libdialog/dialogs/dialogstats.hpp"

namespace {

using namespace std::chrono_literals;
using velmont::libdialog::dialogs::dialogstats::StatisticsEvent;
using velmont::libdialog::uiinfo::FrameStatistics;

// Keeps every StatisticsEvent handed to the menu group.
class RecordingGroup final : public tessary::MenuGroup {
public:
    bool draw(tessary::CommonState&) override { return true; }
    void pass_event(tessary::CommonState&, const tessary::BoxedEvent& event) override {
        if (const auto* report = event.get_if<StatisticsEvent>()) reports.push_back(*report);
    }
    [[nodiscard]] std::string_view get_name() const override { return "Recording"; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const RecordingGroup*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }
    std::vector<StatisticsEvent> reports;
};

TEST(FrameDrawing, ReportsOncePerWholeSecondWithAverageAndLongestInterval) {
    modes_test::App app;
    auto group = std::make_shared<RecordingGroup>();
    app.state().set_menu_group(group);
    const auto t0 = std::chrono::steady_clock::time_point(100s);
    app.info().frame_statistics = FrameStatistics(t0);
    auto& data = *app.app.data;

    velmont::main::AppUi::frame_statistics_update(data, t0 + 500ms);
    velmont::main::AppUi::frame_statistics_update(data, t0 + 999ms);
    EXPECT_TRUE(group->reports.empty()) << "a period of 0.999 s makes no report";

    // The redraw after the second has passed ends the period, its own interval included.
    velmont::main::AppUi::frame_statistics_update(data, t0 + 1200ms);
    ASSERT_EQ(group->reports.size(), 1u);
    EXPECT_NEAR(group->reports[0].frame_time_average, 1.2f / 3.0f, 1e-6f);
    EXPECT_NEAR(group->reports[0].frame_time_longest, 0.5f, 1e-6f);

    // One redraw 2.5 s after the previous one: count 1, average and longest 2.5.
    velmont::main::AppUi::frame_statistics_update(data, t0 + 3700ms);
    ASSERT_EQ(group->reports.size(), 2u);
    EXPECT_NEAR(group->reports[1].frame_time_average, 2.5f, 1e-6f);
    EXPECT_NEAR(group->reports[1].frame_time_longest, 2.5f, 1e-6f);

    // A clock that goes back reports nothing and breaks nothing.
    velmont::main::AppUi::frame_statistics_update(data, t0 + 1s);
    EXPECT_EQ(group->reports.size(), 2u);
}

}  // namespace
