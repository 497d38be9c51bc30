// The application state: system mode, selected grid, grid list and frame
// statistics; the application's GUI events.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "velmont/libdialog/dialogs/loginrequest.hpp"
#include "velmont/libdialog/gridlist.hpp"

namespace velmont::libdialog::uiinfo {

enum class SystemMode : std::uint8_t {
    Startup = 0,
    Login = 1,
    Connecting = 2,
    Connected = 3,
    Replay = 4,
    Shutdown = 5,
};

// "Startup", "Login", "Connecting", "Connected", "Replay", "Shutdown".
std::string_view mode_name(SystemMode mode);

// The application's events, sent boxed on the GUI event channel.
struct GuiEvent {
    struct Startup {};
    // No path: the file dialog was cancelled.
    struct OpenReplay {
        std::optional<std::filesystem::path> path;
    };
    struct SaveReplay {
        std::filesystem::path path;
    };
    struct LoginTo {
        GridSelectParams grid;
    };
    struct LoginStart {
        dialogs::dialoglogin::LoginParams params;
    };

    std::variant<Startup, OpenReplay, SaveReplay, LoginTo, LoginStart> value;

    // "Startup", "OpenReplay(None)", "OpenReplay(Some(\"/p\"))", "SaveReplay(\"/p\")",
    // "LoginTo(GridSelectParams { .. })", "LoginStart(LoginParams { .. })".
    [[nodiscard]] std::string debug() const;
};

// Frame intervals of the current statistics period, on the monotonic clock.
// Every span is saturating: a clock reading earlier than a stored time point
// gives zero.
struct FrameStatistics {
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Span = std::chrono::nanoseconds;

    TimePoint last_frame_time;
    TimePoint last_statistics_time;
    Span longest_frame_time{0};
    std::uint64_t frame_count = 0;

    // Both time points at `now`, or at one reading of the clock when none is given.
    explicit FrameStatistics(std::optional<TimePoint> now = std::nullopt);

    // Counts a redraw at `now`; answers the span since the period began.
    Span frame_update(TimePoint now);

    // Ends the period: frame count, period length, longest frame interval. The
    // next period begins at the last frame update.
    std::tuple<std::uint64_t, Span, Span> reset();

    // later - earlier, or zero when later is not after earlier; never wraps.
    static Span span_between(TimePoint earlier, TimePoint later);
};

// The application state the GUI state carries.
struct UiInfo {
    SystemMode system_mode = SystemMode::Startup;
    std::optional<GridSelectParams> selected_grid;
    std::shared_ptr<const std::vector<GridSelectParams>> grid_select_params;
    FrameStatistics frame_statistics;

    explicit UiInfo(std::vector<GridSelectParams> grids, std::optional<FrameStatistics::TimePoint> now = std::nullopt);

    [[nodiscard]] SystemMode get_mode() const { return system_mode; }

    // Logs and prints "System state change: A -> B", then stores the mode.
    void change_mode(SystemMode mode);
};

}  // namespace velmont::libdialog::uiinfo
