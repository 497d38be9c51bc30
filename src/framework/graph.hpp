// A small render graph: passes recorded in the order they are added, into the
// frame's command buffer, over imported render targets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include <glm/glm.hpp>

#include "framework/renderer.hpp"

namespace framework {

struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The swapchain image of one frame, as the framework hands it to the redraw
// hook (opaque to the application).
struct SurfaceTexture;

// A render target imported into one graph.
struct RenderTargetHandle {
    std::uint32_t index = 0;
};

// A constant fill that a later pass lays under everything else it draws into
// a target. A pass that writes the target's whole content first (the base
// graph copying its kept scene) may lay the fill in already, kept in its
// cached image, and mark the target so that the later pass skips it.
struct Backdrop {
    // Pixels [x0, x1) x [y0, y1) of the target.
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Straight-alpha RGBA as the target's blending takes it (encoded values
    // on a UNORM target, linear ones on an sRGB target).
    glm::vec4 color{0.0f};
    friend bool operator==(const Backdrop&, const Backdrop&) = default;
};

// Recording state a pass gets when the graph runs (framework-internal).
struct PassContext;

class RenderGraph {
public:
    static constexpr std::size_t max_passes = 8;
    static constexpr std::size_t max_targets = 4;

    // The whole texture: one layer, one mip level, `resolution` in pixels.
    RenderTargetHandle add_imported_render_target(SurfaceTexture& texture, Resolution resolution);

    using PassFn = void (*)(void* self, PassContext& context);
    // For routines: run `fn(self, ...)` when the graph executes.
    void add_pass(PassFn fn, void* self);

    // Records every pass, in order, into the frame being drawn.
    void execute(Renderer& renderer, const EvaluationOutput& evaluation);

    [[nodiscard]] SurfaceTexture& target(RenderTargetHandle handle) const;
    [[nodiscard]] Resolution target_resolution(RenderTargetHandle handle) const;

    // Announces a backdrop for `handle` (before the graph executes); null
    // where none was announced.
    void set_backdrop(RenderTargetHandle handle, const Backdrop& backdrop);
    [[nodiscard]] const Backdrop* backdrop(RenderTargetHandle handle) const;

private:
    struct Pass {
        PassFn fn = nullptr;
        void* self = nullptr;
    };
    struct Target {
        SurfaceTexture* texture = nullptr;
        Resolution resolution;
        bool has_backdrop = false;
        Backdrop backdrop;
    };
    std::array<Pass, max_passes> passes_{};
    std::array<Target, max_targets> targets_{};
    std::size_t pass_count_ = 0;
    std::size_t target_count_ = 0;
};

// A routine behind its own lock. Frame drawing locks the PBR routine, then
// the tonemapping routine, and releases them in the opposite order.
template <class T>
struct Locked {
    template <class... A>
    explicit Locked(A&&... args) : routine(std::forward<A>(args)...) {}
    std::mutex mutex;
    T routine;
};

// Forward physically based shading with directional-light shadow maps.
class PbrRoutine {
public:
    PbrRoutine(std::shared_ptr<gpu::Device> device, Handedness handedness);
    ~PbrRoutine();
    PbrRoutine(const PbrRoutine&) = delete;
    PbrRoutine& operator=(const PbrRoutine&) = delete;
    struct Impl;
    [[nodiscard]] Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The framework has no sky textures; the routine exists so that a graph can
// be asked for "no skybox" explicitly, and it draws nothing.
class SkyboxRoutine {};

// HDR scene colour to the output's format: linear up to a knee, then a soft
// shoulder, so that dark colours (the clear colour) pass unchanged.
class TonemappingRoutine {
public:
    explicit TonemappingRoutine(std::shared_ptr<gpu::Device> device);
    ~TonemappingRoutine();
    TonemappingRoutine(const TonemappingRoutine&) = delete;
    TonemappingRoutine& operator=(const TonemappingRoutine&) = delete;
    struct Impl;
    [[nodiscard]] Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The routines the framework makes at start-up.
struct DefaultRoutines {
    std::shared_ptr<Locked<PbrRoutine>> pbr;
    std::shared_ptr<Locked<SkyboxRoutine>> skybox;
    std::shared_ptr<Locked<TonemappingRoutine>> tonemapping;
};

// The routines one frame uses (held locked by the caller for the frame).
struct BaseRenderGraphRoutines {
    PbrRoutine* pbr = nullptr;
    SkyboxRoutine* skybox = nullptr;  // null: no skybox
    TonemappingRoutine* tonemapping = nullptr;
};

struct BaseRenderGraphSettings {
    glm::vec4 ambient_color{0.0f};
    glm::vec4 clear_color{0.0f, 0.0f, 0.0f, 1.0f};  // linear HDR value behind the scene
};

// Shadow pass, forward pass into an HDR target, tonemapping into the output.
// The scene is static between changes, so the finished scene image is kept
// and only copied into later frames until the scene, the output size or the
// settings change.
class BaseRenderGraph {
public:
    explicit BaseRenderGraph(std::shared_ptr<gpu::Device> device);
    ~BaseRenderGraph();
    BaseRenderGraph(const BaseRenderGraph&) = delete;
    BaseRenderGraph& operator=(const BaseRenderGraph&) = delete;

    // `evaluation`, `routines` and `settings` must stay valid until the
    // graph has executed. Only 1 sample per pixel is supported.
    void add_to_graph(RenderGraph& graph, const EvaluationOutput& evaluation, const BaseRenderGraphRoutines& routines,
                      RenderTargetHandle output, Resolution resolution, std::uint32_t samples,
                      const BaseRenderGraphSettings& settings);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace framework
