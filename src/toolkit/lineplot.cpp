/*
 * Draws an interactive line plot and remembers how far the user has panned or zoomed it. In show,
 * the automatic bounds are worked out first, the remembered view then takes a double-click, drag
 * or wheel turn, and only after that are the grid, fills, lines and readout drawn through one
 * Transform. The view lives in a map keyed by plot id, so it outlasts the LinePlot object, while
 * everything else is rebuilt each frame. Points with a non-finite coordinate are dropped both from
 * the bounds and from the drawing, so the two agree.
 */
#include "toolkit/lineplot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "toolkit/per_context.hpp"

namespace toolkit {

namespace {

// What a plot remembers between frames, keyed by its id.
struct View {
    // True until a drag or zoom changes the view; a double-click sets it again. While true, the
    // bounds below are overwritten from the data on each show.
    bool automatic = true;
    Bounds bounds;
};
using Views = std::unordered_map<std::uint64_t, View>;

constexpr float grid_spacing_px = 64.0f;  // aimed-for distance between grid lines
constexpr float hover_radius_px = 12.0f;  // how near a point must be to be read out
constexpr float zoom_per_wheel_step = 1.15f;
constexpr float fill_alpha = 0.2f;
// Ends the grid and label loops even if the values are so large that adding 1 to the index no
// longer changes it.
constexpr int max_grid_lines = 64;

// 1, 2 or 5 times a power of ten, at least `raw`.
double nice_step(double raw) {
    // Written as a negated comparison so that NaN is caught along with zero and negative input,
    // before log10 sees it.
    if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / magnitude;
    // For raw = 37 the magnitude is 10 and r is 3.7, so the factor is 5 and the step 50. The last
    // case, 10, moves on to the next power of ten.
    const double factor = r <= 1.0 ? 1.0 : r <= 2.0 ? 2.0 : r <= 5.0 ? 5.0 : 10.0;
    return factor * magnitude;
}

int decimals_for(double step, int extra) {
    if (!(step > 0.0)) return 0;
    // A step of 0.05 has a floored logarithm of -2 and gets 2 decimals; a step of 20 would give -1
    // and is clamped to 0. The readout passes extra = 1 to be finer than the grid labels.
    return std::clamp(extra - static_cast<int>(std::floor(std::log10(step))), 0, 12);
}

std::string number_text(double v, int decimals) {
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0.0;  // no "-0.00"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

double axis_step(double range, float pixels) {
    // With 640 pixels the aim is 10 intervals: a range of 37 gives a raw step of 3.7, rounded up
    // to 5. Rounding up keeps lines from crowding closer than the aimed-for distance; a plot
    // narrower than that still counts as one interval.
    const double lines = std::max(1.0, static_cast<double>(pixels) / grid_spacing_px);
    return nice_step(range / lines);
}

ImU32 auto_color(std::size_t index) {
    constexpr float golden = 0.618034f;
    // Stepping the hue by the golden ratio keeps neighbouring items apart without knowing how many
    // there are: indexes 0, 1 and 2 give about 0.58, 0.20 and 0.82.
    const float hue = std::fmod(0.58f + static_cast<float>(index) * golden, 1.0f);
    return ImColor::HSV(hue, 0.65f, 0.95f);
}

// Scales only the alpha byte and rounds it, so 255 at 0.2 becomes 51. The factor must stay within
// 0 to 1, as a larger product would not fit the byte.
ImU32 with_alpha(ImU32 color, float factor) {
    const auto a = static_cast<float>((color >> IM_COL32_A_SHIFT) & 0xFF) * factor;
    return (color & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a + 0.5f) << IM_COL32_A_SHIFT);
}

// Maps between data and screen coordinates for one frame.
struct Transform {
    ImRect rect;
    Bounds b;
    // Screen y grows downward, so y is measured up from the bottom edge: with bounds 0 to 10 and a
    // rectangle from 100 to 300, y = 2.5 lands at 250. Both ranges must be non-zero, as they are
    // divisors.
    [[nodiscard]] ImVec2 to_screen(PlotPoint p) const {
        const double fx = (p.x - b.min_x) / b.width();
        const double fy = (p.y - b.min_y) / b.height();
        return ImVec2(rect.Min.x + static_cast<float>(fx) * rect.GetWidth(),
                      rect.Max.y - static_cast<float>(fy) * rect.GetHeight());
    }
    [[nodiscard]] PlotPoint to_data(ImVec2 s) const {
        return PlotPoint{b.min_x + (s.x - rect.Min.x) / rect.GetWidth() * b.width(),
                         b.min_y + (rect.Max.y - s.y) / rect.GetHeight() * b.height()};
    }
};

void draw_grid(ImDrawList* dl, const Transform& t, double step_x, double step_y) {
    const ImU32 grid = with_alpha(ImGui::GetColorU32(ImGuiCol_Border), 0.6f);
    const ImU32 axis = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_TextDisabled);

