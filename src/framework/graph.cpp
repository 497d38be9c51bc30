#include "framework/graph.hpp"

#include "framework/pass_context.hpp"
#include "framework/renderer_impl.hpp"

namespace framework {

RenderTargetHandle RenderGraph::add_imported_render_target(SurfaceTexture& texture, Resolution resolution) {
    if (target_count_ == max_targets) gpu::stop("Renderer failure: too many render targets in one graph");
    targets_[target_count_] = Target{&texture, resolution, false, Backdrop{}};
    return RenderTargetHandle{static_cast<std::uint32_t>(target_count_++)};
}

void RenderGraph::add_pass(PassFn fn, void* self) {
    if (pass_count_ == max_passes) gpu::stop("Renderer failure: too many passes in one graph");
    passes_[pass_count_++] = Pass{fn, self};
}

SurfaceTexture& RenderGraph::target(RenderTargetHandle handle) const {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    return *targets_[handle.index].texture;
}

Resolution RenderGraph::target_resolution(RenderTargetHandle handle) const {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    return targets_[handle.index].resolution;
}

void RenderGraph::set_backdrop(RenderTargetHandle handle, const Backdrop& backdrop) {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    targets_[handle.index].has_backdrop = true;
    targets_[handle.index].backdrop = backdrop;
}

const Backdrop* RenderGraph::backdrop(RenderTargetHandle handle) const {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    return targets_[handle.index].has_backdrop ? &targets_[handle.index].backdrop : nullptr;
}

void RenderGraph::execute(Renderer& renderer, const EvaluationOutput& evaluation) {
    VkCommandBuffer cmd = renderer.impl().frame_cmd;
    if (cmd == VK_NULL_HANDLE) gpu::stop("Renderer failure: a render graph ran outside frame drawing");
    PassContext context{cmd, renderer, evaluation, *this};
    for (std::size_t i = 0; i < pass_count_; ++i) passes_[i].fn(passes_[i].self, context);
    pass_count_ = 0;
}

}  // namespace framework
