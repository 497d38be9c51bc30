#include "toolkit/panels.hpp"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <limits>
#include <string>
#include <unordered_set>

#include "toolkit/ids.hpp"
#include "toolkit/per_context.hpp"

namespace toolkit {

namespace {

constexpr float min_side_panel_height = 20.0f;

// The free area of the frame in progress. Reset lazily: the first look in a
// new frame starts again from the whole work area of the main viewport.
struct FreeArea {
    int frame = -1;
    ImRect rect;
};

ImRect& free_area() {
    FreeArea& area = detail::PerContext<FreeArea>::get();
    const int frame = ImGui::GetFrameCount();
    if (area.frame != frame) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        area.frame = frame;
        area.rect = ImRect(viewport->WorkPos, ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                                                     viewport->WorkPos.y + viewport->WorkSize.y));
    }
    return area.rect;
}

struct FrameBackdrop {
    int frame = -1;
    Backdrop backdrop;
};

// Records the panel window's background as the frame's backdrop, when it is
// the plain rectangle it should be: four vertices of the fill at the
// window's corners, the first shape of its list (ImGui draws a window's
// background before anything else of it).
void record_backdrop(const ImGuiWindow& window) {
    FrameBackdrop& record = detail::PerContext<FrameBackdrop>::get();
    record.frame = ImGui::GetFrameCount();
    record.backdrop = Backdrop{};
    const ImDrawList* dl = window.DrawList;
    if (dl->VtxBuffer.Size < 4 || dl->IdxBuffer.Size < 6) return;
    const ImVec2 min = window.Pos;
    const ImVec2 max(window.Pos.x + window.Size.x, window.Pos.y + window.Size.y);
    const ImDrawVert* v = dl->VtxBuffer.Data;
    const ImU32 fill = v[0].col;
    const ImVec2 corners[4] = {min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y)};
    for (int i = 0; i < 4; ++i)
        if (v[i].pos.x != corners[i].x || v[i].pos.y != corners[i].y || v[i].col != fill) return;
    record.backdrop = Backdrop{dl, min, max, fill};
}

ImU32 style_color(ImGuiCol idx) { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[idx]); }

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// Pushes the frame's look for the coming Begin; PopFrameStyle right after it,
// so the panel's contents see the ordinary style.
void push_frame_style(const Frame& frame, ImVec2 min_size) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.inner_margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke_width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, min_size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, frame.stroke_color);
}

void pop_frame_style() {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
}

// A soft shadow around a panel, drawn behind every window.
void draw_shadow(const ImRect& rect, const Frame& frame) {
    if (frame.shadow <= 0.0f) return;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    constexpr int layers = 4;
    for (int i = layers; i >= 1; --i) {
        const float grow = frame.shadow * static_cast<float>(i) / layers;
        dl->AddRectFilled(ImVec2(rect.Min.x - grow, rect.Min.y - grow), ImVec2(rect.Max.x + grow, rect.Max.y + grow),
                          IM_COL32(0, 0, 0, 24), frame.rounding + grow);
    }
}

// The window name of a panel: empty title, keyed by the panel's id text.
const char* panel_name(std::string_view id) { return frame_window_name("", id_from_text(id)); }

void keep_at_back() {
    if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
}

enum class Edge { Top, Bottom };

