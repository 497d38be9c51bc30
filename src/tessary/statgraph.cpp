/*
 * Keeps a fixed number of recent samples in a ring and draws them as a single filled line under a
 * title. StatGraph::push() feeds the ring, and ui() reads it oldest first, copying the points into
 * a PlotLine for the plot. Drawing leaves the samples unchanged.
 */
#include "tessary/statgraph.hpp"

#include <cstdlib>

#include <imgui.h>

#include "toolkit/fatal.hpp"

namespace tessary::statgraph {

namespace {
std::size_t checked_length(std::size_t length) {
    if (length == 0) toolkit::fatal_stop("assertion failed: length > 0", toolkit::StopReason::Fault);
    return length;
}
}  // namespace

// length_ is declared before values_, so the zero check runs before any storage is made.
TimeSeries::TimeSeries(std::size_t length) : length_(checked_length(length)), values_(length_, 0.0f) {}

// With length 3, pushing 1, 2, 3, 4 puts 4 in slot 0 and moves head_ to 1, so reading gives 2, 3,
// 4.
void TimeSeries::push(float value) {
    if (count_ < length_) {
        values_[(head_ + count_) % length_] = value;
        ++count_;
    } else {
        // Full: the oldest slot becomes the newest.
        values_[head_] = value;
        head_ = (head_ + 1) % length_;
    }
}

StatGraph::StatGraph(std::string title_text, std::pair<float, float> range, std::size_t length,
                     std::string_view id_text)
    : title(std::move(title_text)), y_range(range), id(toolkit::id_from_text(id_text)), time_series(length) {}

toolkit::LinePlot::Response StatGraph::ui() {
    // Group: top-down, left-aligned, nothing stretched.
    ImGui::BeginGroup();
    ImGui::TextUnformatted(title.c_str());

    toolkit::PlotLine line;
    line.points.reserve(time_series.size());
    for (const toolkit::PlotPoint p : time_series.as_plot_points()) line.points.push_back(p);
    line.fill_to = 0.0;
    // The plot is given x from 0 to the ring's capacity, not its current size, along with both
    // ends of y_range.
    const toolkit::LinePlot plot = toolkit::LinePlot(id)
                                       .view_aspect(5.0f)
                                       .include_x(0.0)
                                       .include_x(static_cast<double>(time_series.length()))
                                       .include_y(static_cast<double>(y_range.first))
                                       .include_y(static_cast<double>(y_range.second))
                                       .show_x(false);
    const toolkit::LinePlot::Response response = plot.show(std::span<const toolkit::PlotLine>(&line, 1));
    ImGui::EndGroup();
    return response;
}

}  // namespace tessary::statgraph
