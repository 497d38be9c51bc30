// The application state: modes, events and their debug texts, frame statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

#include "support/log_capture.hpp"
#include "tessary/channel.hpp"
#include "tessary/logging.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace ui = velmont::libdialog::uiinfo;
namespace dl = velmont::libdialog::dialogs::dialoglogin;
using ui::FrameStatistics;
using ui::GuiEvent;
using ui::SystemMode;
using namespace std::chrono_literals;

namespace {

// join_url and comment are unset while login_url is set, so the debug text has to show both None
// and Some. The texture is a made-up handle that is only printed here.
ui::GridSelectParams sample_grid() {
    return ui::GridSelectParams{{"Meta", "Grid", "bar.png", "https://h/", std::nullopt, std::string(""), std::nullopt},
                                reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xbeef))};
}

// Builds a time at a fixed distance from the clock's epoch, so the tests get exact spans without
// reading the real clock.
FrameStatistics::TimePoint at(std::chrono::nanoseconds t) { return FrameStatistics::TimePoint(t); }

}  // namespace

TEST(SystemModeValue, NamesAndValues) {
    static_assert(std::is_same_v<std::underlying_type_t<SystemMode>, std::uint8_t>);
    const std::vector<std::pair<SystemMode, std::string_view>> modes = {
        {SystemMode::Startup, "Startup"},     {SystemMode::Login, "Login"},   {SystemMode::Connecting, "Connecting"},
        {SystemMode::Connected, "Connected"}, {SystemMode::Replay, "Replay"}, {SystemMode::Shutdown, "Shutdown"},
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // The list follows the numeric order from 0, so inserting or reordering a mode fails here
        // even if its name is right.
        EXPECT_EQ(static_cast<std::size_t>(modes[i].first), i);
        EXPECT_EQ(ui::mode_name(modes[i].first), modes[i].second);
    }
}

TEST(UiInfoState, NewStateAndModeChanges) {
    auto capture = std::make_shared<tessary::logging::testing::Capture>();
    // The capture has to be in place before the first mode change, or that entry would be missed.
    // The end of the test replaces it with an empty list.
    tessary::logging::testing::replace({capture});

    ui::UiInfo info({sample_grid(), sample_grid()}, at(5s));
    EXPECT_EQ(info.get_mode(), SystemMode::Startup);
    EXPECT_EQ(info.selected_grid, std::nullopt);
    ASSERT_NE(info.grid_select_params, nullptr);
    EXPECT_EQ(info.grid_select_params->size(), 2u);
    EXPECT_EQ(info.frame_statistics.frame_count, 0u);
    EXPECT_EQ(info.frame_statistics.last_frame_time, at(5s));
    const auto shared = info.grid_select_params;
    EXPECT_EQ(shared.get(), info.grid_select_params.get());

    testing::internal::CaptureStdout();
    // Setting the mode that is already current is reported like any other change, so three calls
    // give three lines and three log entries.
    info.change_mode(SystemMode::Startup);
    info.change_mode(SystemMode::Login);
    info.change_mode(SystemMode::Shutdown);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console,
              "System state change: Startup -> Startup\n"
              "System state change: Startup -> Login\n"
              "System state change: Login -> Shutdown\n");
    EXPECT_EQ(info.get_mode(), SystemMode::Shutdown);

    const auto entries = capture->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, tessary::logging::Level::Info);
    EXPECT_EQ(entries[0].target, "velmont::libdialog::uiinfo");
    EXPECT_EQ(entries[0].message, "System state change: Startup -> Startup");
    EXPECT_EQ(entries[2].message, "System state change: Login -> Shutdown");
    tessary::logging::testing::replace({});
}

TEST(UiInfoState, NewStatisticsReadTheClockWhenNoTimeIsGiven) {
    // The readings on both sides bracket the one the constructor takes, which avoids a guess at
    // how long construction lasts.
    const auto before = FrameStatistics::Clock::now();
    const FrameStatistics stats;
    const auto after = FrameStatistics::Clock::now();
    EXPECT_GE(stats.last_frame_time, before);
    EXPECT_LE(stats.last_frame_time, after);
    // One reading has to serve both fields, as two separate ones could differ.
    EXPECT_EQ(stats.last_frame_time, stats.last_statistics_time);
}

TEST(FrameStatisticsPeriods, UpdatesAndResets) {
    FrameStatistics stats(at(1s));
    // Right after creation: the time since creation, one frame.
    EXPECT_EQ(stats.frame_update(at(1s + 16ms)), 16ms);
    EXPECT_EQ(stats.frame_count, 1u);
    EXPECT_EQ(stats.longest_frame_time, 16ms);
    // frame_update returns the time since the period began, not since the last frame: 50 ms here,
    // while the frame itself took 50 - 16 = 34 ms. That 34 is what longest_frame_time keeps, and
    // the next frame of 10 ms does not lower it.
    EXPECT_EQ(stats.frame_update(at(1s + 50ms)), 50ms);
    EXPECT_EQ(stats.frame_update(at(1s + 60ms)), 60ms);
    EXPECT_EQ(stats.longest_frame_time, 34ms);
    // The last frame came at 1 s + 60 ms, so this gap is 940 ms + 100 ns and becomes the longest.
    EXPECT_EQ(stats.frame_update(at(2s + 100ns)), 1s + 100ns);

    auto [count, period, longest] = stats.reset();
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(period, 1s + 100ns);
    EXPECT_EQ(longest, 940ms + 100ns);
    // The next period begins at the last update, not at the call.
    EXPECT_EQ(stats.last_statistics_time, at(2s + 100ns));

    // With no update in between, the new period starts and ends at the same last update, so its
    // length is zero however late reset is called.
    auto [count2, period2, longest2] = stats.reset();
    EXPECT_EQ(count2, 0u);
    EXPECT_EQ(period2, 0ns);
    EXPECT_EQ(longest2, 0ns);
}

