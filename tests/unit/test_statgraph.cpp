/*
 * Tests a series of fixed length and the graph that plots it. The series tests push more values
 * than fit and read the points back, checking order, numbering and that the storage stays in
 * place. The graph tests draw headless frames and judge the returned bounds, rectangle and hover
 * text. Pointer input set between frames takes effect in a later one, so the hover and drag tests
 * draw once to learn where the plot is and then again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tessary/statgraph.hpp"
#include "widgets_harness.hpp"

using tessary::statgraph::StatGraph;
using tessary::statgraph::TimeSeries;
using toolkit::PlotPoint;
using widgets_test::HeadlessGui;

namespace {

std::vector<PlotPoint> points_of(const TimeSeries& s) {
    std::vector<PlotPoint> out;
    for (const PlotPoint p : s.as_plot_points()) out.push_back(p);
    return out;
}

// Shows the graph for two frames in a 600-point wide window; the last response.
toolkit::LinePlot::Response show(HeadlessGui& gui, StatGraph& graph, float* label_top = nullptr) {
    toolkit::LinePlot::Response r;
    for (int i = 0; i < 2; ++i) {
        gui.frame([&] {
            HeadlessGui::fixed_window("stats", ImVec2(0, 0), ImVec2(600, 400), [&] {
                // Taken before the graph is drawn, so it is the top of the title line and not of
                // the plot.
                if (label_top) *label_top = ImGui::GetCursorScreenPos().y;
                r = graph.ui();
            });
        });
    }
    return r;
}

}  // namespace

TEST(TimeSeries, LengthOneKeepsOnlyTheNewest) {
    TimeSeries s(1);
    EXPECT_TRUE(points_of(s).empty());
    s.push(1.5f);
    s.push(2.5f);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(points_of(s), (std::vector<PlotPoint>{{0.0, 2.5}}));
    s.push(-3.0f);
    EXPECT_EQ(points_of(s), (std::vector<PlotPoint>{{0.0, -3.0}}));
}

TEST(TimeSeries, OverflowKeepsTheLastValuesOldestFirst) {
    TimeSeries s(4);
    s.push(0.0f);
    s.push(1.0f);
    EXPECT_EQ(points_of(s), (std::vector<PlotPoint>{{0.0, 0.0}, {1.0, 1.0}}));
    // Eleven values, 0 to 10, go into four places, so 7 to 10 are left. Their x values start again
    // at 0 and give the position in the series, not the number of the push.
    for (int i = 2; i < 11; ++i) s.push(static_cast<float>(i));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(points_of(s), (std::vector<PlotPoint>{{0.0, 7.0}, {1.0, 8.0}, {2.0, 9.0}, {3.0, 10.0}}));
    // Reading the points changes nothing.
    EXPECT_EQ(points_of(s), points_of(s));
    EXPECT_EQ(s.size(), 4u);
}

TEST(TimeSeries, StorageIsMadeOnceAndNeverMoves) {
    constexpr std::size_t length = 37;
    TimeSeries s(length);
    const float* storage = s.storage();
    EXPECT_EQ(s.storage_capacity(), length);
    for (std::size_t i = 0; i < 10 * length; ++i) {
        s.push(static_cast<float>(i));
        ASSERT_EQ(s.storage(), storage);
        ASSERT_EQ(s.storage_capacity(), length);
        ASSERT_LE(s.size(), length);
    }
    // The loop pushes 370 values, 0 to 369. The last 37 begin at 370 - 37 = 333, which is 9 * 37.
    EXPECT_EQ(points_of(s).front().y, static_cast<double>(9 * length));
}

TEST(TimeSeriesDeathTest, LengthZeroStops) {
    EXPECT_DEATH(TimeSeries(0), "assertion failed: length > 0");
    EXPECT_DEATH(StatGraph("t", {0.0f, 0.1f}, 0, "g"), "assertion failed: length > 0");
}

TEST(StatGraph, EmptySeriesStillSpansLengthAndRange) {
    HeadlessGui gui;
    StatGraph graph("Frame time", {0.0f, 0.1f}, 100, "avg");
    float label_top = 0.0f;
    const auto r = show(gui, graph, &label_top);
    EXPECT_LE(r.bounds.min_x, 0.0);
    EXPECT_GE(r.bounds.max_x, 100.0);
    EXPECT_LE(r.bounds.min_y, 0.0);
    EXPECT_GE(r.bounds.max_y, 0.1);
    // Only a small margin beyond what must be shown.
    EXPECT_LT(r.bounds.max_x, 110.0);
    EXPECT_LT(r.bounds.max_y, 0.12);
    // The title line sits above the plot, which is five times as wide as high.
    EXPECT_GE(r.rect.Min.y, label_top + ImGui::GetTextLineHeight());
    EXPECT_FLOAT_EQ(r.rect.GetWidth(), 600.0f);
    EXPECT_FLOAT_EQ(r.rect.GetWidth() / r.rect.GetHeight(), 5.0f);
}

TEST(StatGraph, RangeOrderDoesNotMatter) {
    HeadlessGui gui;
    StatGraph up("a", {0.0f, 0.1f}, 50, "up");
    StatGraph down("b", {0.1f, 0.0f}, 50, "down");
    // Only the order of the two limits differs in effect, so equal bounds show that the range is
    // sorted or treated alike either way.
    EXPECT_EQ(show(gui, up).bounds, show(gui, down).bounds);
}

TEST(StatGraph, ValuesOutsideTheRangeWidenIt) {
    HeadlessGui gui;
    StatGraph graph("Longest", {0.0f, 0.1f}, 20, "max");
    graph.push(0.25f);
    const auto r = show(gui, graph);
    EXPECT_GE(r.bounds.max_y, 0.25);
    EXPECT_LE(r.bounds.min_y, 0.0);
    EXPECT_GE(r.bounds.max_x, 20.0);
    // The earlier 0.25 pushed the top beyond 0.1; this value lies below the lower limit and must
    // widen the other side.
    graph.push(-0.5f);
    EXPECT_LE(show(gui, graph).bounds.min_y, -0.5);
}

TEST(StatGraph, HoverReadoutShowsTheValueOnly) {
    HeadlessGui gui;
    StatGraph graph("Frame time", {0.0f, 0.1f}, 10, "avg");
    for (int i = 0; i < 10; ++i) graph.push(0.05f);
    const auto r = show(gui, graph);
    // The first showing is needed to learn where the plot lies; the pointer then rests on its
    // centre for the next one.
    gui.pointer(r.rect.GetCenter());
    const auto hovered = show(gui, graph);
    ASSERT_TRUE(hovered.hovered);
    ASSERT_TRUE(hovered.hover_text.has_value());
    EXPECT_EQ(hovered.hover_text->find("x ="), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(hovered.hover_text->rfind("y = ", 0), 0u) << *hovered.hover_text;
}

TEST(StatGraph, TwoGraphsKeepTheirOwnViews) {
    HeadlessGui gui;
    StatGraph a("a", {0.0f, 1.0f}, 10, "first");
    StatGraph b("b", {0.0f, 1.0f}, 10, "second");
    const auto both = [&] {
        std::pair<toolkit::LinePlot::Response, toolkit::LinePlot::Response> r;
        gui.frame([&] {
            HeadlessGui::fixed_window("stats", ImVec2(0, 0), ImVec2(500, 500), [&] {
                r.first = a.ui();
                r.second = b.ui();
            });
        });
        return r;
    };
    both();
    const auto start = both();
    // Drag the first plot 100 points to the right.
    const ImVec2 c = start.first.rect.GetCenter();
    // The pointer first arrives with the button up, then presses, moves and releases, with a frame
    // drawn after each step. ImGui compares input between frames, so steps merged into one frame
    // could be lost as a drag.
    gui.pointer(c, false);
    both();
    gui.pointer(c, true);
    both();
    gui.pointer(ImVec2(c.x + 100, c.y), true);
    both();
    gui.pointer(ImVec2(c.x + 100, c.y), false);
    both();
    const auto after = both();
    // Dragging to the right moves the content with the pointer, so smaller x values come into view
    // at the left edge. The second graph must keep exactly the bounds it had.
    EXPECT_LT(after.first.bounds.min_x, start.first.bounds.min_x);
    EXPECT_EQ(after.second.bounds, start.second.bounds);
}
