/*
 * Checks a four-way arrow pad with an optional centre button by running it in a headless Dear
 * ImGui context and reading back what it returned and drew. A test moves a simulated pointer, runs
 * a frame, then inspects the response, the decoded action and copies of the window's draw commands
 * and vertices. Pointer changes take effect in the frame run after them, so the order of pointer
 * calls and frames decides whether something counts as a hover, a press or a drag. Distinct fake
 * textures for face, arrow and centre show which image was drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "tessary/navarrows.hpp"
#include "widgets_harness.hpp"

using tessary::navarrows::NavAction;
using tessary::navarrows::NavArrows;
using tessary::navarrows::NavResponse;
using widgets_test::fake_texture;
using widgets_test::HeadlessGui;

namespace {

// The three ids must differ, because uses_texture tells face, arrow highlight and centre highlight
// apart by id alone.
const ImTextureID face_tex = fake_texture(101);
const ImTextureID arrow_tex = fake_texture(102);
const ImTextureID centre_tex = fake_texture(103);
constexpr const char* pad_window = "pad window";

// The application's pad: 64 x 64 points, centre radius 8.
NavArrows app_pad(float center_size = 8.0f) {
    return NavArrows({face_tex, ImVec2(64, 64)}, {arrow_tex, ImVec2(64, 64)}, {centre_tex, ImVec2(64, 64)}, center_size,
                     "Move camera");
}

// What one frame of the pad showed.
struct PadFrame {
    NavResponse response;
    NavAction action = NavAction::None;
    NavAction action_again = NavAction::None;
    bool tooltip_window = false;
    std::vector<ImDrawCmd> commands;  // of the pad's window
    std::vector<ImDrawVert> vertices;
};

// Holds one GUI and one pad for a single test. GUI state such as the held item carries over from
// frame to frame within a test, and the helpers below build on that.
class PadTest : public ::testing::Test {
protected:
    HeadlessGui gui;
    NavArrows pad = app_pad();

    // Draws the pad once in a fixed window and records the outcome. The buffers are copied after
    // the frame because the window's draw list is refilled by the next one, while tests keep a
    // PadFrame across frames.
    PadFrame frame() {
        PadFrame out;
        gui.frame([&] {
            HeadlessGui::fixed_window(pad_window, ImVec2(100, 100), ImVec2(300, 300), [&] {
                out.response = pad.ui();
                out.action = pad.decode_response(out.response);
                // Decoding the same response a second time lets a test show that decoding does not
                // use the response up.
                out.action_again = pad.decode_response(out.response);
            });
        });
        // This is the name Dear ImGui itself gives its first tooltip window, so the check depends
        // on that naming.
        out.tooltip_window = HeadlessGui::window_active("##Tooltip_00");
        const ImDrawList* dl = ImGui::FindWindowByName(pad_window)->DrawList;
        out.commands.assign(dl->CmdBuffer.begin(), dl->CmdBuffer.end());
        out.vertices.assign(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
        return out;
    }

    // The pad's centre, from a first frame with the pointer away.
    ImVec2 centre() {
        // Costs one frame and leaves the pointer away from the pad, so callers must place the
        // pointer again afterwards.
        gui.pointer_away();
        return frame().response.rect.GetCenter();
    }

    // Releases, hovers at centre + offset, presses there; the press frame.
    PadFrame press_at(ImVec2 offset) {
        const ImVec2 c = centre();
        const ImVec2 p(c.x + offset.x, c.y + offset.y);
        // The pointer arrives with the button up for one frame, so the press that follows is a
        // fresh click on the pad. Arriving with the button already down would be a drag onto it,
        // which does not start a hold.
        gui.pointer(p, false);
        frame();
        gui.pointer(p, true);
        return frame();
    }
};

bool uses_texture(const PadFrame& f, ImTextureID t) {
    for (const ImDrawCmd& cmd : f.commands) {
        // A draw command can exist with no elements, and such a command puts nothing on screen, so
        // it does not count as use of the texture.
        if (cmd.TextureId == t && cmd.ElemCount > 0) return true;
    }
    return false;
}

// The vertex carrying the given texture coordinate among the last four (the highlight quad).
std::optional<ImVec2> highlight_corner(const PadFrame& f, ImVec2 uv) {
    // Also keeps the unsigned subtraction below from wrapping around when there are fewer than
    // four vertices.
    if (f.vertices.size() < 4) return std::nullopt;
    for (std::size_t i = f.vertices.size() - 4; i < f.vertices.size(); ++i) {
        const ImDrawVert& v = f.vertices[i];
        // Finds a corner by its texture coordinate and not by its index, so the result shows where
        // that corner of the image landed after turning. It relies on the highlight being the last
        // thing drawn in the window.
        if (std::fabs(v.uv.x - uv.x) < 1e-6f && std::fabs(v.uv.y - uv.y) < 1e-6f) return v.pos;
    }
    return std::nullopt;
}

}  // namespace

TEST(NavActionNames, PrintAsTheirNames) {
    using tessary::navarrows::name;
    EXPECT_EQ(name(NavAction::None), "None");
    EXPECT_EQ(name(NavAction::Up), "Up");
    EXPECT_EQ(name(NavAction::Down), "Down");
    EXPECT_EQ(name(NavAction::Left), "Left");
    EXPECT_EQ(name(NavAction::Right), "Right");
    EXPECT_EQ(name(NavAction::Center), "Center");
    // Pins the numeric value as well, so renumbering the enumerators is noticed here.
    EXPECT_EQ(static_cast<int>(NavAction::Center), 5);
}

TEST_F(PadTest, ButtonIsShownAtItsSize) {
    const PadFrame f = frame();
    EXPECT_FLOAT_EQ(f.response.rect.GetWidth(), 64.0f);
    EXPECT_FLOAT_EQ(f.response.rect.GetHeight(), 64.0f);
    // Zero is Dear ImGui's value for "no item", so a real button needs another id.
    EXPECT_NE(f.response.id, 0u);
    EXPECT_TRUE(uses_texture(f, face_tex));
}

// The table fixes the decoding rule. A distance below the centre radius gives Center: (5, 5) is
// about 7.07 away, under 8. Otherwise the larger of |x| and |y| picks the axis, with y growing
// downwards: (20, -10) is Right and (10, -20) is Up. With radius 0 even the exact centre is
// outside, and the tie at (0, 0) falls to the vertical pair and then to Down, since y is not
// negative.
TEST_F(PadTest, DecodesThePartUnderThePointer) {
    struct Case {
        float center_size;
        ImVec2 offset;
        NavAction expected;
    };
    const Case cases[] = {
        {8.0f, {0, 0}, NavAction::Center},   {8.0f, {5, 5}, NavAction::Center},
        {8.0f, {8, 0}, NavAction::Right},  // exactly the radius is outside
        {8.0f, {-8, 0}, NavAction::Left},    {8.0f, {0, -8}, NavAction::Up},
        {8.0f, {20, -10}, NavAction::Right}, {8.0f, {10, -20}, NavAction::Up},
        {8.0f, {-20, 10}, NavAction::Left},  {8.0f, {3, 25}, NavAction::Down},
        {8.0f, {15, -15}, NavAction::Up},  // diagonals go to the vertical pair
        {8.0f, {-15, -15}, NavAction::Up},   {8.0f, {15, 15}, NavAction::Down},
        {8.0f, {-15, 15}, NavAction::Down},  {0.0f, {0, 0}, NavAction::Down},  // no centre button at all
        {0.0f, {0, -1}, NavAction::Up},      {0.0f, {1, 0}, NavAction::Right},
    };
    for (const Case& c : cases) {
        // The radius is fixed at construction, so each case gets a new pad in the same GUI.
        pad = app_pad(c.center_size);
        const PadFrame f = press_at(c.offset);
        SCOPED_TRACE(testing::Message() << "size " << c.center_size << " offset (" << c.offset.x << ", " << c.offset.y
                                        << ")");
        EXPECT_TRUE(f.response.held);
        EXPECT_EQ(f.action, c.expected);
        EXPECT_EQ(f.action_again, c.expected);
        // Runs a frame with the pointer gone before the next case replaces the pad.
        gui.pointer_away();
        frame();
    }
}

TEST_F(PadTest, HoverWithoutPressIsNoneWithTooltipAndNoHighlight) {
    const ImVec2 c = centre();
    gui.pointer(ImVec2(c.x + 20, c.y), false);
    // The first frame lets the hover settle; the checks use the second.
    frame();
    const PadFrame f = frame();
    EXPECT_TRUE(f.response.hovered);
    EXPECT_FALSE(f.response.held);
    EXPECT_EQ(f.action, NavAction::None);
    EXPECT_TRUE(f.response.tooltip);
    EXPECT_TRUE(f.tooltip_window);
    EXPECT_FALSE(uses_texture(f, arrow_tex));
    EXPECT_FALSE(uses_texture(f, centre_tex));
}

// Walks one hold through its whole life: press, rest, drag off, return and release. Each step
// continues from the state the previous one left, so the steps cannot be reordered.
TEST_F(PadTest, HoldFollowsThePointerAndEndsWithRelease) {
    PadFrame f = press_at(ImVec2(0, 0));
    EXPECT_EQ(f.action, NavAction::Center);
    EXPECT_TRUE(uses_texture(f, centre_tex));
    EXPECT_FALSE(f.tooltip_window);  // no tooltip while held

    // Still held, pointer still: the same action in the next frame.
    f = frame();
    EXPECT_EQ(f.action, NavAction::Center);

    // Dragged off the pad: nothing, no highlight.
    const ImVec2 c = f.response.rect.GetCenter();
    gui.pointer(ImVec2(c.x + 150, c.y + 150), true);
    f = frame();
    // The hold outlives leaving the pad: held stays true while the action becomes None. Code that
    // needs a direction must therefore look at the action and not at held alone.
    EXPECT_TRUE(f.response.held);
    EXPECT_EQ(f.action, NavAction::None);
    EXPECT_FALSE(uses_texture(f, arrow_tex));
    EXPECT_FALSE(uses_texture(f, centre_tex));
    EXPECT_FALSE(f.tooltip_window);

    // Back over the pad, button never released: the action resumes without a new press.
    gui.pointer(ImVec2(c.x + 20, c.y - 3), true);
    f = frame();
    // The offset (20, -3) is outside radius 8 and 20 > 3, so the result is Right although the
    // press began on the centre. The action follows the current position, not the starting one.
    EXPECT_EQ(f.action, NavAction::Right);
    EXPECT_TRUE(uses_texture(f, arrow_tex));
    EXPECT_FALSE(f.tooltip_window);

    // Released over the pad.
    gui.pointer(ImVec2(c.x + 20, c.y - 3), false);
    f = frame();
    EXPECT_FALSE(f.response.held);
    EXPECT_EQ(f.action, NavAction::None);
    EXPECT_FALSE(uses_texture(f, arrow_tex));
    // The pointer still rests on the pad, so ending the hold brings the hover tooltip back.
    EXPECT_TRUE(f.tooltip_window);
}

TEST_F(PadTest, PressThatBeganOffThePadIsNotAHold) {
    const ImVec2 c = centre();
    gui.pointer(ImVec2(c.x + 150, c.y + 150), false);
    frame();
    gui.pointer(ImVec2(c.x + 150, c.y + 150), true);
    frame();
    // Drags the pressed pointer to a spot that would decode as Up if the pad were held.
    gui.pointer(ImVec2(c.x, c.y - 20), true);
    const PadFrame f = frame();
    EXPECT_FALSE(f.response.held);
    EXPECT_EQ(f.action, NavAction::None);
    EXPECT_FALSE(uses_texture(f, arrow_tex));
}

TEST_F(PadTest, ArrowHighlightIsTurnedToTheHeldArrow) {
    // The arrow image points along +u; where +u ends up on screen is where the highlight points.
    struct Case {
        ImVec2 offset;
        NavAction action;
        // Expected screen vector from the image corner (0, 0) to the corner (1, 0). Its length is
        // the pad's 64-point side, and negative y points up.
        ImVec2 u_direction;
    };
    const Case cases[] = {
        {{0, -20}, NavAction::Up, {0, -64}},
        {{0, 20}, NavAction::Down, {0, 64}},
        {{-20, 0}, NavAction::Left, {-64, 0}},
        {{20, 0}, NavAction::Right, {64, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tessary::navarrows::name(c.action).data());
        const PadFrame f = press_at(c.offset);
        ASSERT_EQ(f.action, c.action);
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // drawn.
        ASSERT_FALSE(f.commands.empty());
        EXPECT_EQ(f.commands.back().TextureId, arrow_tex);
        const auto origin = highlight_corner(f, ImVec2(0, 0));
        const auto u_end = highlight_corner(f, ImVec2(1, 0));
        const auto far = highlight_corner(f, ImVec2(1, 1));
        // The optionals are dereferenced below, so all three corners must have been found.
        ASSERT_TRUE(origin && u_end && far);
        // For Up on a pad centred at (100, 100), a quarter turn puts corner (0, 0) at (68, 132)
        // and corner (1, 0) at (68, 68), a difference of (0, -64). Corner (1, 1) lands at (132,
        // 68), so the midpoint used below is again (100, 100).
        EXPECT_NEAR(u_end->x - origin->x, c.u_direction.x, 1e-3);
        EXPECT_NEAR(u_end->y - origin->y, c.u_direction.y, 1e-3);
        // Turned about the centre: the quad still covers the pad exactly.
        const ImVec2 mid((origin->x + far->x) / 2, (origin->y + far->y) / 2);
        EXPECT_NEAR(mid.x, f.response.rect.GetCenter().x, 1e-3);
        EXPECT_NEAR(mid.y, f.response.rect.GetCenter().y, 1e-3);
        gui.pointer_away();
        frame();
    }
}

TEST_F(PadTest, CentreHighlightCoversThePadUnturned) {
    // About 3.6 points from the centre, well within the radius of 8.
    const PadFrame f = press_at(ImVec2(2, -3));
    ASSERT_EQ(f.action, NavAction::Center);
    EXPECT_EQ(f.commands.back().TextureId, centre_tex);
    const auto origin = highlight_corner(f, ImVec2(0, 0));
    const auto far = highlight_corner(f, ImVec2(1, 1));
    ASSERT_TRUE(origin && far);
    EXPECT_FLOAT_EQ(origin->x, f.response.rect.Min.x);
    EXPECT_FLOAT_EQ(origin->y, f.response.rect.Min.y);
    EXPECT_FLOAT_EQ(far->x, f.response.rect.Max.x);
    EXPECT_FLOAT_EQ(far->y, f.response.rect.Max.y);
}

namespace {

// Two pads side by side in one window, both showing the same face.
class TwoPadTest : public ::testing::Test {
protected:
    HeadlessGui gui;
    NavArrows left = app_pad();
    NavArrows right = app_pad();

    // Responses and actions of both pads from the same frame, so that a hold on one can be
    // compared with the state of the other.
    struct Both {
        NavResponse left, right;
        NavAction left_action = NavAction::None, right_action = NavAction::None;
    };

    Both frame() {
        Both out;
        gui.frame([&] {
            HeadlessGui::fixed_window(pad_window, ImVec2(100, 100), ImVec2(300, 300), [&] {
                out.left = left.ui();
                // Each pad decodes its own response, directly after it was drawn.
                out.left_action = left.decode_response(out.left);
                ImGui::SameLine();
                out.right = right.ui();
                out.right_action = right.decode_response(out.right);
            });
        });
        return out;
    }
};

}  // namespace

TEST_F(TwoPadTest, PadsWithTheSameFaceHaveTheirOwnIdentifiersAndHolds) {
    const Both first = frame();
    EXPECT_NE(first.left.id, first.right.id);
    // Dear ImGui tracks a held item by its id, so an id that changed between frames would lose the
    // hold.
    EXPECT_EQ(frame().left.id, first.left.id) << "the identifier stays from frame to frame";
    const ImVec2 c = first.right.rect.GetCenter();
    // Hover first, then press, as in press_at, this time on the right arrow of the right pad.
    gui.pointer(ImVec2(c.x + 20, c.y), false);
    frame();
    gui.pointer(ImVec2(c.x + 20, c.y), true);
    const Both held = frame();
    EXPECT_EQ(held.right_action, NavAction::Right);
    EXPECT_EQ(held.left_action, NavAction::None);
    EXPECT_TRUE(held.right.held);
    EXPECT_FALSE(held.left.held);
}

TEST_F(PadTest, EveryPointerButtonHoldsThePad) {
    for (int button : {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle}) {
        SCOPED_TRACE(testing::Message() << "button " << button);
        const ImVec2 c = centre();
        gui.pointer(ImVec2(c.x, c.y - 20), false);
        frame();
        // Set directly in the IO state because the harness's pointer call takes only an up or down
        // flag and cannot name a button.
        ImGui::GetIO().MouseDown[button] = true;
        PadFrame f = frame();
        EXPECT_TRUE(f.response.held);
        EXPECT_EQ(f.action, NavAction::Up);
        EXPECT_TRUE(uses_texture(f, arrow_tex));
        // A second frame without a new click shows that the hold lasts beyond the frame of the
        // press for this button too.
        f = frame();
        EXPECT_EQ(f.action, NavAction::Up) << "still held in the next frame";
        // The button was pressed by hand, so it is released by hand, which ends the hold before
        // the next button is tried.
        ImGui::GetIO().MouseDown[button] = false;
        f = frame();
        EXPECT_EQ(f.action, NavAction::None);
    }
}
