// The tonemapping routine: the HDR scene into the output's format, and
// constant fills over an output (backdrops).
#include "framework/tonemap_routine.hpp"

#include <algorithm>

#include <glm/glm.hpp>

#include "framework/tonemap_routine_impl.hpp"
#include "shaders/fill.frag.h"
#include "shaders/fullscreen.vert.h"
#include "shaders/tonemap.frag.h"

namespace framework {

TonemappingRoutine::TonemappingRoutine(std::shared_ptr<gpu::Device> device)
    : impl_(std::make_unique<Impl>(std::move(device))) {}
TonemappingRoutine::~TonemappingRoutine() = default;

// Creates only what is independent of the output format; passes and pipelines wait until output()
// first meets a format. The pool holds exactly one set, which all tonemapping draws share.
TonemappingRoutine::Impl::Impl(std::shared_ptr<gpu::Device> dev) : device(std::move(dev)) {
    const gpu::Device& d = *device;
    set_layout = gpu::create_set_layout(
        d, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    layout = gpu::create_pipeline_layout(d, {set_layout}, {});
    pool = gpu::create_descriptor_pool(d, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, 1);
    set = gpu::allocate_set(d, pool, set_layout);
    gpu::SamplerDesc nearest;
    nearest.filter = VK_FILTER_NEAREST;
    nearest.address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler = gpu::create_sampler(d, nearest);
    // The fill reads no image, so its layout has no descriptor set, just one 16-byte colour;
    // fill() must push the same stage, offset and size.
    fill_layout = gpu::create_pipeline_layout(d, {}, {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(glm::vec4)}});
}

TonemappingRoutine::Impl::~Impl() {
    VkDevice d = device->device;
    // Recorded frames may still use these objects. Output slots that were never filled hold null
    // handles and are skipped, and the descriptor set goes with its pool.
    vkDeviceWaitIdle(d);
    for (auto& o : outputs) {
        if (o.pipeline) vkDestroyPipeline(d, o.pipeline, nullptr);
        if (o.pass) vkDestroyRenderPass(d, o.pass, nullptr);
        if (o.fill_pipeline) vkDestroyPipeline(d, o.fill_pipeline, nullptr);
        if (o.fill_pass) vkDestroyRenderPass(d, o.fill_pass, nullptr);
    }
    vkDestroyPipelineLayout(d, fill_layout, nullptr);
    vkDestroySampler(d, sampler, nullptr);
    vkDestroyDescriptorPool(d, pool, nullptr);
    vkDestroyPipelineLayout(d, layout, nullptr);
    vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
}

// Looks the format up and builds its passes and pipelines on first use, so the first draw in a new
// format pays for pipeline creation. The array never moves its elements, so the returned reference
// stays valid as long as the Impl. VK_FORMAT_UNDEFINED marks a free slot and must not be passed
// in.
const TonemappingRoutine::Impl::Output& TonemappingRoutine::Impl::output(VkFormat format) {
    for (const auto& o : outputs)
        if (o.format == format) return o;
    auto slot =
        std::find_if(outputs.begin(), outputs.end(), [](const Output& o) { return o.format == VK_FORMAT_UNDEFINED; });
    // There are four slots and none is ever released, so a fifth distinct format ends here.
    if (slot == outputs.end()) gpu::stop("Renderer failure: too many tonemapping output formats");
    const gpu::Device& d = *device;
    slot->format = format;
    // The old contents may be discarded because the tonemapping draw replaces the whole image.
    slot->pass = gpu::create_colour_pass(d, format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED);
    VkShaderModule vs = d.create_shader(fullscreen_vert);
    VkShaderModule fs = d.create_shader(tonemap_frag);
    gpu::PipelineDesc p;
    p.vertex = vs;
    p.fragment = fs;
    // True for B8G8R8A8_UNORM, false for B8G8R8A8_SRGB, where the hardware encodes on write and a
    // second encoding would brighten the picture.
    p.spec_flag = !gpu::is_srgb(format);  // encode by hand where the target does not
    p.pass = slot->pass;
    p.layout = layout;
    slot->pipeline = gpu::create_pipeline(d, p);
    // A finished pipeline no longer needs its shader modules; `vs` is kept a little longer for the
    // fill pipeline.
    vkDestroyShaderModule(d.device, fs, nullptr);

    // Loads the existing pixels, since the fill blends over them; the image must therefore already
    // be in the colour attachment layout.
    slot->fill_pass =
        gpu::create_colour_pass(d, format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkShaderModule fill = d.create_shader(fill_frag);
    gpu::PipelineDesc f;
    f.vertex = vs;
    f.fragment = fill;
    f.blend = true;
    f.pass = slot->fill_pass;
    f.layout = fill_layout;
    slot->fill_pipeline = gpu::create_pipeline(d, f);
    vkDestroyShaderModule(d.device, fill, nullptr);
    vkDestroyShaderModule(d.device, vs, nullptr);
    return *slot;
}

void TonemappingRoutine::Impl::bind_input(VkImageView view) {
    // Skips the write while the input stays the same. A set must not be rewritten while submitted
    // commands still use it, so the view may change only once earlier frames have finished, and
    // one command buffer can tonemap only one input.
    if (view == bound_view) return;
    VkDescriptorImageInfo info{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    gpu::write_images(*device, set, 0, {&info, 1});
    bound_view = view;
}

void TonemappingRoutine::Impl::draw(VkCommandBuffer cmd, VkFormat format, VkFramebuffer framebuffer, VkImageView input,
                                    Resolution size) {
    const auto& out = output(format);
    // The set is written before it is bound below, because updating it afterwards would invalidate
    // the commands being recorded.
    bind_input(input);
    gpu::begin_render_pass(cmd, out.pass, framebuffer, {size.width, size.height});
    gpu::set_viewport(cmd, size.width, size.height);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, out.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    // Three vertices with no vertex buffer: the vertex shader makes up the positions by itself.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
}

void TonemappingRoutine::Impl::fill(VkCommandBuffer cmd, VkFormat format, VkFramebuffer framebuffer, Resolution size,
                                    const Backdrop& backdrop) {
    const auto& out = output(format);
    gpu::begin_render_pass(cmd, out.fill_pass, framebuffer, {size.width, size.height});
    // The viewport spans the whole image while the scissor alone limits the fill to the backdrop,
    // so the same vertex shader serves both pipelines.
    VkViewport vp{0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    // Corners become offset and extent: x0 = 100, x1 = 300, y0 = 50, y1 = 150 give offset (100,
    // 50) and size 200 by 100. The extent is unsigned, so x1 and y1 must not be less than x0 and
    // y0.
    VkRect2D sc{{static_cast<std::int32_t>(backdrop.x0), static_cast<std::int32_t>(backdrop.y0)},
                {backdrop.x1 - backdrop.x0, backdrop.y1 - backdrop.y0}};
    vkCmdSetScissor(cmd, 0, 1, &sc);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, out.fill_pipeline);
    vkCmdPushConstants(cmd, fill_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(glm::vec4), &backdrop.color);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
}

}  // namespace framework
