// The main window, the drawing surface and the event loop that drives the
// application's hooks.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "framework/framework.hpp"
#include "framework/internal.hpp"

namespace framework {

namespace {

class SdlMainWindow final : public toolkit::MainWindow {
public:
    explicit SdlMainWindow(SDL_Window* window) : window_(window) {}
    [[nodiscard]] std::uint32_t inner_width() const override { return drawable().first; }
    [[nodiscard]] std::uint32_t inner_height() const override { return drawable().second; }
    [[nodiscard]] double scale_factor() const override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        const auto [pw, ph] = drawable();
        if (w <= 0 || pw == 0) return 1.0;
        return static_cast<double>(pw) / static_cast<double>(w);
    }
    [[nodiscard]] SDL_Window* sdl_window() const override { return window_; }

private:
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> drawable() const {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    }
    SDL_Window* window_;
};

SurfaceFormat surface_format_of(VkFormat f) {
    switch (f) {
        case VK_FORMAT_R8G8B8A8_SRGB: return SurfaceFormat::Rgba8UnormSrgb;
        case VK_FORMAT_B8G8R8A8_UNORM: return SurfaceFormat::Bgra8Unorm;
        case VK_FORMAT_R8G8B8A8_UNORM: return SurfaceFormat::Rgba8Unorm;
        default: return SurfaceFormat::Bgra8UnormSrgb;
    }
}

// The swapchain with one frame in flight: the frame's fence is waited for
// before anything of the next frame is touched.
class Surface {
public:
    Surface(std::shared_ptr<gpu::Device> device, VkSurfaceKHR surface) : dev_(std::move(device)), surface_(surface) {
        choose_format();
        VkCommandPoolCreateInfo pci{};
        pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pci.queueFamilyIndex = dev_->queue_family;
        gpu::check(vkCreateCommandPool(dev_->device, &pci, nullptr, &pool_), "vkCreateCommandPool");
        VkCommandBufferAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = pool_;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        gpu::check(vkAllocateCommandBuffers(dev_->device, &ai, &cmd_), "vkAllocateCommandBuffers");
        VkFenceCreateInfo fci{};
        fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        gpu::check(vkCreateFence(dev_->device, &fci, nullptr, &fence_), "vkCreateFence");
        VkSemaphoreCreateInfo sci{};
        sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        gpu::check(vkCreateSemaphore(dev_->device, &sci, nullptr, &acquired_), "vkCreateSemaphore");
        canonical_pass_ =
            create_colour_pass(*dev_, format_.format, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED);
    }

    ~Surface() {
        VkDevice d = dev_->device;
        vkDeviceWaitIdle(d);
        destroy_swapchain_objects();
        if (swapchain_) vkDestroySwapchainKHR(d, swapchain_, nullptr);
        vkDestroyRenderPass(d, canonical_pass_, nullptr);
        vkDestroySemaphore(d, acquired_, nullptr);
        vkDestroyFence(d, fence_, nullptr);
        vkDestroyCommandPool(d, pool_, nullptr);
        vkDestroySurfaceKHR(dev_->instance, surface_, nullptr);
    }

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    [[nodiscard]] VkFormat format() const { return format_.format; }
    [[nodiscard]] VkExtent2D extent() const { return extent_; }
    void invalidate() { dirty_ = true; }

    // (Re)creates the swapchain for the window's current size. Answers false
    // when the surface has no area (minimised or zero-sized).
    bool configure(std::uint32_t width, std::uint32_t height) {
        VkSurfaceCapabilitiesKHR caps;
        gpu::check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(dev_->physical, surface_, &caps),
                   "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
        VkExtent2D extent = caps.currentExtent;
        if (extent.width == 0xFFFFFFFFu) {
            extent.width = std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width);
            extent.height = std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height);
        }
        if (extent.width == 0 || extent.height == 0) return false;

