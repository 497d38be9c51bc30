/*
 * Presents frames to the window through a Vulkan swapchain, with a single command buffer and fence
 * reused for each frame. configure() builds the swapchain and its per-image views, framebuffers
 * and semaphores, and must have succeeded before begin_frame(). begin_frame() waits on the fence,
 * acquires an image and opens the command buffer; end_frame() closes, submits and presents it. An
 * out-of-date or suboptimal result only sets `dirty_`, which tells the caller to run configure()
 * again before the next frame.
 */
#include "framework/surface.hpp"

#include <algorithm>

#include "framework/pass_context.hpp"
#include "framework/renderer_impl.hpp"

namespace framework {

Surface::Surface(std::shared_ptr<gpu::Device> device, VkSurfaceKHR surface)
    : dev_(std::move(device)), surface_(surface) {
    // The format comes first because the render pass below, and later each swapchain, are built
    // from it; it stays fixed for the life of the object.
    choose_format();
    pool_ = gpu::create_command_pool(*dev_, VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT);
    cmd_ = gpu::allocate_command_buffer(*dev_, pool_);
    // configure() and begin_frame() both wait on this fence before anything has been submitted, so
    // it has to start signalled or the first wait would never end.
    fence_ = gpu::create_fence(*dev_, true);
    acquired_ = gpu::create_semaphore(*dev_);
    canonical_pass_ =
        gpu::create_colour_pass(*dev_, format_.format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED);
}

Surface::~Surface() {
    VkDevice d = dev_->device;
    // Nothing below may be destroyed while the GPU still uses it. The views and framebuffers go
    // before the swapchain that owns their images, and the swapchain before its surface; the
    // command buffer is freed with its pool.
    vkDeviceWaitIdle(d);
    destroy_swapchain_objects();
    if (swapchain_) vkDestroySwapchainKHR(d, swapchain_, nullptr);
    vkDestroyRenderPass(d, canonical_pass_, nullptr);
    vkDestroySemaphore(d, acquired_, nullptr);
    vkDestroyFence(d, fence_, nullptr);
    vkDestroyCommandPool(d, pool_, nullptr);
    vkDestroySurfaceKHR(dev_->instance, surface_, nullptr);
}

bool Surface::configure(std::uint32_t width, std::uint32_t height) {
    VkSurfaceCapabilitiesKHR caps;
    gpu::check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(dev_->physical, surface_, &caps),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    VkExtent2D extent = caps.currentExtent;
    // This special width means that the surface takes its size from the swapchain, so the caller's
    // size is used, clamped to the limits: a width of 5000 with a maximum of 4096 becomes 4096.
    // Otherwise the surface dictates the size and the arguments are ignored.
    if (extent.width == 0xFFFFFFFFu) {
        extent.width = std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    // Returns before anything is torn down, so the previous swapchain stays whole and `dirty_`
    // keeps its value.
    if (extent.width == 0 || extent.height == 0) return false;

    // Wait for the last frame before its images go.
    gpu::check(vkWaitForFences(dev_->device, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    // The fence covers the submitted commands but not the present that follows them, which still
    // waits on a semaphore in `presented_`.
    gpu::check(vkQueueWaitIdle(dev_->queue), "vkQueueWaitIdle");
    destroy_swapchain_objects();

    // Three images: one shown, one queued, one being drawn; more cost
    // memory and gain nothing with one frame in flight.
    std::uint32_t image_count = std::max(caps.minImageCount, 3u);
    // A maximum of 0 means no upper limit. A range of 2 to 0 gives 3 images, 2 to 2 gives 2, and a
    // minimum of 4 gives 4.
    if (caps.maxImageCount > 0) image_count = std::min(image_count, caps.maxImageCount);
    transfer_dst_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = surface_;
    ci.minImageCount = image_count;
    ci.imageFormat = format_.format;
    ci.imageColorSpace = format_.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (transfer_dst_ ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : 0);
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Takes the first mode the surface supports, opaque being preferred so that the desktop does
    // not show through the window.
    for (VkCompositeAlphaFlagBitsKHR a :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
        if (caps.supportedCompositeAlpha & a) {
            ci.compositeAlpha = a;
            break;
        }
    ci.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always there; paced by the display
    ci.clipped = VK_TRUE;
    VkSwapchainKHR old = swapchain_;
    // Handing over the old swapchain lets the driver reuse its resources; it is retired by the
    // call but still has to be destroyed afterwards.
    ci.oldSwapchain = old;
    gpu::check(vkCreateSwapchainKHR(dev_->device, &ci, nullptr, &swapchain_), "vkCreateSwapchainKHR");
    if (old) vkDestroySwapchainKHR(dev_->device, old, nullptr);
    extent_ = extent;

    std::uint32_t count = 0;
    // The driver may create more images than were asked for, so the arrays are sized from this
    // count and not from `image_count`.
    gpu::check(vkGetSwapchainImagesKHR(dev_->device, swapchain_, &count, nullptr), "vkGetSwapchainImagesKHR");
    images_.resize(count);
    gpu::check(vkGetSwapchainImagesKHR(dev_->device, swapchain_, &count, images_.data()), "vkGetSwapchainImagesKHR");
    views_.resize(count);
    framebuffers_.resize(count);
    presented_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        views_[i] = gpu::create_view(*dev_, images_[i], format_.format, VK_IMAGE_ASPECT_COLOR_BIT);
        framebuffers_[i] = gpu::create_framebuffer(*dev_, canonical_pass_, {views_[i]}, extent.width, extent.height);
        // One semaphore per image, because the fence does not tell when a present has finished
        // with its semaphore. Once the same image is acquired again, its earlier present is done
        // with it.
        presented_[i] = gpu::create_semaphore(*dev_);
    }
    dirty_ = false;
    return true;
}

bool Surface::begin_frame(SurfaceTexture& texture, Renderer& renderer) {
    // After this wait the GPU has finished with `cmd_` and has consumed `acquired_`, so one of
    // each is enough.
    gpu::check(vkWaitForFences(dev_->device, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    VkResult r = vkAcquireNextImageKHR(dev_->device, swapchain_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index_);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        dirty_ = true;
        return false;
    }
    if (r == VK_SUBOPTIMAL_KHR) {
        dirty_ = true;  // still presentable: draw this one, reconfigure after
    } else {
        gpu::check(r, "vkAcquireNextImageKHR");
    }
    // Reset only once an image is held, so that a submit is sure to follow. Resetting before the
    // out-of-date return would leave the fence unsignalled with no work pending, and the next wait
    // would hang.
    gpu::check(vkResetFences(dev_->device, 1, &fence_), "vkResetFences");
    gpu::check(vkResetCommandBuffer(cmd_, 0), "vkResetCommandBuffer");
    gpu::begin_one_time(cmd_);
    // The caller passes the same object each frame; starting afresh keeps the last frame's
    // `written` flag from hiding a frame in which nothing is drawn.
    texture = SurfaceTexture{};
    texture.image = images_[index_];
    texture.view = views_[index_];
    texture.framebuffer = framebuffers_[index_];
    texture.format = format_.format;
    texture.extent = extent_;
    texture.transfer_dst = transfer_dst_;
    // Lends the command buffer to the renderer until end_frame() takes it back, so work recorded
    // in between lands in this frame's submission.
    renderer.impl().frame_cmd = cmd_;
    return true;
}

void Surface::end_frame(SurfaceTexture& texture, Renderer& renderer) {
    renderer.impl().frame_cmd = VK_NULL_HANDLE;
    if (!texture.written) {
        // The hook drew nothing: present black rather than undefined pixels.
        texture.to_layout(cmd_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        if (transfer_dst_) {
            VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(cmd_, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
        }
    }
    // Presentation requires this layout, so the transition is recorded last, after all drawing.
    texture.to_layout(cmd_, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    gpu::check(vkEndCommandBuffer(cmd_), "vkEndCommandBuffer");
    // Holds back every stage of the submission, layout transitions included, until the acquired
    // image is really available.
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &acquired_;
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd_;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &presented_[index_];
    // Signals the fence when the commands finish, which is what the next begin_frame() or
    // configure() waits for.
    gpu::check(vkQueueSubmit(dev_->queue, 1, &si, fence_), "vkQueueSubmit");
    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &presented_[index_];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain_;
    pi.pImageIndices = &index_;
    VkResult r = vkQueuePresentKHR(dev_->queue, &pi);
    // Neither result is fatal: the frame is over either way, and needs_configure() then answers
    // true. Other errors go to the check.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
        dirty_ = true;
    } else {
        gpu::check(r, "vkQueuePresentKHR");
    }
}

void Surface::choose_format() {
    std::uint32_t count = 0;
    gpu::check(vkGetPhysicalDeviceSurfaceFormatsKHR(dev_->physical, surface_, &count, nullptr),
               "vkGetPhysicalDeviceSurfaceFormatsKHR");
    std::vector<VkSurfaceFormatKHR> formats(count);
    gpu::check(vkGetPhysicalDeviceSurfaceFormatsKHR(dev_->physical, surface_, &count, formats.data()),
               "vkGetPhysicalDeviceSurfaceFormatsKHR");
    if (formats.empty()) gpu::stop("Renderer failure: the window's surface offers no pixel format");
    format_ = formats.front();
    // UNORM first: the tonemap pass encodes the scene to sRGB itself, and
    // the GUI then blends on encoded values, as ImGui's colours and alphas
    // are meant (an sRGB target would blend them in linear space). It is
    // also the cheaper target to blend into. sRGB formats remain the
    // fallback, where the GUI routine decodes its colours instead.
    for (VkFormat wanted :
         {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB}) {
        // The outer loop runs over the wanted formats, so their order decides and not the
        // surface's. If the surface lists B8G8R8A8_SRGB first and R8G8B8A8_UNORM second, the UNORM
        // one is chosen. The colour space has to match as well.
        auto it = std::find_if(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
            return f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        });
        if (it != formats.end()) {
            format_ = *it;
            return;
        }
    }
    gpu::stop("Renderer failure: the window's surface offers no 8-bit RGBA or BGRA pixel format");
}

// The GPU must be idle when this runs. The images are only forgotten, since the swapchain owns
// them, and the swapchain itself is left for the caller. Clearing the lists makes a second call
// harmless, as when the destructor follows a configure() that stopped early.
void Surface::destroy_swapchain_objects() {
    for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(dev_->device, fb, nullptr);
    for (VkImageView v : views_) vkDestroyImageView(dev_->device, v, nullptr);
    for (VkSemaphore s : presented_) vkDestroySemaphore(dev_->device, s, nullptr);
    framebuffers_.clear();
    views_.clear();
    presented_.clear();
    images_.clear();
}

}  // namespace framework
