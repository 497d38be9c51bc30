// Identifiers of windows and widgets, made from texts or from counter values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {

// A 64-bit identifier; windows carry it in their ImGui name after "###".
struct Id {
    std::uint64_t value = 0;
    friend bool operator==(Id, Id) = default;
};

Id id_from_text(std::string_view text);
Id id_from_counter(std::uint64_t counter);

// The ImGui window name that shows `title` and is keyed by `id` alone.
std::string window_name(std::string_view title, Id id);

// The same name in a buffer of the calling thread that is reused from call to
// call, for drawing code that runs every frame; valid until the next call.
const char* frame_window_name(std::string_view title, Id id);

// The automatic identifier of a widget from its place in the current window's
// layout: the count of automatic identifiers taken in that window so far in
// this frame, under the window's current identifier scope. Widgets that take
// it in the same order every frame keep their identifiers, whatever they show.
unsigned int auto_id();

// A widget label that shows `text` and is keyed by `key` alone: an empty
// translation, or one that repeats another's text, leaves the widget's
// identifier as it is.
std::string widget_label(std::string_view text, std::string_view key);

// The same label in a buffer of the calling thread that is reused from call
// to call, for drawing code that runs every frame; valid until the next call.
const char* frame_widget_label(std::string_view text, std::string_view key);

// "Id(0x0123456789abcdef)"
std::string debug_text(Id id);

}  // namespace toolkit
