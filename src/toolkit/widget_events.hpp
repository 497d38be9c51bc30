// The frame's widget events: reports that a widget was clicked, gained focus,
// or had its value or text selection changed in the frame just ended.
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
