// The performance-statistics dialog's module.
#pragma once

namespace velmont::libdialog::dialogs::dialogstats {

// The frame-time report of one statistics period, in seconds. Frame drawing
// hands it to the menu group and the windows directly, never on the channel.
struct StatisticsEvent {
    float frame_time_average = 0.0F;
    float frame_time_longest = 0.0F;
};

}  // namespace velmont::libdialog::dialogs::dialogstats
