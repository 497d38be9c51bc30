// The Vulkan device the framework draws with (internal to the framework).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <volk.h>

struct SDL_Window;

#include "framework/adapter_info.hpp"

namespace framework::gpu {

// Ends the program with a message on the error stream: what the framework
// does when Vulkan fails under it, since nothing can be drawn afterwards.
[[noreturn]] void stop(std::string_view message);

// Stops with the call's name and result when a Vulkan call failed.
void check(VkResult result, std::string_view call);

const char* result_name(VkResult result);

struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;  // host-visible buffers stay mapped
};

struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Instance, adapter, device and the one graphics+present queue. Shared by
// everything that owns GPU objects, so that the device outlives them all.
class Device {
public:
    // `swapchain`: enable presenting (off for devices that draw offscreen only).
    Device(VkInstance instance, VkPhysicalDevice physical, std::uint32_t queue_family, bool swapchain = true);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool upload_pool = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    AdapterInfo adapter;

    [[nodiscard]] std::uint32_t memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted) const;

    // Host-visible, coherent and mapped.
    [[nodiscard]] Buffer create_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage) const;
    void destroy(Buffer& buffer) const;

    [[nodiscard]] Image create_image(std::uint32_t width, std::uint32_t height, VkFormat format,
                                     VkImageUsageFlags usage, VkImageAspectFlags aspect) const;
    void destroy(Image& image) const;

    // Copies pixels into a sampled colour image and leaves it readable by shaders.
    void upload_image(const Image& image, std::span<const std::uint8_t> pixels) const;

    // Records with `record` into a one-time command buffer, submits it and waits.
    template <class F>
    void run_once(F&& record) const {
        VkCommandBuffer cmd = begin_once();
        record(cmd);
        end_once(cmd);
    }

    [[nodiscard]] VkShaderModule create_shader(std::span<const std::uint32_t> code) const;

private:
    VkCommandBuffer begin_once() const;
    void end_once(VkCommandBuffer cmd) const;
};

// Creates the instance (with the window system's extensions) and picks an
// adapter that can draw and present to `surface_of` the window. Stops the
// program when Vulkan is missing or no adapter is usable.
struct Created {
    std::shared_ptr<Device> device;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
};
Created create_device(SDL_Window* window);

// A device without a window, for drawing into images only (tests, tools).
// Answers null when there is no Vulkan loader or no adapter that can draw.
std::shared_ptr<Device> create_offscreen_device();

// Stops the program when there is no Vulkan loader or no driver that can
// present to windows (checked before a Vulkan window is made).
void require_vulkan();

// Image layout transition with the usual access masks for each layout.
void transition(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                VkImageLayout to);

}  // namespace framework::gpu