        // Wait for the last frame before its images go.
        gpu::check(vkWaitForFences(dev_->device, 1, &fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
        gpu::check(vkQueueWaitIdle(dev_->queue), "vkQueueWaitIdle");
        destroy_swapchain_objects();

        // Three images: one shown, one queued, one being drawn; more cost
        // memory and gain nothing with one frame in flight.
        std::uint32_t image_count = std::max(caps.minImageCount, 3u);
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
        for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                             VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                             VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
            if (caps.supportedCompositeAlpha & a) {
                ci.compositeAlpha = a;
                break;
            }
        ci.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always there; paced by the display
        ci.clipped = VK_TRUE;
        VkSwapchainKHR old = swapchain_;
        ci.oldSwapchain = old;
        gpu::check(vkCreateSwapchainKHR(dev_->device, &ci, nullptr, &swapchain_), "vkCreateSwapchainKHR");
        if (old) vkDestroySwapchainKHR(dev_->device, old, nullptr);
        extent_ = extent;

        std::uint32_t count = 0;
        gpu::check(vkGetSwapchainImagesKHR(dev_->device, swapchain_, &count, nullptr), "vkGetSwapchainImagesKHR");
        images_.resize(count);
        gpu::check(vkGetSwapchainImagesKHR(dev_->device, swapchain_, &count, images_.data()), "vkGetSwapchainImagesKHR");
        views_.resize(count);
        framebuffers_.resize(count);
        presented_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            VkImageViewCreateInfo vci{};
            vci.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
            vci.image = images_[i];
            vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
            vci.format = format_.format;
            vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            gpu::check(vkCreateImageView(dev_->device, &vci, nullptr, &views_[i]), "vkCreateImageView");
            VkFramebufferCreateInfo fci{};
            fci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fci.renderPass = canonical_pass_;
            fci.attachmentCount = 1;
            fci.pAttachments = &views_[i];
            fci.width = extent.width;
            fci.height = extent.height;
            fci.layers = 1;
            gpu::check(vkCreateFramebuffer(dev_->device, &fci, nullptr, &framebuffers_[i]), "vkCreateFramebuffer");
            VkSemaphoreCreateInfo sci{};
            sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            gpu::check(vkCreateSemaphore(dev_->device, &sci, nullptr, &presented_[i]), "vkCreateSemaphore");
        }
        dirty_ = false;
        return true;
    }

    [[nodiscard]] bool needs_configure() const { return dirty_ || swapchain_ == VK_NULL_HANDLE; }

    // Acquires the next image into `texture` and starts the frame's command
    // buffer. Answers false (nothing acquired, nothing to present) when the
    // surface is out of date.
    bool begin_frame(SurfaceTexture& texture, Renderer& renderer) {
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
        gpu::check(vkResetFences(dev_->device, 1, &fence_), "vkResetFences");
        gpu::check(vkResetCommandBuffer(cmd_, 0), "vkResetCommandBuffer");
        VkCommandBufferBeginInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        gpu::check(vkBeginCommandBuffer(cmd_, &bi), "vkBeginCommandBuffer");
        texture = SurfaceTexture{};
        texture.image = images_[index_];
        texture.view = views_[index_];
        texture.framebuffer = framebuffers_[index_];
        texture.format = format_.format;
        texture.extent = extent_;
        texture.transfer_dst = transfer_dst_;
        renderer.impl().frame_cmd = cmd_;
        return true;
    }

