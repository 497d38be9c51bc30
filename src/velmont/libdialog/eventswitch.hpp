// The GUI event switch: the application's mode state machine.
#pragma once

#include "toolkit/window.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace velmont::main {
struct UiData;
}

namespace velmont::libdialog::eventswitch {

// Answers one application event: installs the mode's menu group and opens the
// mode's dialogs.
void handle_gui_event(main::UiData& data, const toolkit::MainWindow* window, const uiinfo::GuiEvent& event);

}  // namespace velmont::libdialog::eventswitch