void side_panel(Edge edge, std::string_view id, const std::function<void()>& contents,
                const std::optional<Frame>& given, ImGuiWindowFlags extra_flags) {
    const Frame frame = given ? *given : side_panel_frame();
    ImRect& free = free_area();
    const ImVec2 outer = frame.outer_margin;
    const float width = std::max(free.GetWidth() - 2.0f * outer.x, 1.0f);

    if (edge == Edge::Top) {
        ImGui::SetNextWindowPos(ImVec2(free.Min.x + outer.x, free.Min.y + outer.y), ImGuiCond_Always, ImVec2(0, 0));
    } else {
        ImGui::SetNextWindowPos(ImVec2(free.Min.x + outer.x, free.Max.y - outer.y), ImGuiCond_Always, ImVec2(0, 1));
    }
    // A zero height asks ImGui to fit the height to the contents every frame.
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);

    const char* name = panel_name(id);
    push_frame_style(frame, ImVec2(1.0f, min_side_panel_height));
    ImGui::Begin(name, nullptr,
                 panel_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | extra_flags);
    pop_frame_style();
    keep_at_back();

    contents();

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect rect = window->Rect();
    // The separator along the edge that faces the free area.
    ImDrawList* dl = window->DrawList;
    dl->PushClipRect(rect.Min, rect.Max, false);
    const float y = edge == Edge::Top ? rect.Max.y - 0.5f : rect.Min.y + 0.5f;
    dl->AddLine(ImVec2(rect.Min.x, y), ImVec2(rect.Max.x, y), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    dl->PopClipRect();
    ImGui::End();

    draw_shadow(rect, frame);
    const float taken = rect.GetHeight() + 2.0f * outer.y;
    if (edge == Edge::Top) {
        free.Min.y = std::min(free.Min.y + taken, free.Max.y);
    } else {
        free.Max.y = std::max(free.Max.y - taken, free.Min.y);
    }
}

}  // namespace

Frame side_panel_frame() {
    Frame f;
    f.inner_margin = ImVec2(8.0f, 2.0f);
    f.outer_margin = ImVec2(0.0f, 0.0f);
    f.rounding = 0.0f;
    f.shadow = 0.0f;
    f.stroke_width = ImGui::GetStyle().WindowBorderSize;
    f.stroke_color = style_color(ImGuiCol_Border);
    f.fill = style_color(ImGuiCol_WindowBg);
    return f;
}

Frame central_panel_frame() {
    Frame f;
    f.inner_margin = ImGui::GetStyle().WindowPadding;
    f.outer_margin = ImVec2(0.0f, 0.0f);
    f.rounding = 0.0f;
    f.shadow = 0.0f;
    f.stroke_width = 0.0f;
    f.stroke_color = 0;
    f.fill = style_color(ImGuiCol_WindowBg);
    return f;
}

ImU32 premultiplied(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    if (a == 0) return IM_COL32(0, 0, 0, 0);
    const auto unmultiply = [a](unsigned char c) {
        const int v = (static_cast<int>(c) * 255 + a / 2) / a;
        return static_cast<unsigned char>(std::min(v, 255));
    };
    return IM_COL32(unmultiply(r), unmultiply(g), unmultiply(b), a);
}

void top_panel(std::string_view id, const std::function<void()>& contents, std::optional<Frame> frame,
               ImGuiWindowFlags extra_flags) {
    side_panel(Edge::Top, id, contents, frame, extra_flags);
}

void bottom_panel(std::string_view id, const std::function<void()>& contents, std::optional<Frame> frame,
                  ImGuiWindowFlags extra_flags) {
    side_panel(Edge::Bottom, id, contents, frame, extra_flags);
}

void central_panel(const std::function<void()>& contents, std::optional<Frame> given) {
    const Frame frame = given ? *given : central_panel_frame();
    ImRect& free = free_area();
    const ImVec2 outer = frame.outer_margin;
    const ImVec2 min(free.Min.x + outer.x, free.Min.y + outer.y);
    const ImVec2 size(std::max(free.GetWidth() - 2.0f * outer.x, 1.0f),
                      std::max(free.GetHeight() - 2.0f * outer.y, 1.0f));
    ImGui::SetNextWindowPos(min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);

    const char* name = panel_name("central_panel");
    push_frame_style(frame, ImVec2(1.0f, 1.0f));
    ImGui::Begin(name, nullptr, panel_flags);
    pop_frame_style();
    // Behind every window, side panels that appeared after it included, so
    // that its fill is the first thing the GUI draws (see frame_backdrop).
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    record_backdrop(*ImGui::GetCurrentWindow());
    contents();
    const ImRect rect = ImGui::GetCurrentWindow()->Rect();
    ImGui::End();

    draw_shadow(rect, frame);
    // The central panel covers the free area without taking it: windows
    // anchored to the free area still centre on what the side panels leave.
}

