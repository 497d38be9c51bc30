// The base render graph: the PBR routine's passes into an HDR target, then
// tonemapping into the output; the finished scene is kept while nothing
// changes.
#include "framework/base_graph.hpp"

#include <algorithm>

#include "framework/pass_context.hpp"
#include "framework/pbr_routine_impl.hpp"
#include "framework/renderer_impl.hpp"
#include "framework/tonemap_routine_impl.hpp"

namespace framework {

struct BaseRenderGraph::Impl {
    std::shared_ptr<gpu::Device> device;

    // Inputs of the graph being built.
    BaseRenderGraphRoutines routines;
    RenderTargetHandle output;
    Resolution resolution;
    BaseRenderGraphSettings settings;

    // Targets at the current size. The HDR colour, depth and shadow maps
    // only make the scene; once the scene image is kept they are released
    // and made again when the scene has to be drawn anew.
    Resolution size;
    VkFormat scene_format = VK_FORMAT_UNDEFINED;
    PbrRoutine::Impl* targets_for = nullptr;
    bool with_scene = false;
    gpu::Image hdr, depth, scene;
    VkFramebuffer forward_fb = VK_NULL_HANDLE;
    VkFramebuffer scene_fb = VK_NULL_HANDLE;
    VkImageLayout scene_layout = VK_IMAGE_LAYOUT_UNDEFINED;

    // The kept scene with the graph's backdrop laid over it.
    gpu::Image baked;
    VkFramebuffer baked_fb = VK_NULL_HANDLE;
    VkImageLayout baked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool baked_valid = false;
    Backdrop baked_backdrop;

    ShadowMaps shadows;

    // What the kept scene image shows.
    bool kept = false;
    std::uint64_t kept_version = 0;
    BaseRenderGraphSettings kept_settings;
    std::uint64_t shadow_version = 0;

    ~Impl() {
        vkDeviceWaitIdle(device->device);
        destroy_targets();
        destroy_shadows();
    }

    void destroy_render_targets() {
        if (forward_fb) vkDestroyFramebuffer(device->device, forward_fb, nullptr);
        forward_fb = VK_NULL_HANDLE;
        device->destroy(hdr);
        device->destroy(depth);
    }

    void destroy_baked() {
        if (baked_fb) vkDestroyFramebuffer(device->device, baked_fb, nullptr);
        baked_fb = VK_NULL_HANDLE;
        device->destroy(baked);
        baked_valid = false;
    }

    void destroy_targets() {
        destroy_render_targets();
        destroy_baked();
        if (scene_fb) vkDestroyFramebuffer(device->device, scene_fb, nullptr);
        scene_fb = VK_NULL_HANDLE;
        device->destroy(scene);
        size = {};
        kept = false;
    }

    void destroy_shadows() {
        shadows.destroy(*device);
        shadow_version = 0;
    }

    // Called only when the frame that drew the kept scene has finished: the
    // window loop keeps one frame in flight and waits for it before the next.
    void release_render_targets(PbrRoutine::Impl& pbr, TonemappingRoutine::Impl& tm) {
        destroy_render_targets();
        destroy_shadows();
        // The routines' descriptor sets named the released views; a new view
        // may come back under the same handle, so they are written afresh.
        pbr.bound_views = {};
        tm.bound_view = VK_NULL_HANDLE;
    }

