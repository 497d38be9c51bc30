// framework_smoke [--no-scene] [--seconds S] [--frame-times FILE]
//
// Draws the demonstration scene with an ImGui window over it, through
// framework::start. --no-scene draws the GUI alone (for cost comparisons),
// --seconds ends the loop after S seconds of drawing, --frame-times writes
// the interval of every redraw in milliseconds, one a line, at the end.
#include <atomic>
#include <chrono>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "framework/framework.hpp"
#include "toolkit/context.hpp"
#include "toolkit/input.hpp"
#include "velmont/examplesupport.hpp"

// Counts C++ heap allocations, so that steady frames can be shown to make
// none in our code (ImGui and C libraries allocate with malloc and are not
// counted; the validation layer is C++ and is).
static std::atomic<std::uint64_t> g_allocations{0};

// Replaces the global allocator, so the default array forms of new are counted too, since they
// forward here. malloc(0) may return null, which would look like a failure, so a zero size asks
// for one byte. The counter only needs to be a correct sum, hence relaxed order.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Failed attempts are counted here as well; the caller gets null instead of an exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// Memory from the operators above comes from malloc, so each delete form must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::uint64_t steady_from = 200;
constexpr std::uint64_t steady_frames = 100;

// Zero seconds means no time limit, and an empty frame_times means no file is written.
struct Options {
    bool scene = true;
    double seconds = 0.0;
    std::string frame_times;
};

class SmokeApp final : public framework::App {
public:
    // Room for 1,048,576 intervals is taken up front, so that recording one never allocates during
    // the counted frames.
    explicit SmokeApp(Options options) : options_(std::move(options)) { intervals_.reserve(1 << 20); }

    void register_logger() override { std::printf("smoke: register_logger\n"); }

    // Builds what handle_event and handle_redraw use without checking, so it has to run before
    // either. A failed scene or a missing window ends the process with code 1, and finish is then
    // not reached.
    void setup(framework::SetupContext& ctx) override {
        renderer_ = ctx.renderer;
        const auto& a = renderer_->adapter_info();
        std::printf("smoke: adapter %s vendor 0x%04x device 0x%04x %s %s\n", a.name.c_str(), a.vendor, a.device,
                    std::string(framework::device_type_name(a.device_type)).c_str(),
                    std::string(framework::backend_name(a.backend)).c_str());
        std::printf("smoke: setup %ux%u scale %.2f\n", ctx.resolution.width, ctx.resolution.height, ctx.scale_factor);
        gui_ = std::make_unique<framework::GuiRenderRoutine>(ctx.renderer, ctx.surface_format, ctx.resolution,
                                                             static_cast<float>(ctx.scale_factor));
        if (options_.scene) {
            auto scene = velmont::examplesupport::create_scene(*ctx.renderer);
            if (!scene) {
                std::fprintf(stderr, "smoke: scene failed: %s\n", scene.error().text().c_str());
                std::exit(1);
            }
            scene_ = std::move(*scene);
        }
        context_ = toolkit::Context::create();
        {
            // ImGui calls act on the current context, so the scope must be open before GetIO.
            toolkit::ScopedContext scope(context_);
            // With no ini file, ImGui neither restores nor saves window positions between runs.
            ImGui::GetIO().IniFilename = nullptr;
        }
        if (!ctx.window) {
            std::fprintf(stderr, "smoke: no window\n");
            std::exit(1);
        }
        input_ = std::make_unique<toolkit::SdlInputAdapter>(context_, ctx.window->sdl_window(),
                                                            static_cast<float>(ctx.scale_factor));
        std::fflush(stdout);
    }

    void handle_event(framework::EventContext& ctx, const framework::Event& event) override {
        if (event.kind != framework::EventKind::Window) return;
        const bool consumed = input_->on_event(event.sdl);
        if (event.resized) {
            std::printf("smoke: resize %ux%u\n", event.width, event.height);
            std::fflush(stdout);
            // A resize that the input adapter reports as consumed does not reach the GUI routine.
            if (!consumed) gui_->resize(event.width, event.height, static_cast<float>(ctx.window->scale_factor()));
        }
    }