Backdrop frame_backdrop() {
    const FrameBackdrop& record = detail::PerContext<FrameBackdrop>::get();
    return record.frame == ImGui::GetFrameCount() ? record.backdrop : Backdrop{};
}

ImRect free_rect() { return free_area(); }

namespace {

// Windows that showed and wait for their place: ImGui sizes a new window in a
// hidden first frame, so the place is chosen once the size is known.
struct Placement {
    std::unordered_set<ImGuiID> waiting;
};

// The windows a new window should not cover: the top-level windows shown in
// this frame or the last, panels, popups and windows still waiting excepted.
std::vector<ImRect> open_window_rects(const ImGuiWindow* self, const Placement& placement) {
    std::vector<ImRect> rects;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    constexpr ImGuiWindowFlags not_placed =
        ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoTitleBar;
    for (const ImGuiWindow* w : g.Windows) {
        // The toolkit's own fallback window ("Debug") is never shown here.
        if (w == self || w->IsFallbackWindow || (w->Flags & not_placed) != 0) continue;
        if (!(w->Active || w->WasActive) || placement.waiting.contains(w->ID)) continue;
        rects.emplace_back(w->Pos, ImVec2(w->Pos.x + w->SizeFull.x, w->Pos.y + w->SizeFull.y));
    }
    return rects;
}

float overlap(const ImRect& a, const ImRect& b) {
    const float w = std::min(a.Max.x, b.Max.x) - std::max(a.Min.x, b.Min.x);
    const float h = std::min(a.Max.y, b.Max.y) - std::max(a.Min.y, b.Min.y);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

// The first candidate place inside the free area that covers the least of
// the open windows: the toolkit's usual first place, then beside each open
// window (right, below, left, above), then the free area's corners. A place
// where an open window already starts is never chosen while another exists.
ImVec2 choose_place(ImVec2 size, const std::vector<ImRect>& open) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect free = free_area();
    const ImVec2 margin = style.DisplaySafeAreaPadding;
    const ImVec2 lo(free.Min.x + margin.x, free.Min.y + margin.y);
    const ImVec2 hi(std::max(lo.x, free.Max.x - margin.x - size.x), std::max(lo.y, free.Max.y - margin.y - size.y));
    const float gap = style.ItemSpacing.x;

    std::vector<ImVec2> candidates;
    candidates.emplace_back(free.Min.x + 60.0f, free.Min.y + 60.0f);
    for (const ImRect& o : open) {
        candidates.emplace_back(o.Max.x + gap, o.Min.y);
        candidates.emplace_back(o.Min.x, o.Max.y + gap);
        candidates.emplace_back(o.Min.x - gap - size.x, o.Min.y);
        candidates.emplace_back(o.Min.x, o.Min.y - gap - size.y);
    }
    candidates.push_back(lo);
    candidates.emplace_back(hi.x, lo.y);
    candidates.emplace_back(lo.x, hi.y);
    candidates.push_back(hi);

    ImVec2 best = lo;
    float best_score = std::numeric_limits<float>::infinity();
    for (ImVec2 c : candidates) {
        c.x = std::floor(std::clamp(c.x, lo.x, hi.x));
        c.y = std::floor(std::clamp(c.y, lo.y, hi.y));
        const ImRect rect(c, ImVec2(c.x + size.x, c.y + size.y));
        float score = 0.0f;
        for (const ImRect& o : open) {
            score += overlap(rect, o);
            if (std::fabs(o.Min.x - c.x) < 1.0f && std::fabs(o.Min.y - c.y) < 1.0f) {
                score += 4.0f * free.GetWidth() * free.GetHeight();
            }
        }
        if (score < best_score) {
            best_score = score;
            best = c;
        }
    }
    return best;
}

}  // namespace

