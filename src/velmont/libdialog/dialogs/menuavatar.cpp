#include "velmont/libdialog/dialogs/menuavatar.hpp"

#include <string>
#include <vector>

namespace velmont::libdialog::dialogs::menuavatar {

void menu_preferences(tessary::CommonState& state) {
    const auto& lang = state.get_lang();
    std::string title(translate_once("menu.unimplemented", lang));
    std::vector<std::string> lines{std::string(translate_once("menu.unimplemented", lang))};
    state.add_error_window(std::move(title), std::move(lines));
}

void menu_quit(tessary::CommonState& state) {
    // A failed send means the receiving end is gone, as at the end of the run:
    // nothing useful can follow, so the error is dropped.
    (void)state.send_gui_event(tessary::GuiCommonEvent{tessary::GuiCommonEvent::Shutdown{}});
}

}  // namespace velmont::libdialog::dialogs::menuavatar
