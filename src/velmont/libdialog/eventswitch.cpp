/*
 * Moves the application between its Startup, Login and Connected modes in answer to GUI events.
 * handle_gui_event logs each event and hands it to one handler, which changes the mode in the
 * application state and installs the matching menu group. Handlers can also send events of their
 * own: a replay request without a path sends Startup, which leads back to the first mode.
 */
#include "velmont/libdialog/eventswitch.hpp"

#include <fmt/format.h>

#include <variant>

#include "tessary/basicintl.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/logging.hpp"
#include "toolkit/visit.hpp"
#include "velmont/libdialog/dialogs/dialoggrid.hpp"
#include "velmont/libdialog/dialogs/dialoglogin.hpp"
#include "velmont/libdialog/dialogs/menuconnected.hpp"
#include "velmont/libdialog/dialogs/menulogin.hpp"
#include "velmont/libdialog/dialogs/menustart.hpp"
#include "velmont/libdialog/replaypicker.hpp"
#include "velmont/libdialog/uidata.hpp"

namespace velmont::libdialog::eventswitch {

namespace {
constexpr std::string_view log_target = "velmont::libdialog::eventswitch";

using uiinfo::GuiEvent;
using uiinfo::SystemMode;

// Accepted in whichever mode the application is. The grid chosen earlier is forgotten, and a new
// selection window is built from the list kept in grid_select_params.
void on_startup(main::UiData& data) {
    tessary::CommonState& state = data.gui_state->common_state;
    uiinfo::UiInfo& info = data.gui_state->app_state;
    info.selected_grid.reset();
    info.change_mode(SystemMode::Startup);
    dialogs::dialoggrid::GridSelectWindow window("Grid select", translate_once("window.grid_select", state.get_lang()),
                                                 state.assets, info.grid_select_params);
    state.set_menu_group(dialogs::menustart::MenuStart::new_link(std::move(window)));
}

void on_login_to(main::UiData& data, const toolkit::MainWindow* window, const uiinfo::GridSelectParams& grid) {
    tessary::CommonState& state = data.gui_state->common_state;
    uiinfo::UiInfo& info = data.gui_state->app_state;
    // Login starts from the start mode alone. A second request arriving after the first has
    // switched to Login is logged and dropped, leaving the running login untouched.
    if (info.get_mode() != SystemMode::Startup) {
        tessary::logging::error(log_target, "Login request to {} while in state {}", grid.data.metaverse,
                                uiinfo::mode_name(info.get_mode()));
        return;
    }
    info.change_mode(SystemMode::Login);
    state.set_menu_group(dialogs::menulogin::MenuLogin::new_link());
    // Stored as a copy, since grid is a reference into the event being handled.
    info.selected_grid = grid;
    if (grid.data.login_url) {
        // The identifier is fresh, so the window is always accepted.
        (void)state.add_window(dialogs::dialoglogin::LoginDialogWindow::new_link(state.get_unique_id(), grid));
    } else {
        // A grid without a login URL has no server to log in to, so its entry leads to choosing a
        // replay file instead.
        uiinfo::pick_replay_file_async(state, window);
    }
}

void on_open_replay(main::UiData& data, const std::optional<std::filesystem::path>& path) {
    tessary::CommonState& state = data.gui_state->common_state;
    // No path means that no replay was chosen; the start mode comes back through the event route
    // rather than by a direct call.
    if (!path) {
        // The state holds the receiving end, so the send cannot fail.
        (void)state.send_boxed_gui_event(tessary::BoxedEvent::make(GuiEvent{GuiEvent::Startup{}}));
        return;
    }
    fmt::print("Open replay: {}\n", tessary::debugtext::quoted(*path));
    std::fflush(stdout);
    data.gui_state->app_state.change_mode(SystemMode::Connected);
    state.set_menu_group(dialogs::menuconnected::MenuConnected::new_link(data.ui_app_assets));
}
}  // namespace

void handle_gui_event(main::UiData& data, const toolkit::MainWindow* window, const GuiEvent& event) {
    tessary::logging::warn(log_target, "GuiEvent: {}", event.debug());
    // SaveReplay and LoginStart: nothing behind them yet.
    const auto unimplemented = [&] { data.gui_state->common_state.unimplemented_msg(); };
    // The visit needs a handler for each kind of event, so a kind added to GuiEvent without one
    // here stops the build.
    std::visit(toolkit::Overloaded{
                   [&](const GuiEvent::Startup&) { on_startup(data); },
                   [&](const GuiEvent::OpenReplay& e) { on_open_replay(data, e.path); },
                   [&](const GuiEvent::SaveReplay&) { unimplemented(); },
                   [&](const GuiEvent::LoginTo& e) { on_login_to(data, window, e.grid); },
                   [&](const GuiEvent::LoginStart&) { unimplemented(); },
               },
               event.value);
}

}  // namespace velmont::libdialog::eventswitch