void place_window() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Placement& placement = detail::PerContext<Placement>::get();
    if (window->Appearing) placement.waiting.insert(window->ID);
    if (!placement.waiting.contains(window->ID)) return;
    // The toolkit's own sizing frame: the size is not known yet.
    if (window->Hidden) return;
    placement.waiting.erase(window->ID);
    const ImVec2 place = choose_place(window->SizeFull, open_window_rects(window, placement));
    ImGui::SetWindowPos(window, place, ImGuiCond_Always);
    // This frame was laid out at the old place: show it from the next one.
    window->Hidden = true;
}

void limit_next_window_to_free_area() {
    const ImRect free = free_area();
    const ImVec2 margin = ImGui::GetStyle().DisplaySafeAreaPadding;
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(std::max(free.GetWidth() - 2.0f * margin.x, 1.0f),
                                                                   std::max(free.GetHeight() - 2.0f * margin.y, 1.0f)));
}

ImVec2 free_room_for_contents() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    const ImRect free = free_area();
    const ImVec2 margin = ImGui::GetStyle().DisplaySafeAreaPadding;
    const ImVec2 padding = window ? window->WindowPadding : ImGui::GetStyle().WindowPadding;
    const float decoration = window ? window->TitleBarHeight() + window->MenuBarHeight() : 0.0f;
    return ImVec2(std::max(free.GetWidth() - 2.0f * (margin.x + padding.x), 1.0f),
                  std::max(free.GetHeight() - 2.0f * (margin.y + padding.y) - decoration, 1.0f));
}

// ImGui's hovered window: worked out in NewFrame from the pointer's position
// and the window rectangles of the previous frame, popups and open menus
// included. Unlike io.WantCaptureMouse it is false once the pointer leaves the
// GUI, even while a drag that began on a widget goes on.
bool pointer_over_gui() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->HoveredWindow != nullptr;
}

}  // namespace toolkit

namespace toolkit {

namespace {
bool holds_hidden_marker(std::string_view title) { return title.find("##") != std::string_view::npos; }
}  // namespace

std::string_view shown_title(std::string_view title) { return holds_hidden_marker(title) ? std::string_view() : title; }

void draw_window_title(std::string_view title) {
    if (!holds_hidden_marker(title)) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->Flags & ImGuiWindowFlags_NoTitleBar) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect bar = window->TitleBarRect();
    // The same room the toolkit leaves its own titles: frame padding, and the
    // close and collapse buttons where the window has them.
    float pad_left = style.FramePadding.x;
    float pad_right = style.FramePadding.x;
    const float button = ImGui::GetFontSize();
    if (window->HasCloseButton) pad_right += button + style.ItemInnerSpacing.x;
    if (!(window->Flags & ImGuiWindowFlags_NoCollapse)) pad_left += button + style.ItemInnerSpacing.x;
    const ImRect layout(ImVec2(bar.Min.x + pad_left, bar.Min.y), ImVec2(bar.Max.x - pad_right, bar.Max.y));
    const char* begin = title.data();
    const char* end = title.data() + title.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    ImDrawList* dl = window->DrawList;
    dl->PushClipRect(bar.Min, bar.Max, false);
    ImGui::RenderTextClippedEx(dl, layout.Min, layout.Max, begin, end, &size, style.WindowTitleAlign, &layout);
    dl->PopClipRect();
}

void fit_contents_to_title(std::string_view title) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    float bar = ImGui::CalcTextSize(title.data(), title.data() + title.size(), false).x + 2.0f * style.FramePadding.x;
    if (window->HasCloseButton) bar += ImGui::GetFontSize() + style.ItemInnerSpacing.x;
    if (!(window->Flags & ImGuiWindowFlags_NoCollapse)) bar += ImGui::GetFontSize() + style.ItemInnerSpacing.x;
    const float contents = bar - 2.0f * window->WindowPadding.x;
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, window->DC.CursorStartPos.x + contents);
}

}  // namespace toolkit