    // The index of the first multiple of the step inside the view: a minimum of 3 with step 2
    // gives 2, so the first line is at 4. Multiplying the index each time avoids the drift of
    // repeated addition.
    const double first_x = std::ceil(t.b.min_x / step_x);
    for (int k = 0; k < max_grid_lines; ++k) {
        const double x = (first_x + k) * step_x;
        if (x > t.b.max_x) break;
        const float sx = t.to_screen(PlotPoint{x, 0.0}).x;
        dl->AddLine(ImVec2(sx, t.rect.Min.y), ImVec2(sx, t.rect.Max.y), std::fabs(x) < step_x * 1e-6 ? axis : grid);
    }
    const double first_y = std::ceil(t.b.min_y / step_y);
    for (int k = 0; k < max_grid_lines; ++k) {
        const double y = (first_y + k) * step_y;
        if (y > t.b.max_y) break;
        const float sy = t.to_screen(PlotPoint{0.0, y}).y;
        dl->AddLine(ImVec2(t.rect.Min.x, sy), ImVec2(t.rect.Max.x, sy), std::fabs(y) < step_y * 1e-6 ? axis : grid);
    }
    // The labels get the same bounds and steps as the lines above, which keeps each number beside
    // its own line.
    for (const AxisLabel& label : axis_labels(t.rect, t.b, step_x, step_y)) {
        dl->AddText(label.pos, text, label.text.c_str());
    }
}

// The area between a line and its reference value, one segment at a time so
// that a segment crossing the reference stays two convex pieces.
void draw_fill(ImDrawList* dl, const Transform& t, const std::vector<ImVec2>& pts, double ref, ImU32 color) {
    const float ry = t.to_screen(PlotPoint{0.0, ref}).y;
    const ImDrawListFlags saved = dl->Flags;
    dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;  // no seams between neighbouring pieces
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const ImVec2 a = pts[i - 1];
        const ImVec2 b = pts[i];
        const float da = a.y - ry;
        const float db = b.y - ry;
        // Only strictly opposite signs count as a crossing. A segment that merely touches the
        // reference goes to the quad branch, where an edge shrinks to a point.
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) {
            // The share of the segment before the crossing: da = -10 and db = 30 give 0.25. The
            // signs differ here, so the divisor cannot be zero.
            const float f = da / (da - db);
            const ImVec2 cross(a.x + (b.x - a.x) * f, ry);
            dl->AddTriangleFilled(a, cross, ImVec2(a.x, ry), color);
            dl->AddTriangleFilled(cross, b, ImVec2(b.x, ry), color);
        } else {
            dl->AddQuadFilled(a, b, ImVec2(b.x, ry), ImVec2(a.x, ry), color);
        }
    }
    // The draw list belongs to the whole window, so later shapes need their old flags back.
    dl->Flags = saved;
}