    // The kept scene image (when the output takes copies) for the output's
    // size and format; a change drops everything made for the old ones.
    void ensure_targets(PbrRoutine::Impl& pbr, TonemappingRoutine::Impl& tm, VkFormat format, bool keep) {
        if (size == resolution && scene_format == format && targets_for == &pbr && with_scene == keep) return;
        destroy_targets();
        const gpu::Device& d = *device;
        if (keep) {
            scene = d.create_image(resolution.width, resolution.height, format,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
            scene_fb =
                gpu::create_framebuffer(d, tm.output(format).pass, {scene.view}, resolution.width, resolution.height);
            scene_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        }
        size = resolution;
        scene_format = format;
        targets_for = &pbr;
        with_scene = keep;
    }

    void ensure_render_targets(PbrRoutine::Impl& pbr) {
        if (hdr.image) return;
        const gpu::Device& d = *device;
        hdr =
            d.create_image(size.width, size.height, hdr_format,
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        depth = d.create_image(size.width, size.height, pbr.depth, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);
        forward_fb = gpu::create_framebuffer(d, pbr.forward_pass, {hdr.view, depth.view}, size.width, size.height);
    }

    // Copies the kept scene into the baked image and blends the backdrop
    // over it, as the GUI would have drawn it over every frame.
    void bake(VkCommandBuffer cmd, TonemappingRoutine::Impl& tm, VkFormat format, const Backdrop& backdrop) {
        if (!baked.image) {
            baked = device->create_image(
                size.width, size.height, format,
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                VK_IMAGE_ASPECT_COLOR_BIT);
            baked_fb =
                gpu::create_framebuffer(*device, tm.output(format).fill_pass, {baked.view}, size.width, size.height);
            baked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        }
        gpu::transition(cmd, baked.image, VK_IMAGE_ASPECT_COLOR_BIT, baked_layout,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageCopy region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = region.srcSubresource;
        region.extent = {size.width, size.height, 1};
        vkCmdCopyImage(cmd, scene.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, baked.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        gpu::transition(cmd, baked.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        tm.fill(cmd, format, baked_fb, size, backdrop);
        baked_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        baked_valid = true;
        baked_backdrop = backdrop;
    }

    static void record(void* self, PassContext& ctx) { static_cast<Impl*>(self)->run(ctx); }

    void run(PassContext& ctx) {
        if (!routines.pbr || !routines.tonemapping) gpu::stop("Renderer failure: the base graph needs its routines");
        PbrRoutine::Impl& pbr = routines.pbr->impl();
        TonemappingRoutine::Impl& tm = routines.tonemapping->impl();
        const Renderer::Impl& scene_data = ctx.renderer.impl();
        SurfaceTexture& out = ctx.graph.target(output);
        VkCommandBuffer cmd = ctx.cmd;
        if (resolution.width == 0 || resolution.height == 0) return;
        resolution.width = std::min(resolution.width, out.extent.width);
        resolution.height = std::min(resolution.height, out.extent.height);

        // A kept scene image is copied into each frame; without copies into
        // the surface the scene is tonemapped straight into it every frame.
        const bool keep = out.transfer_dst;
        ensure_targets(pbr, tm, out.format, keep);

        const bool same = kept && kept_version == scene_data.scene_version && kept_settings == settings;
        if (!same) {
            ensure_render_targets(pbr);
            if (shadow_version != scene_data.scene_version) {
                pbr.draw_shadows(cmd, shadows, scene_data);
                shadow_version = scene_data.scene_version;
            }
            pbr.draw_forward(cmd, scene_data, shadows, forward_fb, size, settings.ambient_color, settings.clear_color);
            if (keep) {
                tm.draw(cmd, out.format, scene_fb, hdr.view, size);
                scene_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                kept = true;
                kept_version = scene_data.scene_version;
                kept_settings = settings;
                baked_valid = false;
            } else {
                // The pass starts from an undefined layout: it overwrites every pixel.
                tm.draw(cmd, out.format, out.framebuffer, hdr.view, size);
                out.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            }
        } else if (hdr.image) {
            // The kept image was drawn in an earlier, finished frame.
            release_render_targets(pbr, tm);
        }
        if (keep) {
            if (scene_layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
                gpu::transition(cmd, scene.image, VK_IMAGE_ASPECT_COLOR_BIT, scene_layout,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                scene_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            }
            // A backdrop inside the kept image is laid into a copy of it once,
            // instead of being blended over every frame.
            const Backdrop* backdrop = ctx.graph.backdrop(output);
            const bool lay = backdrop && backdrop->x0 < backdrop->x1 && backdrop->y0 < backdrop->y1 &&
                             backdrop->x1 <= resolution.width && backdrop->y1 <= resolution.height;
            VkImage source = scene.image;
            if (lay) {
                if (!baked_valid || !(baked_backdrop == *backdrop)) bake(cmd, tm, out.format, *backdrop);
                if (baked_layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
                    gpu::transition(cmd, baked.image, VK_IMAGE_ASPECT_COLOR_BIT, baked_layout,
                                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                    baked_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
                }
                source = baked.image;
            } else if (baked.image) {
                destroy_baked();  // no frame in flight uses it (see release_render_targets)
            }
            out.to_layout(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            VkImageCopy region{};
            region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.dstSubresource = region.srcSubresource;
            region.extent = {resolution.width, resolution.height, 1};
            vkCmdCopyImage(cmd, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, out.image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            out.backdrop_laid = lay;
        }
        out.written = true;
    }
};

BaseRenderGraph::BaseRenderGraph(std::shared_ptr<gpu::Device> device) : impl_(std::make_unique<Impl>()) {
    impl_->device = std::move(device);
}
BaseRenderGraph::~BaseRenderGraph() = default;

void BaseRenderGraph::add_to_graph(RenderGraph& graph,
                                   const EvaluationOutput& /*evaluation: passes read it from their context*/,
                                   const BaseRenderGraphRoutines& routines, RenderTargetHandle output,
                                   Resolution resolution, const BaseRenderGraphSettings& settings) {
    impl_->routines = routines;
    impl_->output = output;
    impl_->resolution = resolution;
    impl_->settings = settings;
    graph.add_pass(&Impl::record, impl_.get());
}

}  // namespace framework
