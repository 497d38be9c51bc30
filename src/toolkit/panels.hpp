// Panels: strips along the screen's top and bottom edges and a central panel
// over what they leave free. Each panel shown in a frame takes its strip off
// the free area, in the order shown.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace toolkit {

// A panel's frame: margins, rounding, shadow, stroke and fill. Colours are in
// ImGui's straight alpha; premultiplied() converts premultiplied RGBA to it.
struct Frame {
    ImVec2 inner_margin{8.0f, 2.0f};
    ImVec2 outer_margin{0.0f, 0.0f};
    float rounding = 0.0f;
    float shadow = 0.0f;
    float stroke_width = 0.0f;
    ImU32 stroke_color = 0;
    ImU32 fill = 0;
};

// The toolkit's default frames (taken from the current style).
Frame side_panel_frame();
Frame central_panel_frame();

// Converts premultiplied RGBA bytes to the straight-alpha colour ImGui draws with.
ImU32 premultiplied(unsigned char r, unsigned char g, unsigned char b, unsigned char a);

// A top panel: full width, sized to its contents (at least 20 points high),
// not resizable, with a separator line along its inner edge. `extra_flags` go
// to the panel's ImGui window (ImGuiWindowFlags_MenuBar for a menu bar).
void top_panel(std::string_view id, const std::function<void()>& contents, std::optional<Frame> frame = std::nullopt,
               ImGuiWindowFlags extra_flags = 0);
void bottom_panel(std::string_view id, const std::function<void()>& contents, std::optional<Frame> frame = std::nullopt,
                  ImGuiWindowFlags extra_flags = 0);
// Fills the area the side panels leave free; drawn behind every window.
void central_panel(const std::function<void()>& contents, std::optional<Frame> frame = std::nullopt);

// The central panel's fill: ImGui's window background of the panel, the
// first shape of the panel's draw list, behind every other window. A renderer
// that keeps a cached image under the GUI may lay this constant fill into it
// once and skip the shape each frame; the frame looks the same.
struct Backdrop {
    const ImDrawList* draw_list = nullptr;  // null: no central panel fill this frame
    ImVec2 min{0.0f, 0.0f};                 // the fill's rectangle, display coordinates
    ImVec2 max{0.0f, 0.0f};
    ImU32 fill = 0;  // straight alpha, as ImGui draws it
};
// The backdrop of the frame in progress (or of the last one rendered, until
// the next frame begins).
Backdrop frame_backdrop();

// The screen area that the top and bottom panels shown so far in this frame
// leave free (the central panel covers it but does not take it).
ImRect free_rect();

// Window placement. Call place_window between Begin and End of a top-level
// window, after its contents: the first time the window shows (and each time
// it shows again after it was closed) it is moved fully into the free area,
// beside the windows already open rather than on top of them. After that the
// window stays wherever the user puts it.
void place_window();
// Keeps the next window no larger than the free area, so it fits on screen.
void limit_next_window_to_free_area();
// The room a window's contents may take while the window sizes itself to its
// contents: the free area less the window's padding, title bar and the
// display's safe-area margins.
ImVec2 free_room_for_contents();

// Window titles that hold "##": the toolkit shows a title only up to its first
// "##", so such a title is left out of the window's name (shown_title answers
// an empty text for it) and draw_window_title, called right after Begin,
// draws it whole into the title bar as the toolkit draws its own titles.
std::string_view shown_title(std::string_view title);
void draw_window_title(std::string_view title);
// The content width at which the current window's title bar shows `title`
// whole beside its close box; widens the contents to it.
void fit_contents_to_title(std::string_view title);

// Whether the pointer is over any GUI area: a panel, a window or an open menu,
// as ImGui's hovered window says (worked out in NewFrame from the previous
// frame's window rectangles).
bool pointer_over_gui();

}  // namespace toolkit
