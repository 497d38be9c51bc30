// The two actions of the connected mode's Help menu: the manual page in the
// default browser and the about box.
#pragma once

#include "platform/sysinfo.hpp"
#include "tessary/guistate.hpp"

namespace velmont::libdialog::dialogs::menuhelp {

// Opens the manual page; a launcher failure becomes an error window.
void menu_help_manual(tessary::CommonState& state);

// Opens the about box with a fresh system-information snapshot. While one is
// open, the new box is dropped and the open one keeps its values.
void menu_help_about(tessary::CommonState& state);

using SystemQuery = platform::SystemInfo (*)();
// Replaces the system-information query (tests); null restores the real one.
void set_system_query_for_testing(SystemQuery query);

}  // namespace velmont::libdialog::dialogs::menuhelp
