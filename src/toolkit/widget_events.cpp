#include "toolkit/widget_events.hpp"

#include <cstdio>

#include <imgui_internal.h>

#include "toolkit/per_context.hpp"

namespace toolkit {

namespace {

struct Tracker {
    std::vector<WidgetEvent> events;
    ImGuiID last_nav_id = 0;
    ImGuiID last_text_id = 0;
    int last_select_start = 0;
    int last_select_end = 0;
};

void push(Tracker& t, WidgetEventKind kind, ImGuiID id) {
    for (const auto& e : t.events) {
        if (e.kind == kind && e.id == id) return;
    }
    t.events.push_back(WidgetEvent{kind, id});
}

// Runs at the start of EndFrame, when every item of the frame has been
// submitted and ImGui's hover/active/nav bookkeeping for it is final.
void on_end_frame(ImGuiContext* ctx, ImGuiContextHook* hook) {
    auto& t = *static_cast<Tracker*>(hook->UserData);
    ImGuiContext& g = *ctx;
    t.events.clear();

    // Clicks: a button released over the item it was pressed on (ImGui clears
    // the active id on that release), or over an item that never takes the
    // active id because it acts on release (menu entries).
    for (int b = 0; b < IM_ARRAYSIZE(g.IO.MouseReleased); ++b) {
        if (!g.IO.MouseReleased[b] || g.HoveredId == 0) continue;
        const bool pressed_here = g.ActiveIdPreviousFrame == g.HoveredId;
        const bool release_only = g.ActiveIdPreviousFrame == 0;
        if (!pressed_here && !release_only) continue;
        const int count = g.IO.MouseClickedLastCount[b];
        const WidgetEventKind kind = count >= 3   ? WidgetEventKind::TripleClicked
                                     : count == 2 ? WidgetEventKind::DoubleClicked
                                                  : WidgetEventKind::Clicked;
        push(t, kind, g.HoveredId);
    }

    // Focus: a text field that became active, or keyboard navigation moving
    // to another item (only while the navigation highlight is shown, so that
    // ImGui's silent initial focus of new windows does not count).
    const bool text_active = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
    if (g.ActiveIdIsJustActivated && text_active) push(t, WidgetEventKind::FocusGained, g.ActiveId);
    if (g.NavId != t.last_nav_id && g.NavId != 0 && !g.NavDisableHighlight) {
        push(t, WidgetEventKind::FocusGained, g.NavId);
    }
    t.last_nav_id = g.NavId;

    // Value changes: an item marked edited this frame. A checkbox releases
    // its active id before it reports the change, so fall back to the item
    // that was active in the previous frame.
    if (g.ActiveIdHasBeenEditedThisFrame) {
        const ImGuiID id = g.ActiveId != 0 ? g.ActiveId : g.ActiveIdPreviousFrame;
        if (id != 0) push(t, WidgetEventKind::ValueChanged, id);
    }

    // Text selection: the active text field's selection range moved.
    if (text_active) {
        const int start = g.InputTextState.Stb.select_start;
        const int end = g.InputTextState.Stb.select_end;
        if (t.last_text_id == g.ActiveId && (start != t.last_select_start || end != t.last_select_end) &&
            start != end) {
            push(t, WidgetEventKind::TextSelectionChanged, g.ActiveId);
        }
        t.last_text_id = g.ActiveId;
        t.last_select_start = start;
        t.last_select_end = end;
    } else {
        t.last_text_id = 0;
    }
}

}  // namespace

void track_widget_events(ImGuiContext* ctx) {
    if (!ctx || detail::PerContext<Tracker>::find(ctx)) return;
    // The tracker stays where it is until the context goes, hook and all.
    ImGuiContextHook end_frame;
    end_frame.Type = ImGuiContextHookType_EndFramePre;
    end_frame.Callback = &on_end_frame;
    end_frame.UserData = &detail::PerContext<Tracker>::get(ctx);
    ImGui::AddContextHook(ctx, &end_frame);
}

const std::vector<WidgetEvent>& frame_widget_events() {
    static const std::vector<WidgetEvent> none;
    const Tracker* tracker = detail::PerContext<Tracker>::find();
    return tracker ? tracker->events : none;
}

std::string debug_text(const std::vector<WidgetEvent>& events) {
    std::string out = "[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i) out += ", ";
        switch (events[i].kind) {
            case WidgetEventKind::Clicked: out += "Clicked"; break;
            case WidgetEventKind::DoubleClicked: out += "DoubleClicked"; break;
            case WidgetEventKind::TripleClicked: out += "TripleClicked"; break;
            case WidgetEventKind::FocusGained: out += "FocusGained"; break;
            case WidgetEventKind::ValueChanged: out += "ValueChanged"; break;
            case WidgetEventKind::TextSelectionChanged: out += "TextSelectionChanged"; break;
        }
        char buf[24];
        std::snprintf(buf, sizeof buf, "(0x%x)", events[i].id);
        out += buf;
    }
    return out + "]";
}

}  // namespace toolkit