    // Submits and presents the acquired image, drawn or not.
    void end_frame(SurfaceTexture& texture, Renderer& renderer) {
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
        texture.to_layout(cmd_, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        gpu::check(vkEndCommandBuffer(cmd_), "vkEndCommandBuffer");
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
        gpu::check(vkQueueSubmit(dev_->queue, 1, &si, fence_), "vkQueueSubmit");
        VkPresentInfoKHR pi{};
        pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &presented_[index_];
        pi.swapchainCount = 1;
        pi.pSwapchains = &swapchain_;
        pi.pImageIndices = &index_;
        VkResult r = vkQueuePresentKHR(dev_->queue, &pi);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            dirty_ = true;
        } else {
            gpu::check(r, "vkQueuePresentKHR");
        }
    }

private:
    void choose_format() {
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
        for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB,
                                VK_FORMAT_R8G8B8A8_SRGB}) {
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

    void destroy_swapchain_objects() {
        for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(dev_->device, fb, nullptr);
        for (VkImageView v : views_) vkDestroyImageView(dev_->device, v, nullptr);
        for (VkSemaphore s : presented_) vkDestroySemaphore(dev_->device, s, nullptr);
        framebuffers_.clear();
        views_.clear();
        presented_.clear();
        images_.clear();
    }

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

bool is_close_request(const SDL_Event& e, Uint32 window_id) {
    if (e.type == SDL_QUIT) return true;
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == window_id;
}

// The main window while `setup` runs; 0 at any other time.
Uint32 g_setup_window = 0;

// While `setup` runs nobody reads the event queue, so SDL's translation of
// SIGINT and SIGTERM into a quit event would go unseen until it returned:
// the signals keep their default action meanwhile.
class SetupSignals {
public:
    SetupSignals() : int_(std::signal(SIGINT, SIG_DFL)), term_(std::signal(SIGTERM, SIG_DFL)) {}
    ~SetupSignals() {
        if (int_ != SIG_ERR) std::signal(SIGINT, int_);
        if (term_ != SIG_ERR) std::signal(SIGTERM, term_);
    }
    SetupSignals(const SetupSignals&) = delete;
    SetupSignals& operator=(const SetupSignals&) = delete;

private:
    using Handler = void (*)(int);
    Handler int_;
    Handler term_;
};

}  // namespace

