#include "velmont/libdialog/dialogs/menulogin.hpp"

#include <string>

#include <imgui.h>

#include "tessary/basicintl.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/ids.hpp"
#include "toolkit/panels.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace velmont::libdialog::dialogs::menulogin {

tessary::MenuLink MenuLogin::new_link() { return std::make_shared<MenuLogin>(); }

bool MenuLogin::draw(tessary::CommonState& state) {
    const toolkit::Context ctx = state.context;
    toolkit::ScopedContext scope(ctx);
    toolkit::top_panel("grid_login_container", [&] {
        // Kept NUL-terminated for the toolkit, once per run like the text itself.
        static const std::string label =
            toolkit::widget_label(translate_once("menu.unimplemented", state.get_lang()), "back to start");
        if (ImGui::Button(label.c_str())) {
            // While the state holds the receiving end a send cannot fail.
            (void)state.send_boxed_gui_event(tessary::BoxedEvent::make(uiinfo::GuiEvent{uiinfo::GuiEvent::Startup{}}));
        }
    });
    // The temporary windows are drawn from within the central panel: that is
    // where the free screen area, on which the login dialog centres itself,
    // is still the part the top panel leaves.
    toolkit::central_panel([&] { state.draw(ctx); });
    return true;
}

}  // namespace velmont::libdialog::dialogs::menulogin
