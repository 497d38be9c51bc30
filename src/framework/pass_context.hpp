// What a render graph's passes record with: the frame's command buffer and
// its render targets (internal to the framework).
#pragma once

#include "framework/gpu.hpp"
#include "framework/graph.hpp"
#include "framework/renderer.hpp"

namespace framework {

struct SurfaceTexture {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;  // compatible with any one-colour-attachment pass of `format`
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    bool transfer_dst = false;  // the image may be written by copies
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool written = false;        // something drew into it this frame
    bool backdrop_laid = false;  // the graph's announced backdrop is in it already

    void to_layout(VkCommandBuffer cmd, VkImageLayout wanted) {
        if (layout == wanted) return;
        gpu::transition(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, layout, wanted);
        layout = wanted;
    }
};

struct PassContext {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    Renderer& renderer;
    const EvaluationOutput& evaluation;
    RenderGraph& graph;
};

}  // namespace framework