    void handle_redraw(framework::RedrawContext& ctx) override {
        // Taken once on entry, so an interval runs from the start of one redraw to the start of
        // the next and includes the work of the earlier one.
        const auto now = std::chrono::steady_clock::now();
        // The first redraw has no predecessor: it only starts the clock for --seconds, and N
        // redraws give N - 1 intervals.
        if (frames_ == 0) {
            started_ = now;
        } else {
            // Once the reserved room is full, later intervals are dropped, since growing the
            // vector would allocate.
            if (intervals_.size() < intervals_.capacity())
                intervals_.push_back(std::chrono::duration<float, std::milli>(now - last_).count());
        }
        last_ = now;
        // True on the second redraw, when the first has run to its end.
        if (frames_ == 1) {
            std::printf("smoke: first frame presented\n");
            std::fflush(stdout);
        }
        ++frames_;
        // frames_ already counts this redraw, so the snapshot falls early in redraw 200 and the
        // difference is taken early in redraw 300: 100 frames of work. A run that ends sooner
        // prints no count.
        if (frames_ == steady_from) allocations_at_ = g_allocations.load();
        if (frames_ == steady_from + steady_frames) {
            std::printf("smoke: C++ heap allocations in %llu steady frames: %llu\n",
                        static_cast<unsigned long long>(steady_frames),
                        static_cast<unsigned long long>(g_allocations.load() - allocations_at_));
            std::fflush(stdout);
        }

        toolkit::ScopedContext scope(context_);
        // Input must be in place before NewFrame, which reads it.
        input_->take_input(*ctx.window);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
        ImGui::Begin("Smoke");
        ImGui::Text("framework smoke test");
        ImGui::Text("frame %llu", static_cast<unsigned long long>(frames_));
        ImGui::End();
        // Render completes the draw data fetched below, which stays valid until the next NewFrame.
        ImGui::Render();

        framework::GuiRenderInput gui_input{ImGui::GetDrawData(), ImGui::GetIO().Fonts, toolkit::Backdrop{}};
        ctx.renderer->swap_instruction_buffers();
        const framework::EvaluationOutput evaluation = ctx.renderer->evaluate_instructions();
        {
            // Both routines stay locked until the graph has executed; the graph, declared later,
            // is destroyed before the locks are released. Code that takes both locks elsewhere
            // must keep this order to avoid a deadlock.
            std::lock_guard pbr(ctx.routines.pbr->mutex);
            std::lock_guard tonemapping(ctx.routines.tonemapping->mutex);
            framework::RenderGraph graph;
            const framework::RenderTargetHandle target =
                graph.add_imported_render_target(*ctx.surface_texture, ctx.resolution);
            if (options_.scene) {
                const framework::BaseRenderGraphSettings settings{glm::vec4(0.0f),
                                                                  glm::vec4(0.10f, 0.05f, 0.10f, 1.0f)};
                ctx.base_graph->add_to_graph(graph, evaluation,
                                             {&ctx.routines.pbr->routine, &ctx.routines.tonemapping->routine}, target,
                                             ctx.resolution, settings);
            }
            // Added after the scene and onto the same target, so the GUI lands on top.
            gui_->add_to_graph(graph, gui_input, target);
            graph.execute(*ctx.renderer, evaluation);
        }
        // With --seconds 5, the loop is asked to stop by the first redraw that began at least 5 s
        // after the first one, once it is drawn.
        if (options_.seconds > 0.0 && std::chrono::duration<double>(now - started_).count() >= options_.seconds)
            ctx.event_loop->exit();
    }

    void finish() const {
        std::printf("smoke: frames %llu\n", static_cast<unsigned long long>(frames_));
        if (!options_.frame_times.empty()) {
            if (FILE* f = std::fopen(options_.frame_times.c_str(), "w")) {
                for (float ms : intervals_) std::fprintf(f, "%.4f\n", static_cast<double>(ms));
                std::fclose(f);
            }
        }
    }

private:
    Options options_;
    // Members are destroyed in reverse order: the input adapter goes before the context it was
    // built on, and the scene and GUI routine before this renderer reference.
    std::shared_ptr<framework::Renderer> renderer_;
    std::unique_ptr<framework::GuiRenderRoutine> gui_;
    std::optional<velmont::examplesupport::SceneHandles> scene_;
    toolkit::Context context_;
    std::unique_ptr<toolkit::SdlInputAdapter> input_;
    std::uint64_t frames_ = 0;
    std::uint64_t allocations_at_ = 0;
    // Meaningful only once frames_ is above zero.
    std::chrono::steady_clock::time_point started_, last_;
    std::vector<float> intervals_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-scene") == 0) {
            options.scene = false;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            // The value is consumed with its flag. Text that is not a number gives 0, which means
            // no limit; a flag with no value after it falls through to the usage message and code
            // 2.
            options.seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--frame-times") == 0 && i + 1 < argc) {
            options.frame_times = argv[++i];
        } else {
            std::fprintf(stderr, "usage: framework_smoke [--no-scene] [--seconds S] [--frame-times FILE]\n");
            return 2;
        }
    }
    SmokeApp app(options);
    framework::start(app, framework::WindowDescription{"framework_smoke", true, true, 1024, 768});
    // Runs after the loop has ended, so the frame count and intervals no longer change.
    app.finish();
    std::printf("smoke: exit\n");
    return 0;
}
