// A title above a line plot of the newest samples of one quantity.
#pragma once

#include <cstddef>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/ids.hpp"
#include "toolkit/lineplot.hpp"

namespace tessary::statgraph {

// The newest `length` values, oldest first. The storage is a ring of exactly
// `length` slots made once, so pushes never allocate.
class TimeSeries {
public:
    // Stops the program with "assertion failed: length > 0" for a length of 0.
    explicit TimeSeries(std::size_t length);

    // Drops the oldest value when full, then appends `value` as the newest.
    void push(float value);

    [[nodiscard]] std::size_t length() const { return length_; }
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    // The i-th held value, 0 being the oldest.
    [[nodiscard]] float operator[](std::size_t i) const { return values_[(head_ + i) % length_]; }

    // Lazily made points x = position (oldest 0), y = value; the series is not changed.
    [[nodiscard]] auto as_plot_points() const {
        return std::views::iota(std::size_t{0}, count_) | std::views::transform([this](std::size_t i) {
                   return toolkit::PlotPoint{static_cast<double>(i), static_cast<double>((*this)[i])};
               });
    }

    // The ring's storage, for checking that it stays where it was made.
    [[nodiscard]] const float* storage() const { return values_.data(); }
    [[nodiscard]] std::size_t storage_capacity() const { return values_.capacity(); }

private:
    std::size_t length_;
    std::vector<float> values_;
    std::size_t head_ = 0;   // slot of the oldest value
    std::size_t count_ = 0;  // values held
};

class StatGraph {
public:
    // Stops the program with "assertion failed: length > 0" for a length of 0.
    StatGraph(std::string title, std::pair<float, float> y_range, std::size_t length, std::string_view id);

    void push(float value) { time_series.push(value); }

    // Adds the graph to the current window: the title, then the plot. Answers the plot's response.
    toolkit::LinePlot::Response ui();

    std::string title;
    std::pair<float, float> y_range;
    toolkit::Id id;
    TimeSeries time_series;
};

}  // namespace tessary::statgraph
