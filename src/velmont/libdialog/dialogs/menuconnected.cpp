/*
 * Draws the GUI of the connected mode, one frame per call of MenuConnected::draw: a menu bar at
 * the top, a bottom panel with two camera arrow pads, then the message window and the other open
 * windows. The bars depend on the GUI being awake; the windows do not. Menu entries act at once,
 * within the frame of the click, by calling functions that work on the shared state. The pads are
 * members that are drawn and decoded each frame, and an action on one is reported as a message.
 */
#include "velmont/libdialog/dialogs/menuconnected.hpp"

#include <memory>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tessary/logging.hpp"
#include "toolkit/ids.hpp"
#include "toolkit/panels.hpp"
#include "velmont/libdialog/dialogs/dialogstats.hpp"
#include "velmont/libdialog/dialogs/menuavatar.hpp"
#include "velmont/libdialog/dialogs/menuhelp.hpp"

namespace velmont::libdialog::dialogs::menuconnected {

using tessary::navarrows::NavAction;
using tessary::navarrows::NavArrows;

namespace {

// The pad icons are 256 x 256 pixels, shown at 64 x 64 points.
const ImVec2 pad_size{64.0f, 64.0f};
// Radius around the pad's centre that counts as the centre button.
constexpr float pad_center_radius = 8.0f;

NavArrows make_pad(ImTextureID face, const main::UiAppAssets& assets, const char* hover_text) {
    // Both pads share sizes, pressed icons and centre radius; only the face and the hover text
    // differ.
    return NavArrows({face, pad_size}, {assets.pressed_arrow_icon, pad_size}, {assets.pressed_button_icon, pad_size},
                     pad_center_radius, hover_text);
}

// Entries and menus are keyed by their translation key, whatever its text.
bool entry(std::string_view text, std::string_view key) {
    // True only in the frame in which the entry is clicked, so callers can run the action straight
    // from an if.
    return ImGui::MenuItem(toolkit::frame_widget_label(text, key));
}

// A menu titled `title` whose entries act on click but leave the menu open:
// no action closes a menu.
template <class Body>
void menu(std::string_view title, std::string_view key, Body&& body) {
    // ImGui wants EndMenu only after a BeginMenu that returned true, so a closed menu leaves here
    // and its body does not run.
    if (!ImGui::BeginMenu(toolkit::frame_widget_label(title, key))) return;
    // Pushed once the menu is open, so that it covers the entries in the body; the pop must come
    // before EndMenu to keep ImGui's stacks balanced.
    ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
    body();
    ImGui::PopItemFlag();
    ImGui::EndMenu();
}

void log_level_entry(std::string_view text, std::string_view key, int& level, tessary::logging::Level value) {
    // ImGui draws the button as chosen when level equals value, and a click writes value into
    // level.
    ImGui::RadioButton(toolkit::frame_widget_label(text, key), &level, static_cast<int>(value));
}

}  // namespace

MenuConnected::MenuConnected(const main::UiAppAssets& assets)
    : move_arrows(make_pad(assets.move_arrows_icon, assets, "Move camera")),
      rot_arrows(make_pad(assets.rot_arrows_icon, assets, "Aim camera")) {}

tessary::MenuLink MenuConnected::new_link(const main::UiAppAssets& assets) {
    return std::make_shared<MenuConnected>(assets);
}

bool MenuConnected::draw(tessary::CommonState& state) {
    // While the GUI is not awake both bars are left out, but the message window and the other
    // windows below are still drawn.
    if (state.if_gui_awake()) {
        draw_menu_bar(state);
        draw_bottom_panel(state);
    }
    state.message_window.draw(state.context, state.params);
    // Comes after the menu bar, so an entry that opens a window has made its add_window call
    // before the windows are drawn.
    state.draw(state.context);
    return toolkit::pointer_over_gui();
}

void MenuConnected::draw_menu_bar(tessary::CommonState& state) {
    const auto& lang = state.get_lang();
    toolkit::top_panel(
        "menu_bar",
        [&] {
            // Returns true only in a window that has ImGuiWindowFlags_MenuBar, which is why that
            // flag is passed at the end of this top_panel call.
            if (ImGui::BeginMenuBar()) {
                menu(translate_once("menu.avatar", lang), "menu.avatar", [&] {
                    if (entry(translate_once("menu.avatar.preferences", lang), "menu.avatar.preferences")) {
                        menuavatar::menu_preferences(state);
                    }
                    if (entry(translate_once("menu.avatar.quit", lang), "menu.avatar.quit"))
                        menuavatar::menu_quit(state);
                });
                // This menu and the next two use the same placeholder key. ImGui keeps one menu of
                // the bar open at a time, so the equal keys do not meet. The result of entry is
                // dropped: a click does nothing.
                menu(translate_once("menu.comm", lang), "menu.comm",
                     [&] { entry(translate_once("menu.unimplemented", lang), "menu.unimplemented"); });
                menu(translate_once("menu.world", lang), "menu.world",
                     [&] { entry(translate_once("menu.unimplemented", lang), "menu.unimplemented"); });
                menu(translate_once("menu.content", lang), "menu.content",
                     [&] { entry(translate_once("menu.unimplemented", lang), "menu.unimplemented"); });
                menu(translate_once("menu.help", lang), "menu.help", [&] {
                    // The entry has the same key as its menu. ImGui ids also depend on the window,
                    // and the entry is drawn in the menu's popup while the title is in the bar, so
                    // the two stay distinct.
                    if (entry(translate_once("menu.help", lang), "menu.help")) menuhelp::menu_help_manual(state);
                    if (entry(translate_once("menu.help.about", lang), "menu.help.about"))
                        menuhelp::menu_help_about(state);
                });
                menu(translate_once("menu.developer", lang), "menu.developer", [&] {
                    // The shared parameters are read-only: the radio entries work on
                    // a copy taken afresh each frame, so the configured level shows.
                    int level = static_cast<int>(state.params->log_level);
                    // The six entries share the one level variable: with the configured level at
                    // Info, the Info entry is the one drawn as chosen.
                    menu(translate_once("menu.developer.log_level", lang), "menu.developer.log_level", [&] {
                        using tessary::logging::Level;
                        log_level_entry(translate_once("menu.log_level.off", lang), "menu.log_level.off", level,
                                        Level::Off);
                        log_level_entry(translate_once("menu.log_level.error", lang), "menu.log_level.error", level,
                                        Level::Error);
                        log_level_entry(translate_once("menu.log_level.warn", lang), "menu.log_level.warn", level,
                                        Level::Warn);
                        log_level_entry(translate_once("menu.log_level.info", lang), "menu.log_level.info", level,
                                        Level::Info);
                        log_level_entry(translate_once("menu.log_level.debug", lang), "menu.log_level.debug", level,
                                        Level::Debug);
                        log_level_entry(translate_once("menu.log_level.trace", lang), "menu.log_level.trace", level,
                                        Level::Trace);
                    });
                    if (entry(translate_once("menu.developer.statistics", lang), "menu.developer.statistics")) {
                        dialogstats::StatisticsWindow::open_window(state);
                    }
                    if (entry(translate_once("menu.developer.save_replay", lang), "menu.developer.save_replay")) {
                        // Saving is not built yet; the placeholder shows for this frame only.
                        entry(translate_once("menu.unimplemented", lang), "menu.unimplemented");
                    }
                });
                ImGui::EndMenuBar();
            }
        },
        std::nullopt, ImGuiWindowFlags_MenuBar);
}

void MenuConnected::draw_bottom_panel(tessary::CommonState& state) {
    toolkit::Frame frame;
    frame.inner_margin = ImVec2(0.0f, 0.0f);
    frame.outer_margin = ImVec2(0.0f, 0.0f);
    frame.rounding = 0.0f;
    frame.shadow = 0.0f;
    frame.stroke_width = 0.0f;
    frame.stroke_color = 0;
    // An alpha of 48 out of 255 is about 19 percent, so the panel is only a faint tint over what
    // lies behind it.
    frame.fill = toolkit::premultiplied(6, 6, 6, 48);
    toolkit::bottom_panel(
        "bottom_panel",
        [&] {
            // The pads' button background stays transparent inside this panel only.
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
            // ui draws the pad and returns this frame's response, which decode_response then turns
            // into an action; the response has to go back to the pad it came from.
            auto rot_response = rot_arrows.ui();
            NavAction rot_action = rot_arrows.decode_response(rot_response);
            // Without this test a message would be added in every frame in which the pad is left
            // alone.
            if (rot_action != NavAction::None) {
                state.add_msg(fmt::format("Rotation arrows: {}", tessary::navarrows::name(rot_action)));
            }
            // Puts the move pad to the right of the rotation pad instead of below it.
            ImGui::SameLine();
            auto move_response = move_arrows.ui();
            NavAction move_action = move_arrows.decode_response(move_response);
            if (move_action != NavAction::None) {
                state.add_msg(fmt::format("Move arrows: {}", tessary::navarrows::name(move_action)));
            }
            // Undoes the one colour pushed above, inside the same panel body, so later widgets get
            // their normal button background.
            ImGui::PopStyleColor();
        },
        frame);
}

}  // namespace velmont::libdialog::dialogs::menuconnected