void start(App& app, WindowDescription description) {
    // 1. Logging first, so that everything after it can log.
    app.register_logger();

    // 2. Window and GPU device.
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        gpu::stop(std::string("Unable to start the window system: ") + SDL_GetError());
    // Without a display SDL falls back to a driver that shows nothing; say
    // what is missing rather than fail later on that driver's lack of Vulkan.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        driver && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        gpu::stop("Unable to start the window system: no display to open the window on "
                  "(neither DISPLAY nor WAYLAND_DISPLAY names one)");
    }
    gpu::require_vulkan();
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= description.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (description.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    SDL_Window* window = SDL_CreateWindow(description.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          static_cast<int>(std::max(description.width, 1u)),
                                          static_cast<int>(std::max(description.height, 1u)), flags);
    if (!window) gpu::stop(std::string("Unable to create the main window: ") + SDL_GetError());
    const Uint32 window_id = SDL_GetWindowID(window);
    SdlMainWindow main_window(window);

    {
        gpu::Created created = gpu::create_device(window);
        std::shared_ptr<gpu::Device> device = created.device;
        Surface surface(device, created.surface);

        // 3. Renderer and surface.
        const std::uint32_t w0 = main_window.inner_width(), h0 = main_window.inner_height();
        const float aspect = (w0 > 0 && h0 > 0) ? static_cast<float>(w0) / static_cast<float>(h0) : 1.0f;
        auto renderer = std::make_shared<Renderer>(device, app.handedness(), aspect);
        surface.configure(w0, h0);

        // 4. Base render graph and routines.
        DefaultRoutines routines;
        routines.pbr = std::make_shared<Locked<PbrRoutine>>(device, app.handedness());
        routines.skybox = std::make_shared<Locked<SkyboxRoutine>>();
        routines.tonemapping = std::make_shared<Locked<TonemappingRoutine>>(device);
        BaseRenderGraph base_graph(device);

        // 5. The application's set-up.
        {
            SetupContext setup;
            setup.window = &main_window;
            setup.renderer = renderer;
            setup.routines = routines;
            setup.surface_format = surface_format_of(surface.format());
            setup.resolution = Resolution{surface.extent().width, surface.extent().height};
            setup.scale_factor = main_window.scale_factor();
            SetupSignals signals;
            g_setup_window = window_id;
            app.setup(setup);
            g_setup_window = 0;
        }

        // 6. The loop.
        EventLoopTarget loop_target;
        EventContext event_context{&main_window, &loop_target};
        RedrawContext redraw;
        redraw.renderer = renderer;
        redraw.routines = routines;
        redraw.base_graph = &base_graph;
        redraw.event_loop = &loop_target;
        redraw.window = &main_window;
        SurfaceTexture texture;
        bool pending_resize = false;
        auto last_redraw = std::chrono::steady_clock::now();
        bool running = true;
        while (running && !loop_target.exiting()) {
            const bool minimised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
            SDL_Event e;
            // While nothing can be drawn, wait for events instead of spinning.
            bool have = minimised ? SDL_WaitEventTimeout(&e, 100) != 0 : SDL_PollEvent(&e) != 0;
            while (have) {
                if (is_close_request(e, window_id)) {
                    running = false;
                    break;
                }
                Event ev;
                ev.kind = EventKind::Window;
                ev.sdl = e;
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                    e.window.windowID == window_id) {
                    ev.resized = true;
                    ev.width = main_window.inner_width();
                    ev.height = main_window.inner_height();
                    if (ev.width > 0 && ev.height > 0) {
                        pending_resize = true;
                        renderer->set_aspect_ratio(static_cast<float>(ev.width) / static_cast<float>(ev.height));
                    }
                }
                app.handle_event(event_context, ev);
                if (loop_target.exiting()) break;
                have = SDL_PollEvent(&e) != 0;
            }
            if (!running || loop_target.exiting()) break;
            Event cleared;
            cleared.kind = EventKind::Loop;
            cleared.loop = LoopEvent::MainEventsCleared;
            app.handle_event(event_context, cleared);
            if (loop_target.exiting()) break;

            // Redraw.
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) continue;
            const std::uint32_t w = main_window.inner_width(), h = main_window.inner_height();
            if (w == 0 || h == 0) {
                SDL_Delay(10);
                continue;
            }
            if (pending_resize || surface.needs_configure()) {
                if (!surface.configure(w, h)) {
                    SDL_Delay(10);
                    continue;
                }
                pending_resize = false;
            }
            if (!surface.begin_frame(texture, *renderer)) continue;
            const auto now = std::chrono::steady_clock::now();
            redraw.delta_seconds = std::chrono::duration<double>(now - last_redraw).count();
            last_redraw = now;
            redraw.surface_texture = &texture;
            redraw.resolution = Resolution{surface.extent().width, surface.extent().height};
            app.handle_redraw(redraw);
            surface.end_frame(texture, *renderer);
        }
        gpu::check(vkDeviceWaitIdle(device->device), "vkDeviceWaitIdle");
        // The renderer, the routines and the device itself may outlive this
        // scope in the application's hands; the surface and window may not.
    }
    // SDL itself stays up: the application's input adapter still frees its
    // cursors when the application is dropped after this returns.
    SDL_DestroyWindow(window);
}

void end_if_quit_requested() {
    if (g_setup_window == 0) return;
    // Looked at, not taken: the loop still receives every event.
    SDL_PumpEvents();
    std::array<SDL_Event, 256> events{};
    bool quit = SDL_PeepEvents(events.data(), 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    const int n = SDL_PeepEvents(events.data(), static_cast<int>(events.size()), SDL_PEEKEVENT, SDL_WINDOWEVENT,
                                 SDL_WINDOWEVENT);
    for (int i = 0; i < n && !quit; ++i) quit = is_close_request(events[static_cast<std::size_t>(i)], g_setup_window);
    if (!quit) return;
    // Nothing of the half-built set-up needs saving; the GPU objects go with the process.
    std::fflush(nullptr);
    std::quick_exit(0);
}

}  // namespace framework
