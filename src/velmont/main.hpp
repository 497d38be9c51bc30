// The application object and the hooks the renderer framework calls.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <SDL.h>
#include <imgui.h>

#include "tessary/channel.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/window.hpp"
#include "velmont/libdialog/uidata.hpp"

namespace framework {
struct SetupContext;
struct RedrawContext;
}  // namespace framework

namespace velmont::main {

class AppUi {
public:
    AppUi();

    // The fallible body of setup.
    tessary::Result<void> setup_with_error(framework::SetupContext& ctx);
    // Measures redraw intervals; about once a second hands a StatisticsEvent
    // to the menu group and the windows.
    static void frame_statistics_update(UiData& data, std::chrono::steady_clock::time_point now);

    // Dispatches one drained event (ownership passes).
    void handle_user_event(const toolkit::MainWindow* window, tessary::BoxedEvent event);

    std::unique_ptr<UiData> data;  // absent until setup has succeeded
    tessary::Sender event_send_channel;
    std::optional<tessary::Receiver> event_recv_channel;
};

// Sets up the log file and the GUI logger (before any window exists).
void register_logger(AppUi& app);
// Builds the scene, the GUI and the application state; a failure shows the
// start-up failure box and stops the program.
void setup(AppUi& app, framework::SetupContext& ctx);
// Runs one GUI frame and renders the scene with the GUI over it.
void handle_redraw(AppUi& app, framework::RedrawContext& ctx);
// The program: runs the renderer framework with this application to the end.
int run();

// The event hook: drains the GUI event channel, then hands a window event
// (null for the loop's own events) to the GUI input adapter.
void handle_event(AppUi& app, const toolkit::MainWindow* window, const SDL_Event* window_event);

}  // namespace velmont::main