bool finite(PlotPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::vector<AxisLabel> axis_labels(const ImRect& rect, const Bounds& bounds, double step_x, double step_y) {
    std::vector<AxisLabel> labels;
    if (!(step_x > 0.0) || !(step_y > 0.0) || !(bounds.width() > 0.0) || !(bounds.height() > 0.0)) return labels;
    const Transform t{rect, bounds};
    constexpr float pad = 2.0f;
    const auto inside = [&](ImVec2 pos, ImVec2 size) {
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires; a label larger than the plot is then pinned to the left or top edge.
        pos.x = std::clamp(pos.x, rect.Min.x + pad, std::max(rect.Min.x + pad, rect.Max.x - pad - size.x));
        pos.y = std::clamp(pos.y, rect.Min.y + pad, std::max(rect.Min.y + pad, rect.Max.y - pad - size.y));
        return pos;
    };
    const auto overlaps = [](const AxisLabel& a, ImVec2 pos, ImVec2 size) {
        return pos.x < a.pos.x + a.size.x && a.pos.x < pos.x + size.x && pos.y < a.pos.y + a.size.y &&
               a.pos.y < pos.y + size.y;
    };
    const auto covers_one = [&](ImVec2 pos, ImVec2 size) {
        return std::any_of(labels.begin(), labels.end(), [&](const AxisLabel& o) { return overlaps(o, pos, size); });
    };
    // From the top down, so the top value always shows; a value too near the
    // top edge for the room above its line goes below it, and one that would
    // cover the value above it is left out.
    const int dy = decimals_for(step_y, 0);
    const double last_y = std::floor(bounds.max_y / step_y);
    for (int k = 0; k < max_grid_lines; ++k) {
        const double y = (last_y - k) * step_y;
        if (y < bounds.min_y) break;
        const float sy = t.to_screen(PlotPoint{0.0, y}).y;
        std::string text = number_text(y, dy);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        float top = sy - size.y - pad;
        // With the plot's top at 100, a line at 105 and text 13 high, the place above would start
        // at 90, so the label starts at 107 instead.
        if (top < rect.Min.y + pad) top = sy + pad;
        const ImVec2 pos = inside(ImVec2(rect.Min.x + pad, top), size);
        if (covers_one(pos, size)) continue;
        labels.push_back({std::move(text), pos, size, true});
    }
    const int dx = decimals_for(step_x, 0);
    const double first_x = std::ceil(bounds.min_x / step_x);
    for (int k = 0; k < max_grid_lines; ++k) {
        const double x = (first_x + k) * step_x;
        if (x > bounds.max_x) break;
        const float sx = t.to_screen(PlotPoint{x, 0.0}).x;
        std::string text = number_text(x, dx);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        const ImVec2 pos = inside(ImVec2(sx + pad, rect.Max.y - size.y - pad), size);
        // The y labels are already in the list, so they win the shared corner. Earlier x labels
        // are tested too, which thins out wide numbers.
        if (covers_one(pos, size)) continue;
        labels.push_back({std::move(text), pos, size, false});
    }
    return labels;
}

Bounds Bounds::nothing() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Inverted infinities let the first value set both ends, as min(inf, 3) and max(-inf, 3) are
    // both 3. An axis that gets no value stays invalid, which auto_bounds tests for.
    return Bounds{inf, -inf, inf, -inf};
}

void Bounds::extend_x(double x) {
    if (!std::isfinite(x)) return;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
}

void Bounds::extend_y(double y) {
    if (!std::isfinite(y)) return;
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
}

