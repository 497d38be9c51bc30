// The window's drawing surface: the swapchain and the one frame in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/gpu.hpp"

namespace framework {

class Renderer;
struct SurfaceTexture;

// The swapchain with one frame in flight: the frame's fence is waited for
// before anything of the next frame is touched.
class Surface {
public:
    Surface(std::shared_ptr<gpu::Device> device, VkSurfaceKHR surface);
    ~Surface();

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    [[nodiscard]] VkFormat format() const { return format_.format; }
    [[nodiscard]] VkExtent2D extent() const { return extent_; }
    void invalidate() { dirty_ = true; }

    // (Re)creates the swapchain for the window's current size. Answers false
    // when the surface has no area (minimised or zero-sized).
    bool configure(std::uint32_t width, std::uint32_t height);

    [[nodiscard]] bool needs_configure() const { return dirty_ || swapchain_ == VK_NULL_HANDLE; }

    // Acquires the next image into `texture` and starts the frame's command
    // buffer. Answers false (nothing acquired, nothing to present) when the
    // surface is out of date.
    bool begin_frame(SurfaceTexture& texture, Renderer& renderer);

    // Submits and presents the acquired image, drawn or not.
    void end_frame(SurfaceTexture& texture, Renderer& renderer);

private:
    void choose_format();
    void destroy_swapchain_objects();

    std::shared_ptr<gpu::Device> dev_;
    VkSurfaceKHR surface_;
    VkSurfaceFormatKHR format_{};
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    bool transfer_dst_ = false;
    bool dirty_ = true;
    std::vector<VkImage> images_;
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    std::vector<VkSemaphore> presented_;
    VkRenderPass canonical_pass_ = VK_NULL_HANDLE;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer cmd_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkSemaphore acquired_ = VK_NULL_HANDLE;
    std::uint32_t index_ = 0;
};

}  // namespace framework
