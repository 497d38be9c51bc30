// The Vulkan device the framework draws with (internal to the framework).
#pragma once

#include <cstdint>
#include <initializer_list>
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
void transition(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to);

// ---- Objects made on a device ------------------------------------------------
// Every routine makes its Vulkan objects through these, so that each
// create-info block is written once. Those that call Vulkan stop the program
// when the call fails (try_allocate_set answers the result instead).

// Memory of a type that has `wanted` (device-local preferred, see
// memory_type), bound to the whole of `buffer` or `image`.
[[nodiscard]] VkDeviceMemory allocate_and_bind(const Device& dev, VkBuffer buffer, VkMemoryPropertyFlags wanted);
[[nodiscard]] VkDeviceMemory allocate_and_bind(const Device& dev, VkImage image, VkMemoryPropertyFlags wanted);

// A 2D view of one layer and one mip level.
[[nodiscard]] VkImageView create_view(const Device& dev, VkImage image, VkFormat format, VkImageAspectFlags aspect);

[[nodiscard]] VkCommandPool create_command_pool(const Device& dev, VkCommandPoolCreateFlags flags);
[[nodiscard]] VkCommandBuffer allocate_command_buffer(const Device& dev, VkCommandPool pool);
// Begins recording for one submission.
void begin_one_time(VkCommandBuffer cmd);
[[nodiscard]] VkFence create_fence(const Device& dev, bool signalled);
[[nodiscard]] VkSemaphore create_semaphore(const Device& dev);

// One attachment of a render pass (stencil unused).
[[nodiscard]] VkAttachmentDescription attachment(VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
                                                 VkImageLayout initial, VkImageLayout final_layout);
// A render pass of one subpass.
[[nodiscard]] VkRenderPass create_render_pass(const Device& dev, std::span<const VkAttachmentDescription> attachments,
                                              const VkSubpassDescription& subpass,
                                              std::span<const VkSubpassDependency> dependencies = {});
// A render pass with one colour attachment, left in COLOR_ATTACHMENT_OPTIMAL.
[[nodiscard]] VkRenderPass create_colour_pass(const Device& dev, VkFormat format, VkAttachmentLoadOp load,
                                              VkImageLayout initial);
[[nodiscard]] VkFramebuffer create_framebuffer(const Device& dev, VkRenderPass pass,
                                               std::initializer_list<VkImageView> views, std::uint32_t w,
                                               std::uint32_t h);
// Begins `pass` over the whole of `extent`, inline.
void begin_render_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D extent,
                       std::span<const VkClearValue> clears = {});
// Viewport and scissor over `w` x `h` pixels from the origin.
void set_viewport(VkCommandBuffer cmd, std::uint32_t w, std::uint32_t h);

[[nodiscard]] bool is_srgb(VkFormat format);

// What a sampler needs beyond the defaults (no mipmaps, no comparison).
struct SamplerDesc {
    VkFilter filter = VK_FILTER_NEAREST;  // magnification and minification
    VkSamplerMipmapMode mipmap = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    VkSamplerAddressMode address = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;  // in all three directions
    VkBorderColor border = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    bool compare = false;  // depth comparison with `compare_op`
    VkCompareOp compare_op = VK_COMPARE_OP_NEVER;
    float min_lod = 0.0f;
    float max_lod = 0.0f;
    float max_anisotropy = 0.0f;
};
[[nodiscard]] VkSampler create_sampler(const Device& dev, const SamplerDesc& desc);

[[nodiscard]] VkDescriptorSetLayout create_set_layout(const Device& dev,
                                                      std::initializer_list<VkDescriptorSetLayoutBinding> bindings);
[[nodiscard]] VkPipelineLayout create_pipeline_layout(const Device& dev,
                                                      std::initializer_list<VkDescriptorSetLayout> sets,
                                                      std::initializer_list<VkPushConstantRange> push);
[[nodiscard]] VkDescriptorPool create_descriptor_pool(const Device& dev,
                                                      std::initializer_list<VkDescriptorPoolSize> sizes,
                                                      std::uint32_t sets);
// Answers the call's result, for callers that add a pool when one is full.
[[nodiscard]] VkResult try_allocate_set(const Device& dev, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                                        VkDescriptorSet& set);
[[nodiscard]] VkDescriptorSet allocate_set(const Device& dev, VkDescriptorPool pool, VkDescriptorSetLayout layout);
// Combined image samplers at `binding`, from array element 0.
void write_images(const Device& dev, VkDescriptorSet set, std::uint32_t binding,
                  std::span<const VkDescriptorImageInfo> images);
void write_uniform_buffer(const Device& dev, VkDescriptorSet set, std::uint32_t binding,
                          const VkDescriptorBufferInfo& buffer);

// What a graphics pipeline needs beyond the defaults (triangle lists, fill,
// one colour attachment at most, dynamic viewport and scissor).
struct PipelineDesc {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;  // none: depth only
    // Per-vertex data of binding 0; none: the vertex shader makes its own.
    const VkVertexInputBindingDescription* vertex_binding = nullptr;
    std::span<const VkVertexInputAttributeDescription> vertex_attributes;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_GREATER_OR_EQUAL;
    bool depth_bias = false;
    bool colour = true;
    bool blend = false;      // premultiplied-free alpha blending
    bool spec_flag = false;  // specialisation constant 0 of the fragment shader
    VkRenderPass pass = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};
[[nodiscard]] VkPipeline create_pipeline(const Device& dev, const PipelineDesc& desc);

}  // namespace framework::gpu