Bounds LinePlot::auto_bounds(std::span<const PlotLine> lines) const {
    Bounds b = Bounds::nothing();
    for (const PlotLine& line : lines) {
        for (const PlotPoint& p : line.points) {
            // One bad coordinate drops the whole point, so its good one does not stretch an axis
            // for something that is not drawn.
            if (!finite(p)) continue;
            b.extend_x(p.x);
            b.extend_y(p.y);
        }
    }
    for (double x : include_x_) b.extend_x(x);
    // A line's fill_to does not widen the bounds; a caller that wants the reference value in view
    // includes it here.
    for (double y : include_y_) b.extend_y(y);
    // Nothing to show on an axis: a unit range around zero; a single value: a unit range around it.
    if (!b.valid_x()) {
        b.min_x = -1.0;
        b.max_x = 1.0;
    } else if (b.width() == 0.0) {
        // A zero range would make to_screen divide by zero. A single value of 3 becomes 2 to 4,
        // and 1.9 to 4.1 with the margin.
        b.min_x -= 1.0;
        b.max_x += 1.0;
    }
    if (!b.valid_y()) {
        b.min_y = -1.0;
        b.max_y = 1.0;
    } else if (b.height() == 0.0) {
        b.min_y -= 1.0;
        b.max_y += 1.0;
    }
    // Both margins are taken before any edge moves, since width() and height() change with the
    // edges. A range of 0 to 10 becomes -0.5 to 10.5.
    const double mx = b.width() * margin_fraction;
    const double my = b.height() * margin_fraction;
    b.min_x -= mx;
    b.max_x += mx;
    b.min_y -= my;
    b.max_y += my;
    return b;
}

