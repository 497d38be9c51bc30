// The replay-file picker: the native open-file dialog, answered with a GUI event.
#pragma once

#include <functional>

namespace tessary::guistate {
class CommonState;
}
namespace toolkit {
class MainWindow;
}

namespace velmont::libdialog::uiinfo {

// Asks for a replay file with the native open-file dialog without holding up
// the calling (GUI) thread: the dialog is waited for on a thread of its own,
// which posts one GuiEvent::OpenReplay when it closes (no path: cancelled).
void pick_replay_file_async(tessary::guistate::CommonState& state, const toolkit::MainWindow* window);

namespace pick_replay_file {
// Runs `task` to completion on a new thread that is detached at once: nobody
// waits for it. Stops the program when the thread cannot be created.
void execute(std::function<void()> task);
}  // namespace pick_replay_file

}  // namespace velmont::libdialog::uiinfo
