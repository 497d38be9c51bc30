// The main window, the drawing surface and the event loop that drives the
// application's hooks.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "framework/framework.hpp"
#include "framework/pass_context.hpp"
#include "framework/surface.hpp"

namespace framework {

namespace {

class SdlMainWindow final : public toolkit::MainWindow {
public:
    explicit SdlMainWindow(SDL_Window* window) : window_(window) {}
    [[nodiscard]] std::uint32_t inner_width() const override { return drawable().first; }
    [[nodiscard]] std::uint32_t inner_height() const override { return drawable().second; }
    [[nodiscard]] double scale_factor() const override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        const auto [pw, ph] = drawable();
        if (w <= 0 || pw == 0) return 1.0;
        return static_cast<double>(pw) / static_cast<double>(w);
    }
    [[nodiscard]] SDL_Window* sdl_window() const override { return window_; }

private:
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> drawable() const {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    }
    SDL_Window* window_;
};

SurfaceFormat surface_format_of(VkFormat f) {
    switch (f) {
        case VK_FORMAT_R8G8B8A8_SRGB: return SurfaceFormat::Rgba8UnormSrgb;
        case VK_FORMAT_B8G8R8A8_UNORM: return SurfaceFormat::Bgra8Unorm;
        case VK_FORMAT_R8G8B8A8_UNORM: return SurfaceFormat::Rgba8Unorm;
        default: return SurfaceFormat::Bgra8UnormSrgb;
    }
}

bool is_close_request(const SDL_Event& e, Uint32 window_id) {
    if (e.type == SDL_QUIT) return true;
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == window_id;
}

// The main window while `setup` runs; 0 at any other time.
Uint32 g_setup_window = 0;

// While `setup` runs nobody reads the event queue, so SDL's translation of
// SIGINT and SIGTERM into a quit event would go unseen until it returned:
// the signals keep their default action meanwhile.
class SetupSignals {
public:
    SetupSignals() : int_(std::signal(SIGINT, SIG_DFL)), term_(std::signal(SIGTERM, SIG_DFL)) {}
    ~SetupSignals() {
        if (int_ != SIG_ERR) std::signal(SIGINT, int_);
        if (term_ != SIG_ERR) std::signal(SIGTERM, term_);
    }
    SetupSignals(const SetupSignals&) = delete;
    SetupSignals& operator=(const SetupSignals&) = delete;

private:
    using Handler = void (*)(int);
    Handler int_;
    Handler term_;
};

}  // namespace

