#include "velmont/libdialog/uiinfo.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>

#include "tessary/debugtext.hpp"
#include "tessary/logging.hpp"
#include "toolkit/visit.hpp"

namespace velmont::libdialog::uiinfo {

namespace dt = tessary::debugtext;

std::string_view mode_name(SystemMode mode) {
    switch (mode) {
        case SystemMode::Startup: return "Startup";
        case SystemMode::Login: return "Login";
        case SystemMode::Connecting: return "Connecting";
        case SystemMode::Connected: return "Connected";
        case SystemMode::Replay: return "Replay";
        case SystemMode::Shutdown: return "Shutdown";
    }
    return "Unknown";
}

std::string GuiEvent::debug() const {
    return std::visit(
        toolkit::Overloaded{
            [](const Startup&) -> std::string { return "Startup"; },
            [](const OpenReplay& e) {
                return "OpenReplay(" +
                       dt::optional(e.path, [](const std::filesystem::path& p) { return dt::quoted(p); }) + ")";
            },
            [](const SaveReplay& e) { return "SaveReplay(" + dt::quoted(e.path) + ")"; },
            [](const LoginTo& e) { return "LoginTo(" + e.grid.debug() + ")"; },
            [](const LoginStart& e) { return "LoginStart(" + e.params.debug() + ")"; },
        },
        value);
}

FrameStatistics::Span FrameStatistics::span_between(TimePoint earlier, TimePoint later) {
    using Rep = Clock::duration::rep;
    const Rep a = later.time_since_epoch().count();
    const Rep b = earlier.time_since_epoch().count();
    if (a <= b) return Span::zero();
    if (b < 0 && a > std::numeric_limits<Rep>::max() + b) return Span::max();
    const Clock::duration difference(a - b);
    if (difference > std::chrono::duration_cast<Clock::duration>(Span::max())) return Span::max();
    return std::chrono::duration_cast<Span>(difference);
}

FrameStatistics::FrameStatistics(std::optional<TimePoint> now) {
    const TimePoint start = now ? *now : Clock::now();
    last_frame_time = start;
    last_statistics_time = start;
}

FrameStatistics::Span FrameStatistics::frame_update(TimePoint now) {
    const Span since_period = span_between(last_statistics_time, now);
    const Span interval = span_between(last_frame_time, now);
    last_frame_time = now;
    if (frame_count < std::numeric_limits<std::uint64_t>::max()) ++frame_count;
    if (interval >= longest_frame_time) longest_frame_time = interval;
    return since_period;
}

std::tuple<std::uint64_t, FrameStatistics::Span, FrameStatistics::Span> FrameStatistics::reset() {
    const Span period = span_between(last_statistics_time, last_frame_time);
    const std::uint64_t count = frame_count;
    const Span longest = longest_frame_time;
    last_statistics_time = last_frame_time;
    longest_frame_time = Span::zero();
    frame_count = 0;
    return {count, period, longest};
}

UiInfo::UiInfo(std::vector<GridSelectParams> grids, std::optional<FrameStatistics::TimePoint> now)
    : grid_select_params(std::make_shared<const std::vector<GridSelectParams>>(std::move(grids))),
      frame_statistics(now) {}

void UiInfo::change_mode(SystemMode mode) {
    const std::string line = fmt::format("System state change: {} -> {}", mode_name(system_mode), mode_name(mode));
    tessary::logging::info("velmont::libdialog::uiinfo", "{}", line);
    fmt::print(stdout, "{}\n", line);
    std::fflush(stdout);
    system_mode = mode;
}

}  // namespace velmont::libdialog::uiinfo
