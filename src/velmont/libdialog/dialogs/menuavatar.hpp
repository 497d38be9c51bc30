// The two actions of the connected mode's Avatar menu.
#pragma once

#include "tessary/guistate.hpp"

namespace velmont::libdialog::dialogs::menuavatar {

// Preferences are not built yet: shows the unimplemented-feature window.
void menu_preferences(tessary::CommonState& state);

// Asks the application to shut down; it acts on the request at its next event intake.
void menu_quit(tessary::CommonState& state);

}  // namespace velmont::libdialog::dialogs::menuavatar
