// The PBR routine: shadow maps of the directional lights, then the scene
// shaded into an HDR target.
#include "framework/pbr_routine.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "framework/pbr_routine_impl.hpp"
#include "framework/renderer_impl.hpp"
#include "shaders/pbr.frag.h"
#include "shaders/pbr.vert.h"
#include "shaders/shadow.vert.h"

namespace framework {

namespace {

// Renders the scene in two steps: a depth map for each shadowed light, then all objects shaded
// into an HDR colour target that samples those maps. The constructor builds the passes, pipelines
// and descriptors once, and the draw methods only record commands and refresh data. draw_shadows
// has to run before draw_forward on the same ShadowMaps, because it fills the views and matrices
// that draw_forward hands to the shaders. One uniform buffer and one descriptor set serve every
// draw_forward call, so the GPU must have finished with the previous contents first.
struct LightUniform {
    glm::mat4 view_proj;
    glm::vec4 direction;
    glm::vec4 color;
    glm::vec4 shadow;
};

// Copied to the uniform buffer byte for byte, so field order and size must match the shader's
// block. Using only matrices and four-component vectors keeps every field on a 16-byte boundary,
// with no hidden padding. Only counts.x carries a value, the number of lights.
struct FrameUniform {
    glm::mat4 view_proj;
    glm::vec4 camera_pos;
    glm::vec4 ambient;
    glm::ivec4 counts;
    LightUniform lights[max_lights];
};

// Takes 112 bytes (64 + 3 * 16) of the 128 that Vulkan guarantees for push constants, so there is
// room for one more vec4.
struct ObjectPush {
    glm::mat4 model;
    glm::vec4 albedo;
    glm::vec4 params;
    glm::vec4 emissive;
};

// Two matrices fill exactly the 128 bytes of push constants that every Vulkan device must offer;
// anything more would need another route.
struct ShadowPush {
    glm::mat4 model;
    glm::mat4 light_view_proj;
};

// Fits an orthographic box around the camera, looking along the light. With distance 20 the eye
// sits 20 behind the camera position, the box is 20 wide and high, and depth runs from 0 to 40,
// which puts the camera itself at depth 0.5.
glm::mat4 light_matrix(const DirectionalLight& light, const Camera& camera) {
    const glm::vec3 centre = glm::vec3(glm::inverse(camera.view)[3]);
    // A zero direction cannot be normalised without producing NaN, so it counts as straight down.
    glm::vec3 dir = glm::length(light.direction) > 0.0f ? glm::normalize(light.direction) : glm::vec3(0, -1, 0);
    // The lower bound keeps the box from collapsing, which would make the projection divide by
    // zero.
    const float reach = std::max(light.distance, 0.01f);
    // lookAt needs an up vector that is not parallel to the view direction, so a nearly vertical
    // light uses Z instead of Y.
    const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    const glm::mat4 view = glm::lookAtLH(centre - dir * reach, centre, up);
    const float half = reach * 0.5f;
    return glm::orthoLH_ZO(-half, half, -half, half, 0.0f, 2.0f * reach) * view;
}

}  // namespace

PbrRoutine::PbrRoutine(std::shared_ptr<gpu::Device> device, Handedness handedness)
    : impl_(std::make_unique<Impl>(std::move(device), handedness)) {}
// Defined here because destroying impl_ needs the complete Impl type.
PbrRoutine::~PbrRoutine() = default;

// The order matters: pipelines need the render passes and layouts, and the first bind_shadow_maps
// needs the sampler, the set and the dummy image.
PbrRoutine::Impl::Impl(std::shared_ptr<gpu::Device> dev, Handedness h) : device(std::move(dev)), handedness(h) {
    const gpu::Device& d = *device;
    depth = depth_format(d);

    {  // shadow: depth only, left readable by shaders
        const VkAttachmentDescription a =
            gpu::attachment(depth, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription sub{};
        sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        sub.pDepthStencilAttachment = &ref;
        // Before: the last frame's sampling of the map is done before it is
        // cleared. After: the forward pass samples it only once written.
        VkSubpassDependency deps[2]{};
        deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
        deps[0].dstSubpass = 0;
        // No source access mask is set: the earlier access was a read, so waiting for the stage is
        // enough and there are no writes to make available.
        deps[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        deps[0].dstStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[0].dstAccessMask =
            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        deps[1].srcSubpass = 0;
        deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
        deps[1].srcStageMask = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        deps[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        deps[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        shadow_pass = gpu::create_render_pass(d, {&a, 1}, sub, deps);
    }
    {  // forward: HDR colour (left readable) and a transient depth buffer
        // The order here fixes the attachment indices: colour is 0 and depth is 1, as in the
        // references below and the clear values in draw_forward. Depth is not stored because
        // nothing reads it after the pass.
        const VkAttachmentDescription a[2] = {
            gpu::attachment(hdr_format, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                            VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL),
            gpu::attachment(depth, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                            VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
        };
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
        deps[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                               VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        deps[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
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
        forward_pass = gpu::create_render_pass(d, a, sub, deps);
    }

    // Binding 1 is an array with one sampler per light slot, and bind_shadow_maps keeps each
    // element filled even when there are fewer lights.
    set_layout = gpu::create_set_layout(
        d,
        {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
         {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, max_lights, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    // The stage flags of this range must be repeated in the vkCmdPushConstants call that fills it.
    layout = gpu::create_pipeline_layout(
        d, {set_layout}, {{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(ObjectPush)}});
    shadow_layout = gpu::create_pipeline_layout(d, {}, {{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(ShadowPush)}});

    const VkVertexInputBindingDescription vb{0, sizeof(GpuVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription va[3] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(GpuVertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(GpuVertex, normal)},
        {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(GpuVertex, tangent)},
    };

    VkShaderModule shadow_vs = d.create_shader(shadow_vert);
    VkShaderModule vs = d.create_shader(pbr_vert);
    VkShaderModule fs = d.create_shader(pbr_frag);

    // The shadow pass reads the positions only.
    gpu::PipelineDesc sp;
    sp.vertex = shadow_vs;
    sp.vertex_binding = &vb;
    sp.vertex_attributes = std::span(va, 1);
    sp.depth_test = true;
    sp.depth_write = true;
    // Shadow maps use ordinary depth, cleared to 1 with nearer being smaller, the opposite of the
    // forward pass.
    sp.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    // Offsets the stored depth so that lit surfaces do not shadow themselves through rounding.
    sp.depth_bias = true;
    sp.colour = false;
    sp.pass = shadow_pass;
    sp.layout = shadow_layout;
    shadow_pipeline = gpu::create_pipeline(d, sp);

    // Left-handed views see the outward side of a triangle wound clockwise.
    gpu::PipelineDesc fp;
    fp.vertex = vs;
    fp.fragment = fs;
    fp.vertex_binding = &vb;
    fp.vertex_attributes = va;
    fp.cull = VK_CULL_MODE_BACK_BIT;
    fp.front_face = handedness == Handedness::Left ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    fp.depth_test = true;
    fp.depth_write = true;
    fp.depth_compare = VK_COMPARE_OP_GREATER_OR_EQUAL;  // reversed depth
    fp.pass = forward_pass;
    fp.layout = layout;
    opaque_pipeline = gpu::create_pipeline(d, fp);
    // The same description is reused with two changes. Blended surfaces are still hidden by opaque
    // ones in front, but leave no depth, so they cannot hide each other.
    fp.depth_write = false;
    fp.blend = true;
    blend_pipeline = gpu::create_pipeline(d, fp);
    // Pipelines keep what they need from the modules, so these can go as soon as the last pipeline
    // exists.
    vkDestroyShaderModule(d.device, shadow_vs, nullptr);
    vkDestroyShaderModule(d.device, vs, nullptr);
    vkDestroyShaderModule(d.device, fs, nullptr);

    gpu::SamplerDesc sampler;
    sampler.filter = VK_FILTER_LINEAR;
    // Lookups beyond the map's edge read the white border, depth 1, and the less-or-equal
    // comparison then passes for any depth up to 1. Ground outside the light's box therefore
    // counts as lit.
    sampler.address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    sampler.border = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    sampler.compare = true;
    sampler.compare_op = VK_COMPARE_OP_LESS_OR_EQUAL;
    shadow_sampler = gpu::create_sampler(d, sampler);

    uniforms = d.create_host_buffer(sizeof(FrameUniform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    std::memset(uniforms.mapped, 0, sizeof(FrameUniform));
    pool = gpu::create_descriptor_pool(
        d, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, max_lights}}, 1);
    set = gpu::allocate_set(d, pool, set_layout);

    // Only its layout is ever set; no depth is written to it. Slots that hold it have shadow.y at
    // 0 in the frame uniforms.
    dummy_shadow = d.create_image(1, 1, depth, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                  VK_IMAGE_ASPECT_DEPTH_BIT);
    d.run_once([&](VkCommandBuffer cmd) {
        gpu::transition(cmd, dummy_shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });

    gpu::write_uniform_buffer(d, set, 0, {uniforms.buffer, 0, sizeof(FrameUniform)});
    // bound_views still holds nulls while the wanted views are all the dummy, so this first call
    // differs and writes every array element.
    std::array<VkImageView, max_lights> none{};
    bind_shadow_maps(none);
}

// Points the sampler array at this frame's maps, with the dummy in place of null views. A
// descriptor set may not be updated while submitted commands still use it, so earlier frames must
// be complete when the views change.
void PbrRoutine::Impl::bind_shadow_maps(const std::array<VkImageView, max_lights>& views) {
    std::array<VkImageView, max_lights> wanted{};
    for (std::size_t i = 0; i < max_lights; ++i) wanted[i] = views[i] ? views[i] : dummy_shadow.view;
    // Views normally stay the same from frame to frame, and then the set is left untouched.
    if (wanted == bound_views) return;
    VkDescriptorImageInfo infos[max_lights];
    for (std::size_t i = 0; i < max_lights; ++i)
        infos[i] = {shadow_sampler, wanted[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    gpu::write_images(*device, set, 1, infos);
    bound_views = wanted;
}

// Waits for the GPU first, since submitted frames may still use these objects. The descriptor set
// needs no call of its own: it goes with its pool.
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

// Brings each slot in line with its light, then records one depth pass per shadowed light.
// Outdated maps are destroyed at once rather than queued, so no submitted frame may still be using
// them.
void PbrRoutine::Impl::draw_shadows(VkCommandBuffer cmd, ShadowMaps& maps, const Renderer::Impl& scene_data) {
    const gpu::Device& d = *device;
    for (std::size_t i = 0; i < max_lights; ++i) {
        // A light past the last slot gets no map, and a resolution of 0 turns a light's shadow
        // off.
        const bool used = i < scene_data.lights.size() && scene_data.lights[i].light.resolution > 0;
        const std::uint32_t res = used ? scene_data.lights[i].light.resolution : 0;
        if (!used) {
            if (maps.images[i].image) {
                vkDestroyFramebuffer(d.device, maps.framebuffers[i], nullptr);
                maps.framebuffers[i] = VK_NULL_HANDLE;
                d.destroy(maps.images[i]);
            }
            // The null view is how draw_forward learns that this light has no shadow.
            maps.views[i] = VK_NULL_HANDLE;
            continue;
        }
        // Maps are square, so the width alone shows whether the resolution changed.
        if (maps.images[i].width != res) {
            if (maps.framebuffers[i]) vkDestroyFramebuffer(d.device, maps.framebuffers[i], nullptr);
            d.destroy(maps.images[i]);
            maps.images[i] = d.create_image(res, res, depth,
                                            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                            VK_IMAGE_ASPECT_DEPTH_BIT);
            maps.framebuffers[i] = gpu::create_framebuffer(d, shadow_pass, {maps.images[i].view}, res, res);
        }
        maps.views[i] = maps.images[i].view;
        // Kept for draw_forward, which must look the map up with the same matrix it was drawn
        // with. It follows the camera, so it is rebuilt on every call.
        maps.matrices[i] = light_matrix(scene_data.lights[i].light, scene_data.camera);

        VkClearValue clear{};
        clear.depthStencil = {1.0f, 0};
        gpu::begin_render_pass(cmd, shadow_pass, maps.framebuffers[i], {res, res}, {&clear, 1});
        gpu::set_viewport(cmd, res, res);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, shadow_pipeline);
        for (const auto& o : scene_data.objects) {
            // Either link can be null when the object's mesh or material is not in the tables. The
            // material is not otherwise consulted, so blended and cut-out objects cast the same
            // solid shadow as opaque ones.
            if (!o.mesh || !o.material) continue;
            ShadowPush push{o.object.transform, maps.matrices[i]};
            vkCmdPushConstants(cmd, shadow_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
            VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(cmd, 0, 1, &o.mesh->vertices.buffer, &offset);
            vkCmdBindIndexBuffer(cmd, o.mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(cmd, o.mesh->index_count, 1, 0, 0, 0);
        }
        vkCmdEndRenderPass(cmd);
    }
}

// Uploads the frame's uniforms, then records opaque and blended objects in a single pass. The
// framebuffer must be compatible with forward_pass and at least `size` large, and `maps` must come
// from draw_shadows for the same scene state.
void PbrRoutine::Impl::draw_forward(VkCommandBuffer cmd, const Renderer::Impl& scene_data, const ShadowMaps& maps,
                                    VkFramebuffer framebuffer, Resolution size, const glm::vec4& ambient,
                                    const glm::vec4& clear_color) {
    FrameUniform u{};
    u.view_proj = scene_data.projection() * scene_data.camera.view;
    // The last column of the inverted view matrix is the camera's position in the world.
    u.camera_pos = glm::vec4(glm::vec3(glm::inverse(scene_data.camera.view)[3]), 1.0f);
    u.ambient = ambient;
    // Lights beyond the slots are dropped, in table order.
    const std::size_t count = std::min(scene_data.lights.size(), max_lights);
    u.counts = glm::ivec4(static_cast<int>(count), 0, 0, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const DirectionalLight& l = scene_data.lights[i].light;
        u.lights[i].view_proj = maps.matrices[i];
        u.lights[i].direction = glm::vec4(l.direction, 0.0f);
        u.lights[i].color = glm::vec4(l.color * l.intensity, 0.0f);
        const bool shadowed = maps.views[i] != VK_NULL_HANDLE;
        // x is the size of one map texel and y says whether there is a map: a 2048 map gives
        // (1/2048, 1), no map gives (0, 0). The division cannot meet a zero, as draw_shadows
        // leaves the view null for resolution 0.
        u.lights[i].shadow =
            glm::vec4(shadowed ? 1.0f / static_cast<float>(l.resolution) : 0.0f, shadowed ? 1.0f : 0.0f, 0.0f, 0.0f);
    }
    // This copy happens while recording, not when the GPU runs, so a second call before submission
    // would replace the values for both.
    std::memcpy(uniforms.mapped, &u, sizeof(u));
    // Has to come before the set is bound below, because updating a bound set invalidates the
    // command buffer.
    bind_shadow_maps(maps.views);

    VkClearValue clears[2]{};
    clears[0].color = {{clear_color.r, clear_color.g, clear_color.b, clear_color.a}};
    clears[1].depthStencil = {0.0f, 0};  // reversed depth: far is 0
    gpu::begin_render_pass(cmd, forward_pass, framebuffer, {size.width, size.height}, clears);
    gpu::set_viewport(cmd, size.width, size.height);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);

    // Shared by both loops; callers have already checked that mesh and material are present.
    auto draw = [&](const Renderer::Impl::ObjectEntry& o) {
        const PbrMaterial& m = o.material->material;
        // The packing is a contract with the shader: metallic, roughness, reflectance and cutout
        // in params, and the transparency mode as a number in the w of emissive.
        ObjectPush push{o.object.transform, m.albedo, glm::vec4(m.metallic, m.roughness, m.reflectance, m.cutout),
                        glm::vec4(m.emissive, static_cast<float>(static_cast<int>(m.transparency)))};
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push),
                           &push);
        VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &o.mesh->vertices.buffer, &offset);
        vkCmdBindIndexBuffer(cmd, o.mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
        vkCmdDrawIndexed(cmd, o.mesh->index_count, 1, 0, 0, 0);
    };
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, opaque_pipeline);
    for (const auto& o : scene_data.objects)
        if (o.mesh && o.material && o.material->material.transparency != Transparency::Blend) draw(o);
    // Blended objects after the opaque ones, farthest first; picked one
    // at a time so that a frame needs no scratch storage.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, blend_pipeline);
    const glm::vec3 eye = glm::vec3(u.camera_pos);
    const Renderer::Impl::ObjectEntry* last = nullptr;
    float last_distance = std::numeric_limits<float>::infinity();
    // Each round scans for the farthest object that comes after the last one drawn. With A at 5, B
    // at 8 and C at 5, the rounds draw B, A, C, and a fourth finds nothing and ends. The cost
    // grows with the square of the object count.
    for (;;) {
        const Renderer::Impl::ObjectEntry* pick = nullptr;
        // Below any real distance, so an object exactly at the camera can still be picked.
        float pick_distance = -1.0f;
        for (const auto& o : scene_data.objects) {
            if (!o.mesh || !o.material || o.material->material.transparency != Transparency::Blend) continue;
            // Measured to the object's origin, not to its nearest surface, so large or overlapping
            // objects are ordered only roughly.
            const float dist = glm::length(glm::vec3(o.object.transform[3]) - eye);
            // Equal distances are ordered by address, which is table order within the vector.
            // Without this tie-break, objects at the same distance would be skipped or drawn
            // forever.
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

// Prefers 32-bit float depth, which suits the reversed range, and falls back to 16 bits. Both
// features are required because shadow maps are drawn into and then sampled. gpu::stop is relied
// on not to return.
VkFormat depth_format(const gpu::Device& device) {
    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(device.physical, f, &props);
        const VkFormatFeatureFlags need =
            VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
        if ((props.optimalTilingFeatures & need) == need) return f;
    }
    gpu::stop("Renderer failure: the GPU offers no usable depth format");
}

// Frees the maps of all slots and nulls the handles, so that the slots read as unshadowed. The
// caller must make sure the GPU is done with them, as nothing here waits.
void ShadowMaps::destroy(const gpu::Device& device) {
    for (std::size_t i = 0; i < max_lights; ++i) {
        if (framebuffers[i]) vkDestroyFramebuffer(device.device, framebuffers[i], nullptr);
        framebuffers[i] = VK_NULL_HANDLE;
        device.destroy(images[i]);
        views[i] = VK_NULL_HANDLE;
    }
}

}  // namespace framework