TEST(FrameStatisticsPeriods, ClockGoingBackGivesZeroSpans) {
    FrameStatistics stats(at(10s));
    // The reading lies one second before the start. The span is cut to zero instead of going
    // negative, but the frame is still counted.
    EXPECT_EQ(stats.frame_update(at(9s)), 0ns);
    EXPECT_EQ(stats.frame_count, 1u);
    EXPECT_EQ(stats.longest_frame_time, 0ns);
    auto [count, period, longest] = stats.reset();
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(period, 0ns);
    EXPECT_EQ(longest, 0ns);

    // Extreme readings saturate instead of wrapping.
    const auto min = FrameStatistics::TimePoint::min();
    const auto max = FrameStatistics::TimePoint::max();
    // The distance from min to max does not fit the signed count of a span, so it stops at the
    // largest span; the reverse is negative and becomes zero.
    EXPECT_EQ(FrameStatistics::span_between(min, max), FrameStatistics::Span::max());
    EXPECT_EQ(FrameStatistics::span_between(max, min), 0ns);
    // Negative readings are ordinary times: from -5 to 7 is 12.
    EXPECT_EQ(FrameStatistics::span_between(at(-5ns), at(7ns)), 12ns);
}

TEST(GuiEventText, DebugTexts) {
    // The byte 0xFF is never valid in UTF-8, so the debug text must escape it as \xFF; the quotes
    // get a backslash.
    const std::string raw_path = std::string("/tmp/r\xff") + "\"x\".json";
    const std::vector<std::pair<GuiEvent, std::string>> cases = {
        {GuiEvent{GuiEvent::Startup{}}, "Startup"},
        {GuiEvent{GuiEvent::OpenReplay{}}, "OpenReplay(None)"},
        {GuiEvent{GuiEvent::OpenReplay{std::filesystem::path("/p")}}, "OpenReplay(Some(\"/p\"))"},
        {GuiEvent{GuiEvent::OpenReplay{std::filesystem::path(raw_path)}},
         "OpenReplay(Some(\"/tmp/r\\xFF\\\"x\\\".json\"))"},
        {GuiEvent{GuiEvent::SaveReplay{std::filesystem::path("C:\\r\\a.json")}}, "SaveReplay(\"C:\\\\r\\\\a.json\")"},
        {GuiEvent{GuiEvent::LoginTo{sample_grid()}}, "LoginTo(" + sample_grid().debug() + ")"},
    };
    for (const auto& [event, text] : cases) EXPECT_EQ(event.debug(), text);
    EXPECT_EQ(sample_grid().debug(),
              "GridSelectParams { data: GridSelectParamsData { metaverse: \"Meta\", grid: \"Grid\", "
              "picture_bar: \"bar.png\", home_url: \"https://h/\", join_url: None, login_url: Some(\"\"), "
              "comment: None }, picture_bar: TextureId(0xbeef) }");

    dl::LoginParams params(sample_grid(), dl::LoginDestination::home(), "ann");
    params.set_password_md5(dl::md5_of_trimmed("password"));
    const GuiEvent start{GuiEvent::LoginStart{params}};
    EXPECT_EQ(start.debug(), "LoginStart(" + params.debug() + ")");
    // Both searches are needed: the placeholder shows that a password is set, and the next check
    // that its digest does not appear anywhere else in the text.
    EXPECT_NE(start.debug().find("password_md5_opt: Some(<not shown>)"), std::string::npos);
    EXPECT_EQ(start.debug().find("5f4dcc3b5aa765d61d8327deb882cf99"), std::string::npos);
}

// Events are built on another thread and arrive boxed with their paths unchanged.
TEST(GuiEventText, TravelsThroughTheChannel) {
    auto [tx, rx] = tessary::unbounded_channel();
    // These two bytes never occur in valid UTF-8, so a conversion through text on the way would
    // change the path.
    const std::string raw_path = "/tmp/\xfe\xff.json";
    std::thread picker([sender = tx, raw_path] {
        (void)sender.send(tessary::BoxedEvent::make(GuiEvent{GuiEvent::OpenReplay{std::filesystem::path(raw_path)}}));
    });
    // Joining first guarantees that the event has been sent before drain looks for it.
    picker.join();
    auto events = rx.drain();
    ASSERT_EQ(events.size(), 1u);
    // get_if gives null if the box holds another type, and the inner get_if does so for another
    // kind of event, so each step is asserted before its pointer is used.
    const GuiEvent* event = events[0].get_if<GuiEvent>();
    ASSERT_NE(event, nullptr);
    const auto* open = std::get_if<GuiEvent::OpenReplay>(&event->value);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->path.has_value());
    EXPECT_EQ(open->path->native(), raw_path);
}
