/*
 * Opens the native file dialog on a detached thread and reports the outcome to the GUI as an
 * event. The calling thread gathers all the dialog needs, the task waits for the choice, and the
 * event channel is the only way back.
 */
#include "velmont/libdialog/replaypicker.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_dialog.hpp"
#include "tessary/basicintl.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/guistate.hpp"
#include "tessary/logging.hpp"
#include "toolkit/fatal.hpp"
#include "toolkit/window.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace velmont::libdialog::uiinfo {

namespace dt = tessary::debugtext;

namespace pick_replay_file {
void execute(std::function<void()> task) {
    try {
        // Detaching at once matters: destroying a thread object that is still joinable ends the
        // program. An exception that escapes the task would end it too.
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& e) {
        toolkit::fatal_stop(fmt::format("failed to spawn thread: {}", e.what()));
    }
}
}  // namespace pick_replay_file

// Everything taken from `state` and `window` is read here, on the calling thread, before the task
// starts.
void pick_replay_file_async(tessary::guistate::CommonState& state, const toolkit::MainWindow* window) {
    tessary::Sender sender = state.event_send_channel;
    platform::OpenFileRequest request;
    request.title = std::string(translate_once("title.open_replay", state.get_lang()));
    request.filters.push_back(platform::FileFilter{"json", {"json"}});
    // Without a window the dialog simply gets no parent.
    request.parent = window != nullptr ? window->sdl_window() : nullptr;

    // The task owns its sender copy and the request; it shares nothing else
    // with the GUI thread.
    pick_replay_file::execute([sender = std::move(sender), request = std::move(request)] {
        const std::optional<std::filesystem::path> chosen = platform::pick_file_blocking(request);
        // Starts out as the cancelled answer, so an event is sent whether or not a file was
        // chosen.
        GuiEvent event{GuiEvent::OpenReplay{std::nullopt}};
        if (chosen) {
            const std::string shown = dt::quoted(*chosen);
            fmt::print("{}\n", shown);
            // Makes the line appear at once even when standard output is buffered, as in a pipe.
            std::fflush(stdout);
            tessary::logging::warn("velmont::libdialog::uiinfo", "File picked: {}", shown);
            event = GuiEvent{GuiEvent::OpenReplay{*chosen}};
        }
        // Fails only once the receiving end is gone, while the program ends.
        (void)tessary::guistate::CommonState::send_gui_event_on_channel(sender,
                                                                        tessary::BoxedEvent::make(std::move(event)));
    });
}

}  // namespace velmont::libdialog::uiinfo
