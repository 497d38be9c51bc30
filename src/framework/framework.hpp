// The renderer framework: owns the main window, the Vulkan device, the
// drawing surface and the window event loop, and drives an application
// through four hooks.
//
// framework::start(app, description) does, in this order:
//   1. app.register_logger()            before any window exists;
//   2. creates the window and the GPU device (Vulkan only; without a usable
//      adapter it stops the program with a message on stderr, exit code 1);
//   3. creates the renderer (left-handed, aspect = inner width / height) and
//      configures the surface;
//   4. creates the base render graph and the default routines (PBR,
//      tonemapping), each behind its own lock;
//   5. app.setup(SetupContext) once;
//   6. runs the loop until told to exit. Per loop turn:
//      - a close request of the window (or SDL_QUIT) ends the loop at once,
//        no hook is called;
//      - a resize to a non-zero size records the size (the surface is
//        reconfigured before the next frame) and queues the camera's new
//        aspect ratio; then handle_event gets the event, whatever the size;
//      - every other window event goes to handle_event;
//      - then one loop event (LoopEvent::MainEventsCleared) goes to
//        handle_event, so an application can poll its own queues every turn;
//      - then a redraw: the frame's surface texture is acquired,
//        handle_redraw is called, the frame is presented and the next redraw
//        follows at once (continuous drawing). When no texture can be had
//        (minimised, zero size, out-of-date surface) the frame is skipped
//        without calling the hook;
//      - after a redraw in which exit() was called the loop ends;
//   7. returns.
// Vulkan failures stop the program with a clear message on stderr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SDL.h>

#include "framework/adapter_info.hpp"
#include "framework/base_graph.hpp"
#include "framework/graph.hpp"
#include "framework/gui_routine.hpp"
#include "framework/renderer.hpp"
#include "toolkit/window.hpp"

namespace framework {

struct WindowDescription {
    std::string title;
    bool maximized = false;
    bool visible = true;
    std::uint32_t width = 1024;  // inner size before any maximising, logical units
    std::uint32_t height = 768;
};

// Events that are not the window's own but the loop's.
enum class LoopEvent {
    MainEventsCleared,  // all window events of this loop turn were delivered
};

enum class EventKind { Window, Loop };

struct Event {
    EventKind kind = EventKind::Window;
    SDL_Event sdl{};  // the window system's event (zeroed for loop events)
    LoopEvent loop = LoopEvent::MainEventsCleared;
    // A window resize (SDL_WINDOWEVENT_SIZE_CHANGED), with the new inner size
    // in physical pixels; zero sizes are passed on as they come.
    bool resized = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Lets a hook end the event loop after the current redraw or event.
class EventLoopTarget {
public:
    void exit() { exit_ = true; }
    [[nodiscard]] bool exiting() const { return exit_; }

private:
    bool exit_ = false;
};

struct SetupContext {
    toolkit::MainWindow* window = nullptr;  // null where there is no window
    std::shared_ptr<Renderer> renderer;
    DefaultRoutines routines;
    SurfaceFormat surface_format = SurfaceFormat::Bgra8UnormSrgb;
    Resolution resolution;  // the surface's size in pixels
    double scale_factor = 1.0;
};

struct EventContext {
    toolkit::MainWindow* window = nullptr;
    EventLoopTarget* event_loop = nullptr;
};

struct RedrawContext {
    std::shared_ptr<Renderer> renderer;
    DefaultRoutines routines;
    BaseRenderGraph* base_graph = nullptr;
    SurfaceTexture* surface_texture = nullptr;  // import into the frame's graph as the render target
    Resolution resolution;
    EventLoopTarget* event_loop = nullptr;
    toolkit::MainWindow* window = nullptr;
    double delta_seconds = 0.0;  // since the previous redraw
};

class App {
public:
    virtual ~App() = default;
    // The world's coordinate convention; the framework's default is left-handed.
    [[nodiscard]] virtual Handedness handedness() const { return Handedness::Left; }
    virtual void register_logger() = 0;
    virtual void setup(SetupContext& context) = 0;
    virtual void handle_event(EventContext& context, const Event& event) = 0;
    virtual void handle_redraw(RedrawContext& context) = 0;
};

// Runs the application to the end of the event loop on the calling thread.
// During `setup` SIGINT and SIGTERM end the program at once.
void start(App& app, WindowDescription description);

// For long work inside `setup`: when the main window was asked to close (or
// the program to quit) meanwhile, ends the program now, with status 0 as a
// close in the loop would. Does nothing outside `setup`.
void end_if_quit_requested();

}  // namespace framework