LinePlot::Response LinePlot::show(std::span<const PlotLine> lines) const {
    Response response;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Bounds automatic = auto_bounds(lines);
    // Creates an automatic view on first use. The key is the plot's id alone, without the window's
    // id stack, so plots with the same id share a view within this map.
    View& view = detail::PerContext<Views>::get()[id_.value];
    if (view.automatic) view.bounds = automatic;
    response.bounds = view.bounds;
    if (window->SkipItems) return response;

    const float width = std::max(ImGui::GetContentRegionAvail().x, 16.0f);
    // The floor on the aspect guards against division by zero or a negative height; a width of 400
    // at aspect 2 gives a height of 200.
    const float height = std::max(width / std::max(aspect_, 1e-3f), 8.0f);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect rect(pos, ImVec2(pos.x + width, pos.y + height));
    const ImGuiID item_id = ImHashData(&id_.value, sizeof id_.value, window->IDStack.back());
    response.id = item_id;
    response.rect = rect;

    ImGui::ItemSize(rect);
    // ItemSize has already reserved the space, so a plot scrolled out of sight still holds its
    // place in the layout while input and drawing are skipped.
    if (!ImGui::ItemAdd(rect, item_id)) return response;
    ImGui::SetItemUsingMouseWheel();

    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(rect, item_id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    const ImGuiIO& io = ImGui::GetIO();
    Transform t{rect, view.bounds};

    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        view.automatic = true;
        view.bounds = automatic;
    } else {
        if (held && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
            // Dragging 40 pixels right on a plot 400 wide with a range of 10 moves the bounds by
            // -1, so the data follows the pointer. The y sign is the opposite because screen y
            // points down.
            const double dx = -io.MouseDelta.x / rect.GetWidth() * view.bounds.width();
            const double dy = io.MouseDelta.y / rect.GetHeight() * view.bounds.height();
            view.bounds.min_x += dx;
            view.bounds.max_x += dx;
            view.bounds.min_y += dy;
            view.bounds.max_y += dy;
            view.automatic = false;
        }
        if (hovered && io.MouseWheel != 0.0f && ImGui::IsMousePosValid()) {
            const double scale = std::pow(static_cast<double>(zoom_per_wheel_step), -io.MouseWheel);
            const PlotPoint c = t.to_data(io.MousePos);
            Bounds& b = view.bounds;
            const double min_range = 1e-12;
            // Both axes are tested before either changes, so a zoom applies to both or to neither
            // and the ranges cannot shrink to nothing.
            if (b.width() * scale > min_range && b.height() * scale > min_range) {
                // Scaling each edge's distance from c keeps c at the same fraction of the range:
                // for 0 to 10 with c = 4 and scale 0.5, the result is 2 to 7, with c still at 40
                // percent.
                b.min_x = c.x + (b.min_x - c.x) * scale;
                b.max_x = c.x + (b.max_x - c.x) * scale;
                b.min_y = c.y + (b.min_y - c.y) * scale;
                b.max_y = c.y + (b.max_y - c.y) * scale;
                view.automatic = false;
            }
        }
    }
    // The transform was built before the input was applied; without this the drawing would lag one
    // frame behind the view.
    t.b = view.bounds;
    response.bounds = view.bounds;
    response.hovered = hovered;
    response.dragged = held;

    ImDrawList* dl = window->DrawList;
    ImGui::RenderFrame(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, ImGui::GetStyle().FrameRounding);
    dl->PushClipRect(rect.Min, rect.Max, true);

    const double step_x = axis_step(t.b.width(), rect.GetWidth());
    const double step_y = axis_step(t.b.height(), rect.GetHeight());
    draw_grid(dl, t, step_x, step_y);

    std::optional<PlotPoint> nearest;
    // Starts at the squared radius, so a farther point never qualifies. It carries over from line
    // to line, leaving the nearest point of them all, and the later one on a tie.
    float nearest_d2 = hover_radius_px * hover_radius_px;
    const bool pointer_in = hovered && ImGui::IsMousePosValid();
    std::vector<ImVec2> pts;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const PlotLine& line = lines[li];
        const ImU32 color = line.color != 0 ? line.color : auto_color(li);
        pts.clear();
        pts.reserve(line.points.size());
        for (const PlotPoint& p : line.points) {
            if (!finite(p)) continue;
            const ImVec2 s = t.to_screen(p);
            pts.push_back(s);
            if (pointer_in) {
                const float ddx = s.x - io.MousePos.x;
                const float ddy = s.y - io.MousePos.y;
                if (ddx * ddx + ddy * ddy <= nearest_d2) {
                    nearest_d2 = ddx * ddx + ddy * ddy;
                    nearest = p;
                }
            }
        }
        // Filled before the line is drawn so that the line lies on top of its own area.
        if (line.fill_to && std::isfinite(*line.fill_to))
            draw_fill(dl, t, pts, *line.fill_to, with_alpha(color, fill_alpha));
        if (pts.size() >= 2) {
            dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), color, ImDrawFlags_None, line.width);
        } else if (pts.size() == 1) {
            // A polyline needs two points, so a lone one is shown as a dot, at least 1.5 pixels in
            // radius.
            dl->AddCircleFilled(pts[0], std::max(line.width, 1.5f), color);
        }
    }

    if (pointer_in && (show_x_ || show_y_)) {
        const ImU32 cross = with_alpha(ImGui::GetColorU32(ImGuiCol_Text), 0.5f);
        PlotPoint value = t.to_data(io.MousePos);
        ImVec2 at = io.MousePos;
        // Near a point, the readout snaps to that point's exact data value; elsewhere it reads the
        // pointer's own position.
        if (nearest) {
            value = *nearest;
            at = t.to_screen(value);
            dl->AddCircle(at, 4.0f, ImGui::GetColorU32(ImGuiCol_Text));
        }
        if (show_x_) dl->AddLine(ImVec2(at.x, rect.Min.y), ImVec2(at.x, rect.Max.y), cross);
        if (show_y_) dl->AddLine(ImVec2(rect.Min.x, at.y), ImVec2(rect.Max.x, at.y), cross);
        std::string text;
        if (show_x_) text += "x = " + number_text(value.x, decimals_for(step_x, 1));
        if (show_x_ && show_y_) text += "\n";
        if (show_y_) text += "y = " + number_text(value.y, decimals_for(step_y, 1));
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        ImVec2 tp(at.x + 8.0f, at.y - size.y - 4.0f);
        // Near the right or top edge the text is moved back inside, where the clip rectangle would
        // otherwise cut it off.
        tp.x = std::min(tp.x, rect.Max.x - size.x - 2.0f);
        tp.y = std::max(tp.y, rect.Min.y + 2.0f);
        dl->AddText(tp, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
        response.hover_text = std::move(text);
    }

    dl->PopClipRect();
    return response;
}

}  // namespace toolkit