void start(App& app, WindowDescription description) {
    // 1. Logging first, so that everything after it can log.
    app.register_logger();

    // 2. Window and GPU device.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) gpu::stop(std::string("Unable to start the window system: ") + SDL_GetError());
    // Without a display SDL falls back to a driver that shows nothing; say
    // what is missing rather than fail later on that driver's lack of Vulkan.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        gpu::stop(
            "Unable to start the window system: no display to open the window on "
            "(neither DISPLAY nor WAYLAND_DISPLAY names one)");
    }
    gpu::require_vulkan();
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= description.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (description.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    SDL_Window* window = SDL_CreateWindow(description.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          static_cast<int>(std::max(description.width, 1u)),
                                          static_cast<int>(std::max(description.height, 1u)), flags);
    if (!window) gpu::stop(std::string("Unable to create the main window: ") + SDL_GetError());
    const Uint32 window_id = SDL_GetWindowID(window);
    SdlMainWindow main_window(window);

    {
        gpu::Created created = gpu::create_device(window);
        std::shared_ptr<gpu::Device> device = created.device;
        Surface surface(device, created.surface);

        // 3. Renderer and surface.
        const std::uint32_t w0 = main_window.inner_width(), h0 = main_window.inner_height();
        const float aspect = (w0 > 0 && h0 > 0) ? static_cast<float>(w0) / static_cast<float>(h0) : 1.0f;
        auto renderer = std::make_shared<Renderer>(device, app.handedness(), aspect);
        surface.configure(w0, h0);

        // 4. Base render graph and routines.
        DefaultRoutines routines;
        routines.pbr = std::make_shared<Locked<PbrRoutine>>(device, app.handedness());
        routines.tonemapping = std::make_shared<Locked<TonemappingRoutine>>(device);
        BaseRenderGraph base_graph(device);

        // 5. The application's set-up.
        {
            SetupContext setup;
            setup.window = &main_window;
            setup.renderer = renderer;
            setup.routines = routines;
            setup.surface_format = surface_format_of(surface.format());
            setup.resolution = Resolution{surface.extent().width, surface.extent().height};
            setup.scale_factor = main_window.scale_factor();
            SetupSignals signals;
            g_setup_window = window_id;
            app.setup(setup);
            g_setup_window = 0;
        }

        // 6. The loop.
        EventLoopTarget loop_target;
        EventContext event_context{&main_window, &loop_target};
        RedrawContext redraw;
        redraw.renderer = renderer;
        redraw.routines = routines;
        redraw.base_graph = &base_graph;
        redraw.event_loop = &loop_target;
        redraw.window = &main_window;
        SurfaceTexture texture;
        bool pending_resize = false;
        auto last_redraw = std::chrono::steady_clock::now();
        bool running = true;
        while (running && !loop_target.exiting()) {
            const bool minimised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
            SDL_Event e;
            // While nothing can be drawn, wait for events instead of spinning.
            bool have = minimised ? SDL_WaitEventTimeout(&e, 100) != 0 : SDL_PollEvent(&e) != 0;
            while (have) {
                if (is_close_request(e, window_id)) {
                    running = false;
                    break;
                }
                Event ev;
                ev.kind = EventKind::Window;
                ev.sdl = e;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                    e.window.windowID == window_id) {
                    ev.resized = true;
                    ev.width = main_window.inner_width();
                    ev.height = main_window.inner_height();
                    if (ev.width > 0 && ev.height > 0) {
                        pending_resize = true;
                        renderer->set_aspect_ratio(static_cast<float>(ev.width) / static_cast<float>(ev.height));
                    }
                }
                app.handle_event(event_context, ev);
                if (loop_target.exiting()) break;
                have = SDL_PollEvent(&e) != 0;
            }
            if (!running || loop_target.exiting()) break;
            Event cleared;
            cleared.kind = EventKind::Loop;
            cleared.loop = LoopEvent::MainEventsCleared;
            app.handle_event(event_context, cleared);
            if (loop_target.exiting()) break;

            // Redraw.
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) continue;
            const std::uint32_t w = main_window.inner_width(), h = main_window.inner_height();
            if (w == 0 || h == 0) {
                SDL_Delay(10);
                continue;
            }
            if (pending_resize || surface.needs_configure()) {
                if (!surface.configure(w, h)) {
                    SDL_Delay(10);
                    continue;
                }
                pending_resize = false;
            }
            if (!surface.begin_frame(texture, *renderer)) continue;
            const auto now = std::chrono::steady_clock::now();
            redraw.delta_seconds = std::chrono::duration<double>(now - last_redraw).count();
            last_redraw = now;
            redraw.surface_texture = &texture;
            redraw.resolution = Resolution{surface.extent().width, surface.extent().height};
            app.handle_redraw(redraw);
            surface.end_frame(texture, *renderer);
        }
        gpu::check(vkDeviceWaitIdle(device->device), "vkDeviceWaitIdle");
        // The renderer, the routines and the device itself may outlive this
        // scope in the application's hands; the surface and window may not.
    }
    // SDL itself stays up: the application's input adapter still frees its
    // cursors when the application is dropped after this returns.
    SDL_DestroyWindow(window);
}

void end_if_quit_requested() {
    if (g_setup_window == 0) return;
    // Looked at, not taken: the loop still receives every event.
    SDL_PumpEvents();
    std::array<SDL_Event, 256> events{};
    bool quit = SDL_PeepEvents(events.data(), 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    const int n =
        SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n && !quit; ++i) quit = is_close_request(events[static_cast<std::size_t>(i)], g_setup_window);
    if (!quit) return;
    // Nothing of the half-built set-up needs saving; the GPU objects go with the process.
    std::fflush(nullptr);
    std::quick_exit(0);
}

}  // namespace framework
