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

}  // namespace framework
