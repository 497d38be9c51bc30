/*
 * Wraps a grid-selection window as the start mode's menu group. A chosen grid leaves as a LoginTo
 * event, and the event switch then replaces this group with the login one.
 */
#include "velmont/libdialog/dialogs/menustart.hpp"

#include "tessary/guistate.hpp"
#include "toolkit/panels.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace velmont::libdialog::dialogs::menustart {

tessary::MenuLink MenuStart::new_link(dialoggrid::GridSelectWindow window) {
    return std::make_shared<MenuStart>(std::move(window));
}

bool MenuStart::draw(tessary::CommonState& state) {
    const toolkit::Context ctx = state.context;
    toolkit::ScopedContext scope(ctx);
    toolkit::central_panel([&] {
        if (auto chosen = grid_select_window.draw(ctx)) {
            // Only fails once the receiving end is gone; nothing could follow.
            (void)state.send_boxed_gui_event(
                tessary::BoxedEvent::make(uiinfo::GuiEvent{uiinfo::GuiEvent::LoginTo{std::move(*chosen)}}));
        }
        state.draw(ctx);
    });
    // The central panel fills the screen, so the pointer always counts as over the GUI.
    return true;
}

}  // namespace velmont::libdialog::dialogs::menustart
