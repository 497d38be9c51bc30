// The performance-statistics dialog's module.
#pragma once

#include <any>
#include <cstddef>
#include <string>
#include <string_view>

#include "tessary/guistate.hpp"
#include "tessary/lib.hpp"
#include "tessary/statgraph.hpp"
#include "toolkit/ids.hpp"

namespace velmont::libdialog::dialogs::dialogstats {

// The frame-time report of one statistics period, in seconds. Frame drawing
// hands it to the menu group and the windows directly, never on the channel.
struct StatisticsEvent {
    float frame_time_average = 0.0F;
    float frame_time_longest = 0.0F;
};

// A closable window of two graphs: the average and the longest frame interval
// of each statistics period. History starts when the window opens.
class StatisticsWindow final : public tessary::GuiWindow {
public:
    StatisticsWindow(std::string_view id, std::string_view title, std::size_t length,
                     const tessary::CommonState& state);
    static tessary::WindowLink new_link(std::string_view id, std::string_view title, std::size_t length,
                                        const tessary::CommonState& state);
    // Opens the window unless it is open already; an open window keeps its samples.
    static void open_window(tessary::CommonState& state);

    void draw(const toolkit::Context& ctx, tessary::CommonState& state) override;
    [[nodiscard]] bool retain() const override { return is_open; }
    // Takes a sample from each StatisticsEvent; other events are ignored.
    void pass_event(tessary::CommonState& state, const tessary::BoxedEvent& event) override;
    [[nodiscard]] toolkit::Id get_id() const override { return id; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const StatisticsWindow*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    std::string title;
    toolkit::Id id;
    bool is_open = true;
    tessary::statgraph::StatGraph frame_time_average;
    tessary::statgraph::StatGraph frame_time_longest;
};

}  // namespace velmont::libdialog::dialogs::dialogstats
