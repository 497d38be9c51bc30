/*
 * Draws a direction pad as one ImGui item and works out which part of it is pressed.
 * NavArrows::ui() submits the button, collects its id, rectangle and hover state into a
 * NavResponse, and passes that to draw_pressed_arrow(), which asks decode_response() for the part
 * and paints one highlight over the face. Whether the pad is held comes from ImGui's active-item
 * state, so a response is only meaningful in the frame and context that produced it. One arrow
 * image serves all four directions by rotation.
 */
#include "tessary/navarrows.hpp"

#include <cmath>
#include <utility>

#include "toolkit/ids.hpp"

namespace tessary::navarrows {

std::string_view name(NavAction action) {
    switch (action) {
        case NavAction::None: return "None";
        case NavAction::Up: return "Up";
        case NavAction::Down: return "Down";
        case NavAction::Left: return "Left";
        case NavAction::Right: return "Right";
        case NavAction::Center: return "Center";
    }
    return "None";
}

NavArrows::NavArrows(SizedTexture button_face, SizedTexture arrow_image, SizedTexture center_image, float center_size,
                     std::string hover)
    : button(button_face),
      arrow(Image::of(arrow_image)),
      center_button(Image::of(center_image)),
      hover_text(std::move(hover)),
      center_button_size(center_size) {}

namespace {

// Whether the pad is held: it became the active item with a press on it, and
// that pointer button is still down, wherever the pointer is now.
bool held_now(ImGuiID id) {
    // ActiveIdMouseButton can be -1 when no pointer button made the item active, so it is
    // range-checked before it indexes MouseDown. Id 0 is refused first because ActiveId is also 0
    // when nothing is active.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (id == 0 || g.ActiveId != id) return false;
    const int button = g.ActiveIdMouseButton;
    return button >= 0 && button < ImGuiMouseButton_COUNT && g.IO.MouseDown[button];
}

// Draws `image` over `rect`, turned about its rotation origin.
void paint(ImDrawList* dl, const Image& image, const ImRect& rect) {
    if (image.rotation == 0.0f) {
        dl->AddImageRounded(image.texture, rect.Min, rect.Max, image.uv0, image.uv1, image.tint, image.rounding);
        return;
    }
    // The origin is a fraction of the rectangle: 0.5, 0.5 on a 40 by 40 rectangle is 20, 20 from
    // its top left corner.
    const ImVec2 origin(rect.Min.x + rect.GetWidth() * image.rotation_origin.x,
                        rect.Min.y + rect.GetHeight() * image.rotation_origin.y);
    const float c = std::cos(image.rotation);
    const float s = std::sin(image.rotation);
    // With y growing downwards, a positive angle turns clockwise: at a quarter turn (c = 0, s = 1)
    // an offset of (10, 0) becomes (0, 10), so right becomes down.
    const auto turn = [&](ImVec2 p) {
        const float x = p.x - origin.x;
        const float y = p.y - origin.y;
        return ImVec2(origin.x + x * c - y * s, origin.y + x * s + y * c);
    };
    // Corners and texture coordinates both run top left, top right, bottom right, bottom left;
    // they must stay in step or the image is skewed. Rounding has no effect on this path.
    dl->AddImageQuad(image.texture, turn(rect.Min), turn(ImVec2(rect.Max.x, rect.Min.y)), turn(rect.Max),
                     turn(ImVec2(rect.Min.x, rect.Max.y)), image.uv0, ImVec2(image.uv1.x, image.uv0.y), image.uv1,
                     ImVec2(image.uv0.x, image.uv1.y), image.tint);
}

// The pad's button: its face without a frame, sensing every pointer button,
// identified by its place in the layout rather than by its face texture, so
// two pads with the same face never clash.
bool pad_button(ImGuiID id, const SizedTexture& face) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect bb(window->DC.CursorPos,
                    ImVec2(window->DC.CursorPos.x + face.size.x, window->DC.CursorPos.y + face.size.y));
    // Space is claimed before the clipping test, so the layout stays the same when the pad is
    // scrolled out of view.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(
        bb, id, &hovered, &held,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
    window->DrawList->AddImage(face.texture, bb.Min, bb.Max);
    return pressed;
}

}  // namespace

// A skipped window yields a default response, whose id 0 decodes to None.
NavResponse NavArrows::ui() {
    if (ImGui::GetCurrentWindow()->SkipItems) return NavResponse{};
    const ImGuiID id = toolkit::auto_id();
    pad_button(id, button);

    NavResponse response;
    // These queries describe the last submitted item, so they come straight after pad_button().
    response.id = ImGui::GetItemID();
    response.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    response.hovered = ImGui::IsItemHovered();
    response.held = held_now(response.id);
    if (!response.held && response.hovered) {
        ImGui::SetTooltip("%s", hover_text.c_str());
        response.tooltip = true;
    }
    return draw_pressed_arrow(response);
}

// Asks ImGui again instead of using response.held, so a button released since then gives None.
// With center_button_size 10, a pointer offset of (6, -7) is about 9.2 away and gives Center; (30,
// -20) gives Right. An exact diagonal counts as vertical: (20, 20) gives Down.
NavAction NavArrows::decode_response(const NavResponse& response) const {
    if (!held_now(response.id)) return NavAction::None;
    if (!response.hovered || !ImGui::IsMousePosValid()) return NavAction::None;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const ImVec2 centre = response.rect.GetCenter();
    const float dx = pointer.x - centre.x;
    const float dy = pointer.y - centre.y;
    if (std::sqrt(dx * dx + dy * dy) < center_button_size) return NavAction::Center;
    if (std::fabs(dx) > std::fabs(dy)) return dx > 0.0f ? NavAction::Right : NavAction::Left;
    return dy < 0.0f ? NavAction::Up : NavAction::Down;
}

NavResponse NavArrows::draw_pressed_arrow(const NavResponse& response) const {
    const NavAction action = decode_response(response);
    if (action == NavAction::None) return response;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (action == NavAction::Center) {
        paint(dl, center_button, response.rect);
    } else {
        Image turned = arrow;
        // None and Center are handled before this point, which keeps the index within 1 to 4;
        // Center (5) would run past the table.
        turned.rotation = arrow_angles[static_cast<std::size_t>(action)];
        turned.rotation_origin = ImVec2(0.5f, 0.5f);
        turned.rounding = 0.0f;
        paint(dl, turned, response.rect);
    }
    return response;
}

}  // namespace tessary::navarrows
