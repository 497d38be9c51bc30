// The PBR routine's GPU objects and the passes it records (internal to the
// framework).
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include <glm/glm.hpp>

#include "framework/gpu.hpp"
#include "framework/graph.hpp"
#include "framework/pbr_routine.hpp"

namespace framework {

// Depth format for shadow maps and the forward pass.
VkFormat depth_format(const gpu::Device& device);

inline constexpr VkFormat hdr_format = VK_FORMAT_R16G16B16A16_SFLOAT;
inline constexpr std::size_t max_lights = 4;

// One shadow map per light slot, at its light's resolution; a slot without a
// shadowing light has none.
struct ShadowMaps {
    std::array<gpu::Image, max_lights> images;
    std::array<VkFramebuffer, max_lights> framebuffers{};
    std::array<VkImageView, max_lights> views{};
    std::array<glm::mat4, max_lights> matrices{};

    void destroy(const gpu::Device& device);
};

struct PbrRoutine::Impl {
    std::shared_ptr<gpu::Device> device;
    Handedness handedness;
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkRenderPass shadow_pass = VK_NULL_HANDLE;
    VkRenderPass forward_pass = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipelineLayout shadow_layout = VK_NULL_HANDLE;
    VkPipeline shadow_pipeline = VK_NULL_HANDLE;
    VkPipeline opaque_pipeline = VK_NULL_HANDLE;
    VkPipeline blend_pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkSampler shadow_sampler = VK_NULL_HANDLE;
    gpu::Buffer uniforms;
    gpu::Image dummy_shadow;  // bound where a light slot is empty
    std::array<VkImageView, max_lights> bound_views{};

    Impl(std::shared_ptr<gpu::Device> dev, Handedness h);
    ~Impl();
    void bind_shadow_maps(const std::array<VkImageView, max_lights>& views);

    // Draws a shadow map for every light that casts shadows, (re)making
    // `maps` at the lights' resolutions and dropping those of unused slots.
    void draw_shadows(VkCommandBuffer cmd, ShadowMaps& maps, const Renderer::Impl& scene_data);

    // Draws the scene into `framebuffer` (an HDR colour and a depth image of
    // the forward pass, `size` in pixels), lit with `maps`.
    void draw_forward(VkCommandBuffer cmd, const Renderer::Impl& scene_data, const ShadowMaps& maps,
                      VkFramebuffer framebuffer, Resolution size, const glm::vec4& ambient,
                      const glm::vec4& clear_color);
};

}  // namespace framework
