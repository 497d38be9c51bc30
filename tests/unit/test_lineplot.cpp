/*
 * Drives LinePlot through whole GUI frames without a display and checks what it returns and draws.
 * The fixture keeps the lines, and its frame helper shows them in a fixed 400 by 400 window and
 * hands back the plot's response. A test changes the lines or the pointer, runs another frame and
 * compares. View state is remembered per plot id from frame to frame, so tests that need fresh
 * bounds use a new id. The last test computes axis labels directly from a rectangle and bounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/lineplot.hpp"
#include "widgets_harness.hpp"

using toolkit::Bounds;
using toolkit::LinePlot;
using toolkit::PlotLine;
using toolkit::PlotPoint;
using widgets_test::HeadlessGui;

namespace {

// With no fill_to the optional stays empty; a number gives the value to which the area is filled.
// The points are moved in, and the other PlotLine fields keep their defaults.
PlotLine line_of(std::vector<PlotPoint> points, std::optional<double> fill_to = std::nullopt) {
    PlotLine l;
    l.points = std::move(points);
    l.fill_to = fill_to;
    return l;
}

class PlotTest : public ::testing::Test {
protected:
    HeadlessGui gui;
    // Read by reference each time frame runs, so a test that edits this vector changes what the
    // next frame shows.
    std::vector<PlotLine> lines{line_of({{0, 1}, {1, 3}, {2, 2}})};

    // The response is filled from inside two nested callbacks through the captured r, so it is
    // complete only after gui.frame returns. With the window at the origin, window and screen
    // coordinates coincide.
    LinePlot::Response frame(const LinePlot& plot) {
        LinePlot::Response r;
        gui.frame(
            [&] { HeadlessGui::fixed_window("plot", ImVec2(0, 0), ImVec2(400, 400), [&] { r = plot.show(lines); }); });
        return r;
    }
    // Needs an earlier frame: the window lookup gives null until a window named "plot" exists.
    // ImGui reuses the list, so its vertices describe the latest frame only.
    const ImDrawList& draw_list() { return *ImGui::FindWindowByName("plot")->DrawList; }
};

}  // namespace

TEST_F(PlotTest, AutoBoundsCoverDataAndIncludesWithAMargin) {
    const LinePlot plot = LinePlot(toolkit::id_from_text("p")).include_y(10.0).include_y(-2.0).include_x(5.0);
    // The y span is 10 - (-2) = 12, so its margin is 0.6 and the bounds become -2.6 and 10.6. The
    // data's own y values, 1 to 3, lie within the includes and change nothing.
    const Bounds b = frame(plot).bounds;
    // x: 0..5 (data and include) with 5 % on each side; y: -2..10.
    EXPECT_DOUBLE_EQ(b.min_x, -0.25);
    EXPECT_DOUBLE_EQ(b.max_x, 5.25);
    EXPECT_DOUBLE_EQ(b.min_y, -2.6);
    EXPECT_DOUBLE_EQ(b.max_y, 10.6);
    // The order of the includes does not matter.
    const LinePlot swapped = LinePlot(toolkit::id_from_text("q")).include_x(5.0).include_y(-2.0).include_y(10.0);
    EXPECT_EQ(frame(swapped).bounds, b);
}

TEST_F(PlotTest, EmptyOrFlatAxesStillGetARange) {
    lines.clear();
    const Bounds empty = frame(LinePlot(toolkit::id_from_text("e"))).bounds;
    EXPECT_LT(empty.min_x, empty.max_x);
    EXPECT_LT(empty.min_y, empty.max_y);
    // Both spans are zero here, so a margin taken as a share of the span would add nothing. The
    // NaN must not spread into the bounds either, which the finite check below makes sure of.
    lines = {line_of({{3, 7}, {3, 7}, {3, std::nan("")}})};
    const Bounds flat = frame(LinePlot(toolkit::id_from_text("f"))).bounds;
    EXPECT_LT(flat.min_x, 3.0);
    EXPECT_GT(flat.max_x, 3.0);
    EXPECT_LT(flat.min_y, 7.0);
    EXPECT_GT(flat.max_y, 7.0);
    EXPECT_TRUE(std::isfinite(flat.min_y) && std::isfinite(flat.max_y));
}

TEST_F(PlotTest, SizeFollowsTheAspect) {
    // Width comes from the window and height follows from it: 400 / 4 = 100.
    const auto r = frame(LinePlot(toolkit::id_from_text("a")).view_aspect(4.0f));
    EXPECT_FLOAT_EQ(r.rect.GetWidth(), 400.0f);
    EXPECT_FLOAT_EQ(r.rect.GetHeight(), 100.0f);
}

TEST_F(PlotTest, DragPansWheelZoomsDoubleClickResets) {
    const LinePlot plot(toolkit::id_from_text("view"));
    // One frame lets the window and plot settle before the reference response is taken from the
    // second.
    frame(plot);
    const auto start = frame(plot);
    const ImVec2 c = start.rect.GetCenter();

    // Drag 40 points left: the view moves right by 40 points' worth of x.
    gui.pointer(c, false);
    frame(plot);
    gui.pointer(c, true);
    frame(plot);
    gui.pointer(ImVec2(c.x - 40, c.y), true);
    const auto dragged = frame(plot);
    EXPECT_TRUE(dragged.dragged);
    // Data x runs from 0 to 2, so the bounds are -0.1 to 2.1, a width of 2.2. On a plot 400 points
    // wide that is 0.0055 per point, and 40 points shift min_x by 0.22 to 0.12.
    const double per_point = start.bounds.width() / start.rect.GetWidth();
    EXPECT_NEAR(dragged.bounds.min_x, start.bounds.min_x + 40 * per_point, 1e-6);
    EXPECT_NEAR(dragged.bounds.min_y, start.bounds.min_y, 1e-9);
    gui.pointer(ImVec2(c.x - 40, c.y), false);
    frame(plot);

    // The view is remembered, even when the data would move automatic bounds.
    lines[0].points.push_back({100, 100});
    const auto kept = frame(plot);
    EXPECT_EQ(kept.bounds, dragged.bounds);

    // Wheel up over the plot zooms in.
    ImGui::GetIO().MouseWheel = 1.0f;
    const auto zoomed = frame(plot);
    // Cleared so that the wheel cannot zoom again during the double-click frames.
    ImGui::GetIO().MouseWheel = 0.0f;
    EXPECT_LT(zoomed.bounds.width(), kept.bounds.width());
    EXPECT_LT(zoomed.bounds.height(), kept.bounds.height());

    // Double-click: back to automatic bounds, which now include the new point.
    const ImVec2 p(c.x - 40, c.y);
    // Both presses use the same position, since ImGui counts a double-click only when the clicks
    // are close in place and time. Each press and release gets its own frame.
    for (int i = 0; i < 2; ++i) {
        gui.pointer(p, true);
        frame(plot);
        gui.pointer(p, false);
        frame(plot);
    }
    const auto reset = frame(plot);
    EXPECT_EQ(reset.bounds, plot.auto_bounds(lines));
    EXPECT_GE(reset.bounds.max_x, 100.0);
}

TEST_F(PlotTest, HoverReadoutShowsNearestPointOrPointer) {
    const LinePlot plot(toolkit::id_from_text("hover"));
    auto r = frame(plot);
    EXPECT_FALSE(r.hover_text.has_value());

    // Right on the data point (1, 3): its values.
    const double fx = (1.0 - r.bounds.min_x) / r.bounds.width();
    const double fy = (3.0 - r.bounds.min_y) / r.bounds.height();
    gui.pointer(ImVec2(r.rect.Min.x + static_cast<float>(fx) * r.rect.GetWidth(),
                       r.rect.Max.y - static_cast<float>(fy) * r.rect.GetHeight()));
    r = frame(plot);
    ASSERT_TRUE(r.hover_text.has_value());
    EXPECT_EQ(*r.hover_text, "x = 1.00\ny = 3.0");

    // The pointer has not moved, so the same point is nearest and only the x line drops out of the
    // text.
    const LinePlot no_x = LinePlot(toolkit::id_from_text("hover")).show_x(false);
    r = frame(no_x);
    ASSERT_TRUE(r.hover_text.has_value());
    EXPECT_EQ(*r.hover_text, "y = 3.0");

    gui.pointer(ImVec2(390, 390));  // in the window, off the plot
    EXPECT_FALSE(frame(plot).hover_text.has_value());
}

TEST_F(PlotTest, FillReachesTheReferenceValue) {
    // The last point lies below the fill value and the others above, so the filled area has parts
    // on both sides of the reference line.
    lines = {line_of({{0, 1}, {1, 3}, {2, -1}}, 0.0)};
    const LinePlot plot(toolkit::id_from_text("fill"));
    const auto r = frame(plot);
    const float ref_y =
        r.rect.Max.y - static_cast<float>((0.0 - r.bounds.min_y) / r.bounds.height()) * r.rect.GetHeight();
    // Translucent vertices on the reference line, at the first and last point's x.
    const float x0 = r.rect.Min.x + static_cast<float>((0.0 - r.bounds.min_x) / r.bounds.width()) * r.rect.GetWidth();
    const float x2 = r.rect.Min.x + static_cast<float>((2.0 - r.bounds.min_x) / r.bounds.width()) * r.rect.GetWidth();
    bool at_x0 = false;
    bool at_x2 = false;
    for (const ImDrawVert& v : draw_list().VtxBuffer) {
        const unsigned alpha = (v.col >> IM_COL32_A_SHIFT) & 0xFF;
        // Opaque vertices belong to solid drawing and fully transparent ones to anti-aliased
        // edges. What remains within a thousandth of a point of the reference height is the fill.
        if (alpha == 0 || alpha == 255 || std::fabs(v.pos.y - ref_y) > 1e-3f) continue;
        if (std::fabs(v.pos.x - x0) < 1e-3f) at_x0 = true;
        if (std::fabs(v.pos.x - x2) < 1e-3f) at_x2 = true;
    }
    EXPECT_TRUE(at_x0);
    EXPECT_TRUE(at_x2);
}

TEST_F(PlotTest, AxisLabelsAllLieInsideThePlotWithoutCoveringEachOther) {
    // The statistics graph's view: x from 0 to 100, y from 0 to 0.1, with margins.
    LinePlot plot(toolkit::id_from_text("axes"));
    // The result of the chain is dropped, so these calls must change plot itself. With no lines,
    // the bounds come from the includes alone: -5 to 105 and -0.005 to 0.105.
    plot.include_x(0.0).include_x(100.0).include_y(0.0).include_y(0.1);
    const std::vector<PlotLine> none;
    const Bounds b = plot.auto_bounds(none);
    struct Case {
        ImVec2 size;
        double step_x, step_y;
        const char* top_y;
    };
    // The expected top text follows the step's decimals: a step of 0.1 gives "0.1", while 0.05 and
    // 0.02 need two places and give "0.10".
    const Case cases[] = {
        {{400, 80}, 20.0, 0.1, "0.1"},
        {{400, 80}, 20.0, 0.05, "0.10"},
        {{600, 120}, 10.0, 0.02, "0.10"},
        {{200, 40}, 50.0, 0.1, "0.1"},
    };
    gui.frame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.size.x << " x " << c.size.y << " steps " << c.step_x << ", " << c.step_y);
            const ImRect rect(ImVec2(10, 10), ImVec2(10 + c.size.x, 10 + c.size.y));
            const auto labels = toolkit::axis_labels(rect, b, c.step_x, c.step_y);
            bool hundred = false, top = false, origin_x = false, origin_y = false;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const auto& l = labels[i];
                EXPECT_GE(l.pos.x, rect.Min.x) << l.text;
                EXPECT_GE(l.pos.y, rect.Min.y) << l.text;
                EXPECT_LE(l.pos.x + l.size.x, rect.Max.x) << l.text;
                EXPECT_LE(l.pos.y + l.size.y, rect.Max.y) << l.text;
                // Compares each pair once. The strict comparisons let labels touch: one ending at
                // x = 30 and another starting at 30 do not cover each other.
                for (std::size_t j = 0; j < i; ++j) {
                    const auto& o = labels[j];
                    const bool cover = l.pos.x < o.pos.x + o.size.x && o.pos.x < l.pos.x + l.size.x &&
                                       l.pos.y < o.pos.y + o.size.y && o.pos.y < l.pos.y + l.size.y;
                    EXPECT_FALSE(cover) << l.text << " covers " << o.text;
                }
                // At a width of 200, x = 100 lies 200 * 5 / 110, about 9 points, from the right
                // edge, so this label is the one most easily cut off or dropped.
                hundred = hundred || (!l.vertical_axis && l.text == "100");
                top = top || (l.vertical_axis && l.text == c.top_y);
                origin_x = origin_x || (!l.vertical_axis && l.text == "0");
                // Parsed as a number because the zero may be written "0.0" or "0.00", depending on
                // the step. One labelled axis is enough, as the two zeros compete for the same
                // corner.
                origin_y = origin_y || (l.vertical_axis && std::stod(l.text) == 0.0);
            }
            EXPECT_TRUE(hundred) << "the last x value shows whole";
            EXPECT_TRUE(top) << "the top y value shows";
            EXPECT_TRUE(origin_x || origin_y) << "the origin is labelled";
        }
    });
}
