// The base render graph and its routines: shadow maps, forward PBR into an
// HDR target, tonemapping into the output; the finished scene is kept while
// nothing changes.
#include <algorithm>
#include <cstring>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "framework/graph.hpp"
#include "framework/internal.hpp"
#include "shaders/fill.frag.h"
#include "shaders/fullscreen.vert.h"
#include "shaders/pbr.frag.h"
#include "shaders/pbr.vert.h"
#include "shaders/shadow.vert.h"
#include "shaders/tonemap.frag.h"

namespace framework {

namespace {

// Sent to the shaders as raw bytes. Matrices and four-component vectors alone keep the C++ layout
// equal to a std140 block without padding, so a new field should keep to 16-byte units.
struct LightUniform {
    glm::mat4 view_proj;
    glm::vec4 direction;
    // Colour already multiplied by intensity; w is 0.
    glm::vec4 color;
    // x is the size of one shadow map texel, y is 1 if the light has a map and 0 if not.
    glm::vec4 shadow;
};

struct FrameUniform {
    glm::mat4 view_proj;
    glm::vec4 camera_pos;
    glm::vec4 ambient;
    // x is the number of filled entries in `lights`; the rest is 0.
    glm::ivec4 counts;
    LightUniform lights[max_lights];
};

// 112 bytes, within the 128 that Vulkan guarantees for push constants. Another vec4 would just
// fit, anything beyond that would not.
struct ObjectPush {
    glm::mat4 model;
    glm::vec4 albedo;
    // Metallic, roughness, reflectance and the cutout limit, in that order.
    glm::vec4 params;
    // w carries the transparency mode as a number: 0 opaque, 1 cutout, 2 blend.
    glm::vec4 emissive;
};

// Two matrices use up the guaranteed 128 bytes exactly. The light's matrix is pushed with each
// draw because several maps are drawn in one command buffer, while the uniform buffer can hold
// only one state for all of it.
struct ShadowPush {
    glm::mat4 model;
    glm::mat4 light_view_proj;
};

// Depth keeps the plain 0 to 1 range here; the reversed depth of the forward pass comes from the
// projection matrix alone.
void set_viewport(VkCommandBuffer cmd, std::uint32_t w, std::uint32_t h) {
    VkViewport vp{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
    VkRect2D sc{{0, 0}, {w, h}};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    vkCmdSetScissor(cmd, 0, 1, &sc);
}

// The views must come in the order of the pass's attachments: colour first, then depth for the
// forward pass. The framebuffer refers to the views without owning them, so it has to be destroyed
// and remade together with its images.
VkFramebuffer create_framebuffer(const gpu::Device& dev, VkRenderPass pass, std::initializer_list<VkImageView> views,
                                 std::uint32_t w, std::uint32_t h) {
    VkFramebufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    ci.renderPass = pass;
    ci.attachmentCount = static_cast<std::uint32_t>(views.size());
    ci.pAttachments = views.begin();
    ci.width = w;
    ci.height = h;
    ci.layers = 1;
    VkFramebuffer fb = VK_NULL_HANDLE;
    gpu::check(vkCreateFramebuffer(dev.device, &ci, nullptr, &fb), "vkCreateFramebuffer");
    return fb;
}

// Made without the flag for freeing single sets, so a set lives until its pool is destroyed. The
// sizes count descriptors over all sets, not per set.
VkDescriptorPool create_pool(const gpu::Device& dev, std::initializer_list<VkDescriptorPoolSize> sizes,
                             std::uint32_t sets) {
    VkDescriptorPoolCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    ci.maxSets = sets;
    ci.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    ci.pPoolSizes = sizes.begin();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    gpu::check(vkCreateDescriptorPool(dev.device, &ci, nullptr, &pool), "vkCreateDescriptorPool");
    return pool;
}

VkDescriptorSet allocate_set(const gpu::Device& dev, VkDescriptorPool pool, VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    gpu::check(vkAllocateDescriptorSets(dev.device, &ai, &set), "vkAllocateDescriptorSets");
    return set;
}

}  // namespace

// ---- PBR routine ----------------------------------------------------------------

PbrRoutine::PbrRoutine(std::shared_ptr<gpu::Device> device, Handedness handedness)
    : impl_(std::make_unique<Impl>(std::move(device), handedness)) {}
// Defined here because the public header only declares Impl, and unique_ptr needs the whole type
// to delete it.
PbrRoutine::~PbrRoutine() = default;

// Makes everything that does not depend on the window size; the base graph owns the sized images
// and framebuffers. The depth format is chosen first, since both render passes and the dummy map
// are made with it.
PbrRoutine::Impl::Impl(std::shared_ptr<gpu::Device> dev, Handedness h) : device(std::move(dev)), handedness(h) {
    const gpu::Device& d = *device;
    depth = depth_format(d);

    {  // shadow: depth only, left readable by shaders
        VkAttachmentDescription a{};
        a.format = depth;
        a.samples = VK_SAMPLE_COUNT_1_BIT;
        // Clearing allows the undefined initial layout below, which throws the old contents away.
        // Storing is needed because the forward pass samples the map afterwards.
        a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        a.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.pDepthStencilAttachment = &ref;
        // Before: the last frame's sampling of the map is done before it is
        // cleared. After: the forward pass samples it only once written.
        VkSubpassDependency deps[2]{};
        deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
        deps[0].dstSubpass = 0;
        // Only reads come before, so waiting for the stage is enough and srcAccessMask stays 0.
        deps[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        deps[0].dstStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[0].dstAccessMask =
            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        deps[1].srcSubpass = 0;
        deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
        // Depth is written in either the early or the late tests, so the wait has to name both
        // stages.
        deps[1].srcStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        deps[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        deps[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        VkRenderPassCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        ci.attachmentCount = 1;
        ci.pAttachments = &a;
        ci.subpassCount = 1;
        ci.pSubpasses = &sub;
        ci.dependencyCount = 2;
        ci.pDependencies = deps;
        gpu::check(vkCreateRenderPass(d.device, &ci, nullptr, &shadow_pass), "vkCreateRenderPass");
    }
    {  // forward: HDR colour (left readable) and a transient depth buffer
        VkAttachmentDescription a[2]{};
        a[0].format = hdr_format;
        a[0].samples = VK_SAMPLE_COUNT_1_BIT;
        a[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        a[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        a[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        // Takes over the clear and the undefined start from the colour attachment; only the
        // differences follow.
        a[1] = a[0];
        a[1].format = depth;
        // Nothing reads the depth after the pass, so it need not be written back to memory.
        a[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.colorAttachmentCount = 1;
        sub.pColorAttachments = &colour;
        sub.pDepthStencilAttachment = &depth_ref;
        // Before: the last tonemapping read of the HDR image and the last use
        // of the depth buffer are done. After: tonemapping samples the HDR
        // image only once written.
        VkSubpassDependency deps[2]{};
        deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
        deps[0].dstSubpass = 0;
        // This covers the fragment shader for the sampling and the output and test stages for
        // earlier writes. Without it the clear and layout change could begin while the last
        // frame's commands still use the images.
        deps[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                               VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[0].srcAccessMask =
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                               VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        deps[1].srcSubpass = 0;
        deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
        deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        deps[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        deps[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        VkRenderPassCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        ci.attachmentCount = 2;
        ci.pAttachments = a;
        ci.subpassCount = 1;
        ci.pSubpasses = &sub;
        ci.dependencyCount = 2;
        ci.pDependencies = deps;
        gpu::check(vkCreateRenderPass(d.device, &ci, nullptr, &forward_pass), "vkCreateRenderPass");
    }

    VkDescriptorSetLayoutBinding bindings[2]{};
    bindings[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                   nullptr};
    // One array element per light slot. Each needs a valid descriptor even when its light has no
    // map, which is what the dummy image is for.
    bindings[1] = {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, max_lights, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo sl{};
    sl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    sl.bindingCount = 2;
    sl.pBindings = bindings;
    gpu::check(vkCreateDescriptorSetLayout(d.device, &sl, nullptr, &set_layout), "vkCreateDescriptorSetLayout");

    // Both shader stages share this range, so each vkCmdPushConstants call on this layout has to
    // name both.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(ObjectPush)};
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &set_layout;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &push;
    gpu::check(vkCreatePipelineLayout(d.device, &pl, nullptr, &layout), "vkCreatePipelineLayout");
    // The shadow layout has no descriptor set, so shadow draws need nothing but the pushed
    // matrices.
    VkPushConstantRange shadow_push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(ShadowPush)};
    VkPipelineLayoutCreateInfo spl{};
    spl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    spl.pushConstantRangeCount = 1;
    spl.pPushConstantRanges = &shadow_push;
    gpu::check(vkCreatePipelineLayout(d.device, &spl, nullptr, &shadow_layout), "vkCreatePipelineLayout");

    VkVertexInputBindingDescription vb{0, sizeof(GpuVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription va[3] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(GpuVertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(GpuVertex, normal)},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(GpuVertex, tangent)},
    };
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vb;
    vi.vertexAttributeDescriptionCount = 3;
    vi.pVertexAttributeDescriptions = va;
    // Same binding and stride, but only the position attribute: the maps are drawn from the same
    // vertex buffers and skip over normal and tangent.
    VkPipelineVertexInputStateCreateInfo vi_shadow = vi;
    vi_shadow.vertexAttributeDescriptionCount = 1;

    VkShaderModule shadow_vs = d.create_shader(shadow_vert);
    VkShaderModule vs = d.create_shader(pbr_vert);
    VkShaderModule fs = d.create_shader(pbr_frag);

    PipelineDesc sp;
    sp.vertex = shadow_vs;
    sp.vertex_input = &vi_shadow;
    sp.depth_test = true;
    sp.depth_write = true;
    // The light's projection puts near at 0 and far at 1, the opposite of the forward pass, so
    // here the smaller depth wins and the map is cleared to 1.
    sp.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    // Pushes the stored depth away a little, so that a lit surface does not shadow itself through
    // rounding.
    sp.depth_bias = true;
    sp.colour = false;
    sp.pass = shadow_pass;
    sp.layout = shadow_layout;
    shadow_pipeline = create_pipeline(d, sp);

    // Left-handed views see the outward side of a triangle wound clockwise.
    PipelineDesc fp;
    fp.vertex = vs;
    fp.fragment = fs;
    fp.vertex_input = &vi;
    fp.cull = VK_CULL_MODE_BACK_BIT;
    fp.front_face = handedness == Handedness::Left ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    fp.depth_test = true;
    fp.depth_write = true;
    fp.depth_compare = VK_COMPARE_OP_GREATER_OR_EQUAL;  // reversed depth
    fp.pass = forward_pass;
    fp.layout = layout;
    opaque_pipeline = create_pipeline(d, fp);
    // Blended surfaces are still hidden by opaque ones in front, but leave no depth behind, so a
    // near pane does not remove a farther one. Their draw order then matters, and draw_forward()
    // sorts them.
    fp.depth_write = false;
    fp.blend = true;
    blend_pipeline = create_pipeline(d, fp);
    // Modules are needed only while the pipelines are being made.
    vkDestroyShaderModule(d.device, shadow_vs, nullptr);
    vkDestroyShaderModule(d.device, vs, nullptr);
    vkDestroyShaderModule(d.device, fs, nullptr);

    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Samples beyond the map read the white border, depth 1. The comparison below passes for any
    // reference up to 1, so places outside the light's square count as lit.
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    si.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    si.compareEnable = VK_TRUE;
    si.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    si.maxLod = 0.0f;
    gpu::check(vkCreateSampler(d.device, &si, nullptr, &shadow_sampler), "vkCreateSampler");

    // One buffer serves every frame and draw_forward() rewrites it from the CPU. That works
    // because a frame is finished before the next one is recorded.
    uniforms = d.create_host_buffer(sizeof(FrameUniform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    std::memset(uniforms.mapped, 0, sizeof(FrameUniform));
    pool = create_pool(d, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, max_lights}},
                       1);
    set = allocate_set(d, pool, set_layout);

    // Only its layout is set up; no depth is ever drawn into it.
    dummy_shadow = d.create_image(1, 1, depth, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                  VK_IMAGE_ASPECT_DEPTH_BIT);
    d.run_once([&](VkCommandBuffer cmd) {
        gpu::transition(cmd, dummy_shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });

    // Written once, as the uniform buffer stays the same for the routine's life; only its contents
    // change.
    VkDescriptorBufferInfo bi{uniforms.buffer, 0, sizeof(FrameUniform)};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w.pBufferInfo = &bi;
    vkUpdateDescriptorSets(d.device, 1, &w, 0, nullptr);
    // Null views select the dummy for all four slots. `bound_views` is still null at this point,
    // so the comparison differs and the first write does take place.
    std::array<VkImageView, max_lights> none{};
    bind_shadow_maps(none);
}

// Puts the given views into the descriptor array, with the dummy in place of null. Must run before
// the set is bound in the command buffer and while no submitted frame uses the set, since Vulkan
// forbids changing it then.
void PbrRoutine::Impl::bind_shadow_maps(const std::array<VkImageView, max_lights>& views) {
    std::array<VkImageView, max_lights> wanted{};
    for (std::size_t i = 0; i < max_lights; ++i) wanted[i] = views[i] ? views[i] : dummy_shadow.view;
    // Usual case on a frame without new maps: nothing to write. The comparison sees handles only,
    // not the images behind them.
    if (wanted == bound_views) return;
    VkDescriptorImageInfo infos[max_lights];
    for (std::size_t i = 0; i < max_lights; ++i)
        infos[i] = {shadow_sampler, wanted[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = 1;
    w.descriptorCount = max_lights;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = infos;
    vkUpdateDescriptorSets(device->device, 1, &w, 0, nullptr);
    bound_views = wanted;
}

// Waits for the GPU, as submitted frames may still use these objects. Destroying the pool also
// frees `set`, which is why the set is not released separately.
PbrRoutine::Impl::~Impl() {
    VkDevice d = device->device;
    vkDeviceWaitIdle(d);
    device->destroy(dummy_shadow);
    device->destroy(uniforms);
    vkDestroyDescriptorPool(d, pool, nullptr);
    vkDestroySampler(d, shadow_sampler, nullptr);
    vkDestroyPipeline(d, shadow_pipeline, nullptr);
    vkDestroyPipeline(d, opaque_pipeline, nullptr);
    vkDestroyPipeline(d, blend_pipeline, nullptr);
    vkDestroyPipelineLayout(d, layout, nullptr);
    vkDestroyPipelineLayout(d, shadow_layout, nullptr);
    vkDestroyDescriptorSetLayout(d, set_layout, nullptr);
    vkDestroyRenderPass(d, shadow_pass, nullptr);
    vkDestroyRenderPass(d, forward_pass, nullptr);
}

// ---- tonemapping routine ----------------------------------------------------------

TonemappingRoutine::TonemappingRoutine(std::shared_ptr<gpu::Device> device)
    : impl_(std::make_unique<Impl>(std::move(device))) {}
TonemappingRoutine::~TonemappingRoutine() = default;

// Makes what is common to all output formats. Passes and pipelines depend on the format and are
// made by output() on first use.
TonemappingRoutine::Impl::Impl(std::shared_ptr<gpu::Device> dev) : device(std::move(dev)) {
    const gpu::Device& d = *device;
    VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo sl{};
    sl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    sl.bindingCount = 1;
    sl.pBindings = &b;
    gpu::check(vkCreateDescriptorSetLayout(d.device, &sl, nullptr, &set_layout), "vkCreateDescriptorSetLayout");
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &set_layout;
    gpu::check(vkCreatePipelineLayout(d.device, &pl, nullptr, &layout), "vkCreatePipelineLayout");
    pool = create_pool(d, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, 1);
    set = allocate_set(d, pool, set_layout);
    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // The HDR image has the size of the area it is drawn to, so each pixel reads exactly one texel
    // and filtering would change nothing.
    si.magFilter = VK_FILTER_NEAREST;
    si.minFilter = VK_FILTER_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    gpu::check(vkCreateSampler(d.device, &si, nullptr, &sampler), "vkCreateSampler");
    // The fill shader's single input, an RGBA colour of 16 bytes. It samples nothing, so its
    // layout has no descriptor set.
    VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(glm::vec4)};
    VkPipelineLayoutCreateInfo fl{};
    fl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    fl.pushConstantRangeCount = 1;
    fl.pPushConstantRanges = &push;
    gpu::check(vkCreatePipelineLayout(d.device, &fl, nullptr, &fill_layout), "vkCreatePipelineLayout");
}

TonemappingRoutine::Impl::~Impl() {
    VkDevice d = device->device;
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

// Finds the passes and pipelines for a format, or makes them in the first free slot. A free slot
// is marked by VK_FORMAT_UNDEFINED, so that value must not be asked for. Slots are kept until the
// routine is destroyed, and running out of them stops the program.
const TonemappingRoutine::Impl::Output& TonemappingRoutine::Impl::output(VkFormat format) {
    for (const auto& o : outputs)
        if (o.format == format) return o;
    auto slot = std::find_if(outputs.begin(), outputs.end(), [](const Output& o) { return o.format == VK_FORMAT_UNDEFINED; });
    if (slot == outputs.end()) gpu::stop("Renderer failure: too many tonemapping output formats");
    const gpu::Device& d = *device;
    slot->format = format;
    // The old contents may be dropped because the tonemapping triangle covers the whole target.
    slot->pass = create_colour_pass(d, format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED);
    VkShaderModule vs = d.create_shader(fullscreen_vert);
    VkShaderModule fs = d.create_shader(tonemap_frag);
    PipelineDesc p;
    p.vertex = vs;
    p.fragment = fs;
    p.spec_flag = !is_srgb(format);  // encode by hand where the target does not
    p.pass = slot->pass;
    p.layout = layout;
    slot->pipeline = create_pipeline(d, p);
    // The vertex module stays for the fill pipeline, which draws the same full-screen triangle.
    vkDestroyShaderModule(d.device, fs, nullptr);

    // Loads what is there, since the backdrop is blended over the copied scene. The image must
    // therefore already be in the colour attachment layout, which bake() sees to.
    slot->fill_pass = create_colour_pass(d, format, VK_ATTACHMENT_LOAD_OP_LOAD, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkShaderModule fill = d.create_shader(fill_frag);
    PipelineDesc f;
    f.vertex = vs;
    f.fragment = fill;
    f.blend = true;
    f.pass = slot->fill_pass;
    f.layout = fill_layout;
    slot->fill_pipeline = create_pipeline(d, f);
    vkDestroyShaderModule(d.device, fill, nullptr);
    vkDestroyShaderModule(d.device, vs, nullptr);
    return *slot;
}

// Points the single input at another HDR view. As with the shadow maps, the set must not be in use
// by the GPU or already bound in the command buffer.
void TonemappingRoutine::Impl::bind_input(VkImageView view) {
    if (view == bound_view) return;
    VkDescriptorImageInfo info{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    vkUpdateDescriptorSets(device->device, 1, &w, 0, nullptr);
    bound_view = view;
}

// ---- base render graph --------------------------------------------------------------

struct BaseRenderGraph::Impl {
    std::shared_ptr<gpu::Device> device;

    // Inputs of the graph being built.
    const EvaluationOutput* evaluation = nullptr;
    // add_to_graph() stores these and run() reads them later, when the graph records its passes.
    BaseRenderGraphRoutines routines;
    RenderTargetHandle output;
    // run() cuts this down to the size of the output surface.
    Resolution resolution;
    BaseRenderGraphSettings settings;

    // Targets at the current size. The HDR colour, depth and shadow maps
    // only make the scene; once the scene image is kept they are released
    // and made again when the scene has to be drawn anew.
    Resolution size;
    // Together with `size`, `targets_for` and `with_scene` this is the key that ensure_targets()
    // compares to decide whether the targets still fit.
    VkFormat scene_format = VK_FORMAT_UNDEFINED;
    // The routine whose forward pass and depth format the targets were made for; compared but not
    // followed.
    PbrRoutine::Impl* targets_for = nullptr;
    bool with_scene = false;
    gpu::Image hdr, depth, scene;
    VkFramebuffer forward_fb = VK_NULL_HANDLE;
    VkFramebuffer scene_fb = VK_NULL_HANDLE;
    // The layout after the commands recorded so far. Each transition starts from it, so it has to
    // be updated with every step that changes the image's layout.
    VkImageLayout scene_layout = VK_IMAGE_LAYOUT_UNDEFINED;

    // The kept scene with the graph's backdrop laid over it.
    gpu::Image baked;
    VkFramebuffer baked_fb = VK_NULL_HANDLE;
    VkImageLayout baked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // False when the scene was drawn again after the last bake, or when the baked image is gone.
    bool baked_valid = false;
    Backdrop baked_backdrop;

    std::array<gpu::Image, max_lights> shadows;
    std::array<VkFramebuffer, max_lights> shadow_fbs{};
    // Null marks a slot without a shadow map; draw_forward() turns that into the light's shadow
    // flag.
    std::array<VkImageView, max_lights> shadow_views{};
    // Filled by draw_shadows() and read by draw_forward(), also in later frames that reuse the
    // maps.
    std::array<glm::mat4, max_lights> light_matrices{};

    // What the kept scene image shows.
    bool kept = false;
    std::uint64_t kept_version = 0;
    BaseRenderGraphSettings kept_settings;
    // Scene version the maps were drawn for. Versions start at 1, so 0 means there are none. It is
    // kept apart from `kept_version` so that a new clear or ambient colour redraws the scene
    // without redrawing the maps.
    std::uint64_t shadow_version = 0;

    // The destroy functions do not wait themselves, so the device has to be idle before they are
    // called.
    ~Impl() {
        vkDeviceWaitIdle(device->device);
        destroy_targets();
        destroy_shadows();
    }

    // Setting the handle back to null lets this run again without harm. An empty `hdr` is also the
    // sign by which ensure_render_targets() knows to make the group anew.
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

    // Drops everything that depends on size or format. With `kept` false the next comparison in
    // run() fails and the scene is drawn into the new image.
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
        for (std::size_t i = 0; i < max_lights; ++i) {
            if (shadow_fbs[i]) vkDestroyFramebuffer(device->device, shadow_fbs[i], nullptr);
            shadow_fbs[i] = VK_NULL_HANDLE;
            device->destroy(shadows[i]);
            shadow_views[i] = VK_NULL_HANDLE;
        }
        // Forces new maps, even if the scene itself has not changed by the time they are needed.
        shadow_version = 0;
    }

    // Called only when the frame that drew the kept scene has finished: the
    // window loop keeps one frame in flight and waits for it before the next.
    void release_render_targets(PbrRoutine::Impl& pbr, TonemappingRoutine::Impl& tm) {
        // Leaves the scene and baked images alone, since the following frames copy from them. For
        // a 1920 x 1080 output the HDR colour alone gives back about 16 MB, at 8 bytes per pixel.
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
        // Unchanged inputs leave here at once, which is the usual case.
        if (size == resolution && scene_format == format && targets_for == &pbr && with_scene == keep) return;
        destroy_targets();
        const gpu::Device& d = *device;
        if (keep) {
            scene = d.create_image(resolution.width, resolution.height, format,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
            // Made with the tonemapping pass of this format, so draw_tonemapped() can draw into it
            // just as into a surface framebuffer.
            scene_fb = create_framebuffer(d, tm.output(format).pass, {scene.view}, resolution.width, resolution.height);
            scene_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        }
        // ensure_render_targets() takes its dimensions from here, so it must be called after this
        // function.
        size = resolution;
        scene_format = format;
        targets_for = &pbr;
        with_scene = keep;
    }

    void ensure_render_targets(PbrRoutine::Impl& pbr) {
        // The three are made and released together, so the HDR image stands for all of them.
        if (hdr.image) return;
        const gpu::Device& d = *device;
        hdr = d.create_image(size.width, size.height, hdr_format,
                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        depth = d.create_image(size.width, size.height, pbr.depth, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);
        forward_fb = create_framebuffer(d, pbr.forward_pass, {hdr.view, depth.view}, size.width, size.height);
    }

    // Copies the kept scene into the baked image and blends the backdrop
    // over it, as the GUI would have drawn it over every frame.
    void bake(VkCommandBuffer cmd, TonemappingRoutine::Impl& tm, VkFormat format, const Backdrop& backdrop) {
        const auto& out = tm.output(format);
        // Made on the first backdrop only. It is a copy's target, then a colour attachment, then a
        // copy's source, hence the three usages.
        if (!baked.image) {
            baked = device->create_image(size.width, size.height, format,
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                         VK_IMAGE_ASPECT_COLOR_BIT);
            baked_fb = create_framebuffer(*device, out.fill_pass, {baked.view}, size.width, size.height);
            baked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        }
        // Starts over from the clean scene each time; blending a changed backdrop over the last
        // result would show both.
        gpu::transition(cmd, baked.image, VK_IMAGE_ASPECT_COLOR_BIT, baked_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageCopy region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = region.srcSubresource;
        region.extent = {size.width, size.height, 1};
        // Expects the scene image in the transfer source layout, which run() sets before it calls
        // this. Both images have the same format and size, as a plain copy needs.
        vkCmdCopyImage(cmd, scene.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, baked.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        gpu::transition(cmd, baked.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = out.fill_pass;
        rp.framebuffer = baked_fb;
        rp.renderArea = {{0, 0}, {size.width, size.height}};
        vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        VkViewport vp{0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height), 0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &vp);
        // The triangle covers the whole image and the scissor cuts it to the backdrop: corners
        // (10, 20) and (110, 70) give an offset of (10, 20) and 100 x 50 pixels. The caller has
        // checked that the rectangle is not empty and lies inside the image.
        VkRect2D sc{{static_cast<std::int32_t>(backdrop.x0), static_cast<std::int32_t>(backdrop.y0)},
                    {backdrop.x1 - backdrop.x0, backdrop.y1 - backdrop.y0}};
        vkCmdSetScissor(cmd, 0, 1, &sc);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, out.fill_pipeline);
        vkCmdPushConstants(cmd, tm.fill_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(glm::vec4), &backdrop.color);
        vkCmdDraw(cmd, 3, 1, 0, 0);
        vkCmdEndRenderPass(cmd);
        baked_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        baked_valid = true;
        baked_backdrop = backdrop;
    }

    // Builds a box around the camera, seen along the light. With a distance of 100 the box is 100
    // wide and high and 200 deep, and the light's viewpoint lies 100 behind the camera, so the
    // camera itself lands in the middle of the map at depth 0.5.
    glm::mat4 light_matrix(const DirectionalLight& light, const Camera& camera) const {
        const glm::vec3 centre = glm::vec3(glm::inverse(camera.view)[3]);
        // A zero direction cannot be normalised, so it is taken as straight down.
        glm::vec3 dir = glm::length(light.direction) > 0.0f ? glm::normalize(light.direction) : glm::vec3(0, -1, 0);
        const float reach = std::max(light.distance, 0.01f);
        // A light that is nearly vertical would be parallel to the y axis, and lookAt could not
        // build its side vector; z serves as up in that case.
        const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        // Left-handed whatever the world's convention: the same matrix draws the map and is handed
        // to the forward pass, so the two agree.
        const glm::mat4 view = glm::lookAtLH(centre - dir * reach, centre, up);
        const float half = reach * 0.5f;
        return glm::orthoLH_ZO(-half, half, -half, half, 0.0f, 2.0f * reach) * view;
    }

    // Goes through all slots, not only those with lights, so that a slot whose light has gone
    // gives up its map. Lights beyond the fourth get no map and are not shaded either.
    void draw_shadows(VkCommandBuffer cmd, PbrRoutine::Impl& pbr, const Renderer::Impl& scene_data) {
        const gpu::Device& d = *device;
        for (std::size_t i = 0; i < max_lights; ++i) {
            // A resolution of 0 leaves the light without shadows.
            const bool used = i < scene_data.lights.size() && scene_data.lights[i].light.resolution > 0;
            const std::uint32_t res = used ? scene_data.lights[i].light.resolution : 0;
            if (!used) {
                if (shadows[i].image) {
                    vkDestroyFramebuffer(d.device, shadow_fbs[i], nullptr);
                    shadow_fbs[i] = VK_NULL_HANDLE;
                    d.destroy(shadows[i]);
                }
                shadow_views[i] = VK_NULL_HANDLE;
                continue;
            }
            // A map is reused until its light's resolution changes; lights that move only need it
            // drawn again. The old framebuffer goes first, as it refers to the old view.
            if (shadows[i].width != res) {
                if (shadow_fbs[i]) vkDestroyFramebuffer(d.device, shadow_fbs[i], nullptr);
                d.destroy(shadows[i]);
                shadows[i] = d.create_image(res, res, pbr.depth,
                                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                            VK_IMAGE_ASPECT_DEPTH_BIT);
                shadow_fbs[i] = create_framebuffer(d, pbr.shadow_pass, {shadows[i].view}, res, res);
            }
            shadow_views[i] = shadows[i].view;
            light_matrices[i] = light_matrix(scene_data.lights[i].light, scene_data.camera);

            VkClearValue clear{};
            // Far depth, so texels that no object covers shadow nothing.
            clear.depthStencil = {1.0f, 0};
            VkRenderPassBeginInfo rp{};
            rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            rp.renderPass = pbr.shadow_pass;
            rp.framebuffer = shadow_fbs[i];
            rp.renderArea = {{0, 0}, {res, res}};
            rp.clearValueCount = 1;
            rp.pClearValues = &clear;
            vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
            set_viewport(cmd, res, res);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pbr.shadow_pipeline);
            for (const auto& o : scene_data.objects) {
                // Links are null when the object's mesh or material is not in the tables.
                if (!o.mesh || !o.material) continue;
                ShadowPush push{o.object.transform, light_matrices[i]};
                vkCmdPushConstants(cmd, pbr.shadow_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
                VkDeviceSize offset = 0;
                vkCmdBindVertexBuffers(cmd, 0, 1, &o.mesh->vertices.buffer, &offset);
                vkCmdBindIndexBuffer(cmd, o.mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
                vkCmdDrawIndexed(cmd, o.mesh->index_count, 1, 0, 0, 0);
            }
            vkCmdEndRenderPass(cmd);
        }
    }

    // Writes the frame's uniforms, then draws opaque and cutout objects, then blended ones. Needs
    // the framebuffer from ensure_render_targets() and the views and matrices left by
    // draw_shadows().
    void draw_forward(VkCommandBuffer cmd, PbrRoutine::Impl& pbr, const Renderer::Impl& scene_data) {
        FrameUniform u{};
        u.view_proj = scene_data.projection() * scene_data.camera.view;
        // The last column of the camera-to-world matrix is the camera's position.
        u.camera_pos = glm::vec4(glm::vec3(glm::inverse(scene_data.camera.view)[3]), 1.0f);
        u.ambient = settings.ambient_color;
        const std::size_t count = std::min(scene_data.lights.size(), max_lights);
        u.counts = glm::ivec4(static_cast<int>(count), 0, 0, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const DirectionalLight& l = scene_data.lights[i].light;
            u.lights[i].view_proj = light_matrices[i];
            u.lights[i].direction = glm::vec4(l.direction, 0.0f);
            u.lights[i].color = glm::vec4(l.color * l.intensity, 0.0f);
            const bool shadowed = shadow_views[i] != VK_NULL_HANDLE;
            // A 2048 map gives 1/2048, about 0.0005, as the texel size; a light without a map gets
            // zeros.
            u.lights[i].shadow = glm::vec4(shadowed ? 1.0f / static_cast<float>(l.resolution) : 0.0f,
                                           shadowed ? 1.0f : 0.0f, 0.0f, 0.0f);
        }
        // The GPU reads this memory when the commands run, not when they are recorded, so it must
        // stay as it is until the frame has finished.
        std::memcpy(pbr.uniforms.mapped, &u, sizeof(u));
        // Comes before the set is bound below, since changing a bound set would invalidate the
        // command buffer.
        pbr.bind_shadow_maps(shadow_views);

        VkClearValue clears[2]{};
        // Clear values are matched to attachments by index: colour first, then depth.
        clears[0].color = {{settings.clear_color.r, settings.clear_color.g, settings.clear_color.b,
                            settings.clear_color.a}};
        clears[1].depthStencil = {0.0f, 0};  // reversed depth: far is 0
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = pbr.forward_pass;
        rp.framebuffer = forward_fb;
        rp.renderArea = {{0, 0}, {size.width, size.height}};
        rp.clearValueCount = 2;
        rp.pClearValues = clears;
        vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        set_viewport(cmd, size.width, size.height);
        // The opaque and blend pipelines share this layout, so the set stays bound when the
        // pipeline changes.
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pbr.layout, 0, 1, &pbr.set, 0, nullptr);

        // Relies on both links being set; the two loops below check them before calling.
        auto draw = [&](const Renderer::Impl::ObjectEntry& o) {
            const PbrMaterial& m = o.material->material;
            ObjectPush push{o.object.transform, m.albedo, glm::vec4(m.metallic, m.roughness, m.reflectance, m.cutout),
                            glm::vec4(m.emissive, static_cast<float>(static_cast<int>(m.transparency)))};
            vkCmdPushConstants(cmd, pbr.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(push), &push);
            VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(cmd, 0, 1, &o.mesh->vertices.buffer, &offset);
            vkCmdBindIndexBuffer(cmd, o.mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(cmd, o.mesh->index_count, 1, 0, 0, 0);
        };
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pbr.opaque_pipeline);
        for (const auto& o : scene_data.objects)
            if (o.mesh && o.material && o.material->material.transparency != Transparency::Blend) draw(o);
        // Blended objects after the opaque ones, farthest first; picked one
        // at a time so that a frame needs no scratch storage.
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pbr.blend_pipeline);
        const glm::vec3 eye = glm::vec3(u.camera_pos);
        // `last` and its distance mark how far the sorted order has been drawn. Each round looks
        // for the farthest object still behind that mark, with equal distances taken in table
        // order. Objects at 5, 9 and 5 are drawn as second, first, third, and a fourth round finds
        // nothing and ends the loop.
        const Renderer::Impl::ObjectEntry* last = nullptr;
        float last_distance = std::numeric_limits<float>::infinity();
        for (;;) {
            const Renderer::Impl::ObjectEntry* pick = nullptr;
            // Below any real distance, so the first object that qualifies is taken.
            float pick_distance = -1.0f;
            for (const auto& o : scene_data.objects) {
                if (!o.mesh || !o.material || o.material->material.transparency != Transparency::Blend) continue;
                // Measured to the object's origin, not its nearest surface, so large blended
                // objects that overlap are sorted by origin alone.
                const float dist = glm::length(glm::vec3(o.object.transform[3]) - eye);
                // The address breaks ties. Without it, objects at the same distance would be
                // skipped after the first, or the same one would be picked for ever.
                const bool after_last = dist < last_distance || (dist == last_distance && &o > last);
                if (after_last && (dist > pick_distance || (dist == pick_distance && pick && &o < pick))) {
                    pick = &o;
                    pick_distance = dist;
                }
            }
            if (!pick) break;
            draw(*pick);
            last = pick;
            last_distance = pick_distance;
        }
        vkCmdEndRenderPass(cmd);
    }

    // Reads the HDR image, which the forward pass has left in the shader-readable layout, and
    // writes `fb`. That framebuffer must match the format's pass and be at least `size` large.
    void draw_tonemapped(VkCommandBuffer cmd, TonemappingRoutine::Impl& tm, VkFormat format, VkFramebuffer fb) {
        const auto& out = tm.output(format);
        tm.bind_input(hdr.view);
        VkRenderPassBeginInfo rp{};
        rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        rp.renderPass = out.pass;
        rp.framebuffer = fb;
        rp.renderArea = {{0, 0}, {size.width, size.height}};
        vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        set_viewport(cmd, size.width, size.height);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, out.pipeline);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, tm.layout, 0, 1, &tm.set, 0, nullptr);
        // No vertex buffer is bound; the vertex shader places the three corners from the vertex
        // number.
        vkCmdDraw(cmd, 3, 1, 0, 0);
        vkCmdEndRenderPass(cmd);
    }

    // The graph stores a plain function and a pointer, so this turns the pointer back into the
    // object.
    static void record(void* self, PassContext& ctx) { static_cast<Impl*>(self)->run(ctx); }

    // Records one frame. A changed scene goes through shadow maps, forward pass and tonemapping
    // into the kept image, which is then copied to the surface. An unchanged one needs the copy
    // alone.
    void run(PassContext& ctx) {
        if (!routines.pbr || !routines.tonemapping) gpu::stop("Renderer failure: the base graph needs its routines");
        PbrRoutine::Impl& pbr = routines.pbr->impl();
        TonemappingRoutine::Impl& tm = routines.tonemapping->impl();
        const Renderer::Impl& scene_data = ctx.renderer.impl();
        SurfaceTexture& out = ctx.graph.target(output);
        VkCommandBuffer cmd = ctx.cmd;
        // Nothing is drawn for an empty size, and the output is not marked as written.
        if (resolution.width == 0 || resolution.height == 0) return;
        // Drawing or copying beyond the surface's edge is not allowed, so a larger request is cut:
        // 2000 x 1200 on a 1920 x 1080 surface becomes 1920 x 1080.
        resolution.width = std::min(resolution.width, out.extent.width);
        resolution.height = std::min(resolution.height, out.extent.height);

        // A kept scene image is copied into each frame; without copies into
        // the surface the scene is tonemapped straight into it every frame.
        const bool keep = out.transfer_dst;
        ensure_targets(pbr, tm, out.format, keep);

        // `kept` is set only when the surface takes copies, so otherwise this is false and every
        // frame is drawn. For a still scene the first frame draws, the second releases the working
        // images, and later ones just copy.
        const bool same = kept && kept_version == scene_data.scene_version &&
                          kept_settings.ambient_color == settings.ambient_color &&
                          kept_settings.clear_color == settings.clear_color;
        if (!same) {
            ensure_render_targets(pbr);
            // Reached without a scene change when only the settings differ, or when frames cannot
            // be kept; the existing maps then serve again.
            if (shadow_version != scene_data.scene_version) {
                draw_shadows(cmd, pbr, scene_data);
                shadow_version = scene_data.scene_version;
            }
            draw_forward(cmd, pbr, scene_data);
            if (keep) {
                draw_tonemapped(cmd, tm, out.format, scene_fb);
                scene_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                kept = true;
                kept_version = scene_data.scene_version;
                kept_settings = settings;
                // The baked image still shows the previous scene and has to be laid anew.
                baked_valid = false;
            } else {
                // The pass starts from an undefined layout: it overwrites every pixel.
                draw_tonemapped(cmd, tm, out.format, out.framebuffer);
                out.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            }
        } else if (hdr.image) {
            // The kept image was drawn in an earlier, finished frame.
            release_render_targets(pbr, tm);
        }
        if (keep) {
            // After the first copy the image stays in this layout until it is drawn again, so
            // still frames need no barrier for it.
            if (scene_layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
                gpu::transition(cmd, scene.image, VK_IMAGE_ASPECT_COLOR_BIT, scene_layout,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
                scene_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            }
            // A backdrop inside the kept image is laid into a copy of it once,
            // instead of being blended over every frame.
            const Backdrop* backdrop = ctx.graph.backdrop(output);
            // An empty rectangle, or one that reaches past the image, is not laid; the scene is
            // then copied without it.
            const bool lay = backdrop && backdrop->x0 < backdrop->x1 && backdrop->y0 < backdrop->y1 &&
                             backdrop->x1 <= resolution.width && backdrop->y1 <= resolution.height;
            VkImage source = scene.image;
            if (lay) {
                // Moving, resizing or recolouring the backdrop bakes again; otherwise the earlier
                // result is copied as it is.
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
            // Tells whoever draws on the surface next whether the backdrop is already part of the
            // picture.
            out.backdrop_laid = lay;
        }
        out.written = true;
    }
};

BaseRenderGraph::BaseRenderGraph(std::shared_ptr<gpu::Device> device) : impl_(std::make_unique<Impl>()) {
    impl_->device = std::move(device);
}
BaseRenderGraph::~BaseRenderGraph() = default;

// Only stores the inputs and registers the pass; drawing happens when the graph calls record().
// There is one set of inputs, so a second call before that replaces the first. The graph holds a
// bare pointer to impl_, so this object must outlive the graph's run.
void BaseRenderGraph::add_to_graph(RenderGraph& graph, const EvaluationOutput& evaluation,
                                   const BaseRenderGraphRoutines& routines, RenderTargetHandle output,
                                   Resolution resolution, std::uint32_t samples, const BaseRenderGraphSettings& settings) {
    if (samples != 1) gpu::stop("Renderer failure: only 1 sample per pixel is supported");
    impl_->evaluation = &evaluation;
    impl_->routines = routines;
    impl_->output = output;
    impl_->resolution = resolution;
    impl_->settings = settings;
    graph.add_pass(&Impl::record, impl_.get());
}

}  // namespace framework
