// A small line plot drawn with ImDrawList: automatic bounds, pan by dragging,
// zoom by the wheel, double-click back to automatic bounds, a hover readout,
// and line items with the area down to a reference value filled.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "toolkit/ids.hpp"

namespace toolkit {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(PlotPoint, PlotPoint) = default;
};

// The plot's view in data coordinates. An empty range on an axis has min > max.
struct Bounds {
    double min_x = 0.0;
    double max_x = 0.0;
    double min_y = 0.0;
    double max_y = 0.0;

    static Bounds nothing();
    void extend_x(double x);
    void extend_y(double y);
    [[nodiscard]] bool valid_x() const { return min_x <= max_x; }
    [[nodiscard]] bool valid_y() const { return min_y <= max_y; }
    [[nodiscard]] double width() const { return max_x - min_x; }
    [[nodiscard]] double height() const { return max_y - min_y; }
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct PlotLine {
    std::vector<PlotPoint> points;
    // 0 picks the plot's colour for this item's place.
    ImU32 color = 0;
    float width = 1.0f;
    // Fills the area between the line and this y value.
    std::optional<double> fill_to;
};

class LinePlot {
public:
    struct Response {
        ImGuiID id = 0;
        ImRect rect;
        Bounds bounds;
        bool hovered = false;
        bool dragged = false;
        // The readout shown under the pointer this frame, if any.
        std::optional<std::string> hover_text;
    };

    // `id` keys the view the plot remembers (after the user pans or zooms).
    explicit LinePlot(Id id) : id_(id) {}

    // Width divided by height of the plot area; the width is all that is available.
    LinePlot& view_aspect(float aspect) {
        aspect_ = aspect;
        return *this;
    }
    LinePlot& include_x(double x) {
        include_x_.push_back(x);
        return *this;
    }
    LinePlot& include_y(double y) {
        include_y_.push_back(y);
        return *this;
    }
    LinePlot& show_x(bool show) {
        show_x_ = show;
        return *this;
    }
    LinePlot& show_y(bool show) {
        show_y_ = show;
        return *this;
    }

    // Lays the plot out in the current window and draws the given lines.
    Response show(std::span<const PlotLine> lines) const;

    // The bounds automatic mode shows for these lines (includes and margin applied).
    [[nodiscard]] Bounds auto_bounds(std::span<const PlotLine> lines) const;

    // Fraction of the data range added on each side of automatic bounds.
    static constexpr double margin_fraction = 0.05;

private:
    Id id_;
    float aspect_ = 2.0f;
    std::vector<double> include_x_;
    std::vector<double> include_y_;
    bool show_x_ = true;
    bool show_y_ = true;
};

// One grid line's number, placed inside the plot area.
struct AxisLabel {
    std::string text;
    ImVec2 pos;  // top-left corner
    ImVec2 size;
    bool vertical_axis = false;  // a y value
};

// The numbers of the grid lines at steps of step_x and step_y: x values along
// the bottom edge right of their line, y values at the left edge above their
// line. Each lies wholly inside `rect` (moved in from an edge when its line is
// near it), and an x value that would cover a y value is left out.
std::vector<AxisLabel> axis_labels(const ImRect& rect, const Bounds& bounds, double step_x, double step_y);

}  // namespace toolkit
