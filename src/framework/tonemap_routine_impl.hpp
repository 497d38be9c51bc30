// The tonemapping routine's GPU objects and the passes it records (internal
// to the framework).
#pragma once

#include <array>
#include <memory>

#include "framework/gpu.hpp"
#include "framework/graph.hpp"
#include "framework/tonemap_routine.hpp"

namespace framework {

struct TonemappingRoutine::Impl {
    std::shared_ptr<gpu::Device> device;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageView bound_view = VK_NULL_HANDLE;
    VkPipelineLayout fill_layout = VK_NULL_HANDLE;  // push constant: the colour
    struct Output {
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkRenderPass pass = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
        // Blends a constant colour over what the image holds (a backdrop).
        VkRenderPass fill_pass = VK_NULL_HANDLE;
        VkPipeline fill_pipeline = VK_NULL_HANDLE;
    };
    std::array<Output, 4> outputs{};

    explicit Impl(std::shared_ptr<gpu::Device> dev);
    ~Impl();
    const Output& output(VkFormat format);
    void bind_input(VkImageView view);

    // Tonemaps the HDR image `input` into `framebuffer` (of output(format).pass),
    // `size` in pixels.
    void draw(VkCommandBuffer cmd, VkFormat format, VkFramebuffer framebuffer, VkImageView input, Resolution size);

    // Blends the backdrop's colour over its pixels of `framebuffer` (of
    // output(format).fill_pass, in COLOR_ATTACHMENT_OPTIMAL), `size` in pixels.
    void fill(VkCommandBuffer cmd, VkFormat format, VkFramebuffer framebuffer, Resolution size,
              const Backdrop& backdrop);
};

}  // namespace framework
