// A pad of four arrows around a centre button: while the pad is held, the
// part under the pointer is the action, highlighted on the pad's face.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

namespace tessary::navarrows {

enum class NavAction : std::uint8_t { None = 0, Up = 1, Down = 2, Left = 3, Right = 4, Center = 5 };

// "None", "Up", "Down", "Left", "Right", "Center".
std::string_view name(NavAction action);

// A texture shown at a size, in points.
struct SizedTexture {
    ImTextureID texture = nullptr;
    ImVec2 size{0.0f, 0.0f};
};

// An image of a texture at a size with the usual defaults: whole texture,
// white tint, no rotation (about its centre), no corner rounding.
struct Image {
    ImTextureID texture = nullptr;
    ImVec2 size{0.0f, 0.0f};
    ImVec2 uv0{0.0f, 0.0f};
    ImVec2 uv1{1.0f, 1.0f};
    ImU32 tint = IM_COL32_WHITE;
    float rotation = 0.0f;               // radians, clockwise on screen
    ImVec2 rotation_origin{0.5f, 0.5f};  // relative to the image
    float rounding = 0.0f;

    static Image of(SizedTexture t) { return Image{t.texture, t.size}; }
};

// What the pad's button reported in the frame it was drawn.
struct NavResponse {
    ImGuiID id = 0;
    ImRect rect;
    bool hovered = false;  // the pointer is over the pad
    bool held = false;     // pressed on the pad and the pointer button still down
    bool tooltip = false;  // the hover tooltip was attached
};

// Rotation of the arrow highlight by action code (Up, Down, Left, Right at 1..4).
inline constexpr float arrow_angles[5] = {0.0f, 4.712389f, 1.5707964f, 3.1415927f, 0.0f};

class NavArrows {
public:
    NavArrows(SizedTexture button, SizedTexture arrow, SizedTexture center_button, float center_button_size,
              std::string hover_text);

    // Adds the pad to the current window and paints the highlight of the held part.
    NavResponse ui();
    // The part held at this moment, from a response ui() gave in this frame.
    [[nodiscard]] NavAction decode_response(const NavResponse& response) const;
    // Paints the highlight of the held part over the pad's face.
    NavResponse draw_pressed_arrow(const NavResponse& response) const;

    SizedTexture button;
    Image arrow;
    Image center_button;
    std::string hover_text;
    float center_button_size;
};

}  // namespace tessary::navarrows
