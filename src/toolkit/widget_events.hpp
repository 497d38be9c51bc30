// The frame's widget events: reports that a widget was clicked, gained focus,
// or had its value or text selection changed in the frame just ended.
//
// Dear ImGui keeps no such list, so a context hook reads ImGui's own item
// bookkeeping at the start of each EndFrame and derives the events from it:
// - Clicked / DoubleClicked / TripleClicked: a mouse button released this
//   frame over the hovered item that it was pressed on (ImGui's active item of
//   the previous frame), or over an item while no item was active (entries that
//   act on release, such as menu items). The kind follows ImGui's count of
//   successive clicks.
// - FocusGained: a text field that became the active item this frame, or the
//   keyboard-navigation focus moving to another item while its highlight shows.
// - ValueChanged: an item that ImGui marked as edited this frame.
// - TextSelectionChanged: the active text field's non-empty selection moved.
// This is an approximation: a press outside every window released over an
// item also counts as a click. Each (kind, item) pair is reported once a frame.
#pragma once

#include <string>
#include <vector>

#include <imgui.h>

namespace toolkit {

enum class WidgetEventKind { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged, TextSelectionChanged };

struct WidgetEvent {
    WidgetEventKind kind;
    ImGuiID id;
};

// Starts recording widget events in the context (once per context).
void track_widget_events(ImGuiContext* ctx);

// The events of the frame most recently ended on the current context.
const std::vector<WidgetEvent>& frame_widget_events();

// "[Clicked(0x1234), FocusGained(0x5678)]"
std::string debug_text(const std::vector<WidgetEvent>& events);

}  // namespace toolkit
