/*
 * Brings up Vulkan and wraps the raw calls that the renderer builds its objects with. A device
 * comes either from create_device, which picks an adapter able to present to a window, or from
 * create_offscreen_device, which needs only a graphics queue. Both hand their instance to a
 * Device, which owns the instance, the logical device and a pool for one-off commands. The free
 * functions below fill in Vulkan's create structures and return plain handles that the caller must
 * destroy before the Device goes. Nearly all failures run through check into stop, which ends the
 * program, so callers get no error codes.
 */
#include "framework/gpu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "toolkit/fatal.hpp"

namespace framework::gpu {

// Callers rely on this not returning: memory_type has no return value after its call, and check's
// callers go on to use the handle.
void stop(std::string_view message) { toolkit::fatal_stop(message); }

// Covers the codes worth reading in a message; check prints the number as well, so a code that
// falls to the default can still be looked up.
const char* result_name(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return "VK_SUCCESS";
        case VK_NOT_READY: return "VK_NOT_READY";
        case VK_TIMEOUT: return "VK_TIMEOUT";
        case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
        default: return "an unknown VkResult";
    }
}

// Only VK_SUCCESS passes. Positive status codes such as VK_SUBOPTIMAL_KHR or VK_INCOMPLETE stop
// the program too, so calls that may answer those must be handled without check. A lost device
// during a submit reads "Renderer failure: vkQueueSubmit answered VK_ERROR_DEVICE_LOST (-4)".
void check(VkResult result, std::string_view call) {
    if (result == VK_SUCCESS) return;
    std::string message = "Renderer failure: ";
    message += call;
    message += " answered ";
    message += result_name(result);
    message += " (" + std::to_string(static_cast<int>(result)) + ")";
    stop(message);
}

namespace {

DeviceType device_type_of(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
        default: return DeviceType::Other;
    }
}

// Ranks adapters for create_device, where the highest score wins. The lowest score is 0, above the
// starting score of -1 there, so an adapter of unknown type is still taken when nothing better
// exists.
int preference(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
        default: return 0;
    }
}

// A failed query counts as no support, so the adapter is passed over instead of ending the
// program.
bool has_swapchain(VkPhysicalDevice pd) {
    std::uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(pd, nullptr, &count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> props(count);
    if (vkEnumerateDeviceExtensionProperties(pd, nullptr, &count, props.data()) != VK_SUCCESS) return false;
    return std::any_of(props.begin(), props.end(), [](const VkExtensionProperties& p) {
        return std::strcmp(p.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
    });
}

}  // namespace

namespace {
// Returns the raw result instead of checking it, because the callers differ: create_device stops
// with a message, while create_offscreen_device gives up quietly.
VkResult create_instance(std::span<const char* const> extensions, VkInstance& instance) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "tessary";
    app.pEngineName = "tessary framework";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    // The offscreen path asks for no extensions, and then the pointer is null to match the count
    // of 0.
    ici.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
    return vkCreateInstance(&ici, nullptr, &instance);
}

constexpr std::string_view no_adapter = "No usable Vulkan adapter was found: the renderer needs a Vulkan device";
}  // namespace

// Tells a missing loader from a loader without window support, before SDL is asked for anything.
// It also loads the global Vulkan entry points through volk, which create_instance needs.
void require_vulkan() {
    if (volkInitialize() != VK_SUCCESS) stop(std::string(no_adapter) + " (the Vulkan loader is missing)");
    std::uint32_t count = 0;
    // A failed query is treated as an empty list, so it ends in the same message as a missing
    // surface extension.
    if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) count = 0;
    std::vector<VkExtensionProperties> props(count);
    if (count && vkEnumerateInstanceExtensionProperties(nullptr, &count, props.data()) != VK_SUCCESS) count = 0;
    // The search ends at count and not at the vector's end: the second query may report fewer
    // entries, or have failed and set count to 0.
    const bool surface = std::any_of(props.begin(), props.begin() + count, [](const VkExtensionProperties& p) {
        return std::strcmp(p.extensionName, VK_KHR_SURFACE_EXTENSION_NAME) == 0;
    });
    if (!surface) stop(std::string(no_adapter) + " (no Vulkan driver can draw into windows)");
}

// Builds the instance, the window's surface and the device, in that order, since each step needs
// the one before. The surface is returned beside the Device, which does not destroy it. It belongs
// to the instance, so the caller must destroy it before the last reference to the Device goes.
Created create_device(SDL_Window* window) {
    require_vulkan();

    unsigned ext_count = 0;
    // SDL is asked twice, first for the number of extensions and then for their names. These are
    // what the window system needs to make a surface.
    if (!SDL_Vulkan_GetInstanceExtensions(window, &ext_count, nullptr))
        stop(std::string("Renderer failure: the window system offers no Vulkan surface: ") + SDL_GetError());
    std::vector<const char*> extensions(ext_count);
    if (!SDL_Vulkan_GetInstanceExtensions(window, &ext_count, extensions.data()))
        stop(std::string("Renderer failure: the window system offers no Vulkan surface: ") + SDL_GetError());

    VkInstance instance = VK_NULL_HANDLE;
    VkResult r = create_instance(extensions, instance);
    // Singled out from check so that a machine without a fitting driver gets the adapter message
    // instead of a bare result code.
    if (r == VK_ERROR_INCOMPATIBLE_DRIVER) stop(std::string(no_adapter) + " (no Vulkan driver)");
    check(r, "vkCreateInstance");
    // Loads the instance-level entry points; the surface and adapter calls below go through
    // pointers that are set here.
    volkLoadInstance(instance);

    // The surface has to exist before an adapter is chosen, because whether a queue family can
    // present is asked for one particular surface.
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window, instance, &surface))
        stop(std::string("Renderer failure: cannot create the window's Vulkan surface: ") + SDL_GetError());

    std::uint32_t count = 0;
    check(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices");
    // With no adapters the list is empty, the loop below does not run and the program ends at the
    // no_adapter stop.
    std::vector<VkPhysicalDevice> devices(count);
    check(vkEnumeratePhysicalDevices(instance, &count, devices.data()), "vkEnumeratePhysicalDevices");

    VkPhysicalDevice best = VK_NULL_HANDLE;
    std::uint32_t best_family = 0;
    int best_score = -1;
    // Keeps the best adapter that has the swapchain extension and a single queue family able to
    // both draw and present. With an integrated GPU listed first (3) and a discrete one second
    // (4), the discrete one replaces it. Between equals the first listed stays, as the comparison
    // is strict.
    for (VkPhysicalDevice pd : devices) {
        if (!has_swapchain(pd)) continue;
        std::uint32_t qcount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qcount, nullptr);
        std::vector<VkQueueFamilyProperties> families(qcount);
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qcount, families.data());
        for (std::uint32_t i = 0; i < qcount; ++i) {
            VkBool32 present = VK_FALSE;
            if (vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, surface, &present) != VK_SUCCESS) continue;
            // Drawing and presenting share one queue, so a family that can do just one of them is
            // no use here.
            if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
            VkPhysicalDeviceProperties props;
            vkGetPhysicalDeviceProperties(pd, &props);
            if (preference(props.deviceType) > best_score) {
                best = pd;
                best_family = i;
                best_score = preference(props.deviceType);
            }
            // The first fitting family settles this adapter; its other families would give the
            // same score.
            break;
        }
    }
    if (best == VK_NULL_HANDLE) {
        // No Device has taken over the instance yet, so both handles are released by hand, the
        // surface before the instance that it belongs to.
        vkDestroySurfaceKHR(instance, surface, nullptr);
        vkDestroyInstance(instance, nullptr);
        stop(no_adapter);
    }
    auto device = std::make_shared<Device>(instance, best, best_family);
    return Created{std::move(device), surface};
}

// Makes a device without a window, surface or swapchain. Having no Vulkan is an ordinary answer
// here: it returns null where create_device would stop. It takes the first adapter with a graphics
// queue and does not rank them. A failure while making the logical device itself still stops,
// through the constructor.
std::shared_ptr<Device> create_offscreen_device() {
    if (volkInitialize() != VK_SUCCESS) return nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    if (create_instance({}, instance) != VK_SUCCESS) return nullptr;
    volkLoadInstance(instance);
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count) vkEnumeratePhysicalDevices(instance, &count, devices.data());
    for (VkPhysicalDevice pd : devices) {
        std::uint32_t qcount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qcount, nullptr);
        std::vector<VkQueueFamilyProperties> families(qcount);
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qcount, families.data());
        // The false leaves out the swapchain extension, which this path has not tested for. The
        // new Device takes over the instance, so only the way out without an adapter destroys it.
        for (std::uint32_t i = 0; i < qcount; ++i)
            if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return std::make_shared<Device>(instance, pd, i, false);
    }
    vkDestroyInstance(instance, nullptr);
    return nullptr;
}

// Takes ownership of the instance, which the destructor destroys. One queue of the given family
// serves all work: drawing, uploads and, with a window, presenting.
Device::Device(VkInstance inst, VkPhysicalDevice pd, std::uint32_t family, bool swapchain)
    : instance(inst), physical(pd), queue_family(family) {
    float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    const char* ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = swapchain ? 1 : 0;
    dci.ppEnabledExtensionNames = swapchain ? &ext : nullptr;
    check(vkCreateDevice(pd, &dci, nullptr, &device), "vkCreateDevice");
    // Points volk's global functions straight at this device, skipping the loader's dispatch. The
    // pointers are shared by the whole program, so they fit one live device at a time.
    volkLoadDevice(device);
    vkGetDeviceQueue(device, family, 0, &queue);
    // Kept because memory_type reads this table at every allocation.
    vkGetPhysicalDeviceMemoryProperties(pd, &memory_properties);

    // Needs the device handle and the queue family set above. The transient flag tells the driver
    // that its command buffers are short-lived.
    upload_pool = create_command_pool(*this, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT);

    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(pd, &props);
    adapter.name = props.deviceName;
    adapter.vendor = props.vendorID;
    adapter.device = props.deviceID;
    adapter.device_type = device_type_of(props.deviceType);
    adapter.backend = Backend::Vulkan;
}

// Teardown runs from the inside out: wait for the GPU, then the pool, the device and the instance.
// Whatever others made on this device must already be destroyed by then.
Device::~Device() {
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        vkDestroyCommandPool(device, upload_pool, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Finds the first memory type that the resource accepts (bit i of type_bits) and that has all the
// wanted properties. With type_bits 0b0110 and device-local wanted, type 0 is skipped even if it
// is device-local, and type 1 is returned if it is.
std::uint32_t Device::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted) const {
    for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    // Device-local is a preference; any type the resource accepts will do.
    if (wanted == VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) return memory_type(type_bits, 0);
    stop("Renderer failure: no suitable GPU memory type");
}

// Makes a buffer that the CPU writes directly. It stays mapped for its whole life, and coherent
// memory means that writes need no explicit flush. The size must not be 0, which Vulkan forbids
// for buffers. The caller releases it with destroy.
Buffer Device::create_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage) const {
    Buffer b;
    b.size = size;
    VkBufferCreateInfo bci{};
    bci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bci.size = size;
    bci.usage = usage;
    bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(device, &bci, nullptr, &b.buffer), "vkCreateBuffer");
    b.memory =
        allocate_and_bind(*this, b.buffer, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    check(vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped), "vkMapMemory");
    return b;
}

// Freeing the memory also ends its mapping, so there is no unmap call. The reset clears the
// handles, which lets destroy be called again on the same object without effect. The GPU must have
// finished with the buffer.
void Device::destroy(Buffer& b) const {
    if (b.buffer) vkDestroyBuffer(device, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(device, b.memory, nullptr);
    b = Buffer{};
}

// Makes a 2D image with one mip level, one layer and one sample, together with its own memory and
// a view. Its contents and layout start undefined, so a transition or a render pass must come
// before the first use. Width and height must not be 0.
Image Device::create_image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                           VkImageAspectFlags aspect) const {
    Image img;
    img.format = format;
    img.width = width;
    img.height = height;
    VkImageCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = format;
    ici.extent = {width, height, 1};
    ici.mipLevels = 1;
    ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.tiling = VK_IMAGE_TILING_OPTIMAL;
    ici.usage = usage;
    ici.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    check(vkCreateImage(device, &ici, nullptr, &img.image), "vkCreateImage");
    img.memory = allocate_and_bind(*this, img.image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    img.view = create_view(*this, img.image, format, aspect);
    return img;
}

void Device::destroy(Image& img) const {
    // The view refers to the image and the image to its memory, hence this order. As with buffers,
    // an emptied object may be passed again.
    if (img.view) vkDestroyImageView(device, img.view, nullptr);
    if (img.image) vkDestroyImage(device, img.image, nullptr);
    if (img.memory) vkFreeMemory(device, img.memory, nullptr);
    img = Image{};
}

// Fills a colour image through a temporary host buffer and leaves it ready for sampling in
// fragment shaders. The pixels must be tightly packed rows covering the whole image: 256 by 256 at
// 4 bytes each is 262144 bytes. The image needs transfer-destination usage.
void Device::upload_image(const Image& img, std::span<const std::uint8_t> pixels) const {
    Buffer staging = create_host_buffer(pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    std::memcpy(staging.mapped, pixels.data(), pixels.size());
    run_once([&](VkCommandBuffer cmd) {
        // Starting from the undefined layout drops whatever the image held, which is fine as the
        // copy replaces every pixel.
        transition(cmd, img.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        // The row length and image height stay 0, which Vulkan reads as rows without padding.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {img.width, img.height, 1};
        vkCmdCopyBufferToImage(cmd, staging.buffer, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        transition(cmd, img.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    // The copy reads from the staging buffer, so it may go only once the commands have finished on
    // the GPU.
    destroy(staging);
}

// Pairs with end_once, which submits and frees the command buffer. Both use upload_pool, and
// Vulkan requires that a pool is not used from two threads at once.
VkCommandBuffer Device::begin_once() const {
    VkCommandBuffer cmd = allocate_command_buffer(*this, upload_pool);
    begin_one_time(cmd);
    return cmd;
}

void Device::end_once(VkCommandBuffer cmd) const {
    check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer");
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    check(vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE), "vkQueueSubmit");
    // Blocks the calling thread until the whole queue is empty, including frames submitted
    // earlier. That suits loading but would stall drawing if done every frame. It is also what
    // allows the command buffer to be freed on the next line.
    check(vkQueueWaitIdle(queue), "vkQueueWaitIdle");
    vkFreeCommandBuffers(device, upload_pool, 1, &cmd);
}

VkShaderModule Device::create_shader(std::span<const std::uint32_t> code) const {
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes while the span counts 32-bit words, so 100 words give 400.
    ci.codeSize = code.size_bytes();
    ci.pCode = code.data();
    VkShaderModule m = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device, &ci, nullptr, &m), "vkCreateShaderModule");
    return m;
}

namespace {

// The memory accesses and pipeline stages that go with an image layout, used for one side of a
// barrier.
struct LayoutUse {
    VkAccessFlags access;
    VkPipelineStageFlags stage;
};

// Maps a layout to the work that uses it. With as_source the layout is being left, so the answer
// names what must finish first; otherwise it names what has to wait.
LayoutUse use_of(VkImageLayout layout, bool as_source) {
    switch (layout) {
        case VK_IMAGE_LAYOUT_UNDEFINED:
            // All commands, so that the first use of a swapchain image chains
            // onto the acquire semaphore's wait.
            return {0, as_source ? VK_PIPELINE_STAGE_ALL_COMMANDS_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
        case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
            return {VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
        case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return {VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
            return {VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
            return {VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
        case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
            return {VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT};
        // Presentation is not a memory access that a barrier can name, so the mask is empty.
        case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
            return {0, as_source ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
        // A layout without its own case gets the widest barrier, which costs speed but leaves out
        // no use. Add a case when a new layout becomes common.
        default: return {VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    }
}

}  // namespace

// Records a barrier that changes the layout and orders the work around it. Going from transfer
// destination to shader read, fragment shaders wait for the copy's writes; vertex shaders are not
// covered. The from layout must be the image's real one, or undefined to discard its contents, and
// to must not be undefined. Record it outside a render pass.
void transition(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
    const LayoutUse src = use_of(from, true);
    const LayoutUse dst = use_of(to, false);
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src.access;
    b.dstAccessMask = dst.access;
    b.oldLayout = from;
    b.newLayout = to;
    // The image stays on the same queue family, so no ownership is transferred.
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // Covers the first mip level and the first layer only; further layers of an array image keep
    // their old layout.
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, src.stage, dst.stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// ---- objects made on a device ----------------------------------------------------

namespace {

// Each resource gets an allocation of its own. Vulkan limits how many may exist at once, so this
// suits a moderate number of large resources better than thousands of small ones.
VkDeviceMemory allocate(const Device& dev, const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted) {
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = dev.memory_type(req.memoryTypeBits, wanted);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    check(vkAllocateMemory(dev.device, &mai, nullptr, &memory), "vkAllocateMemory");
    return memory;
}

}  // namespace

// Binds at offset 0, which meets any alignment the buffer asks for. The caller owns the returned
// memory and frees it after the buffer.
VkDeviceMemory allocate_and_bind(const Device& dev, VkBuffer buffer, VkMemoryPropertyFlags wanted) {
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev.device, buffer, &req);
    VkDeviceMemory memory = allocate(dev, req, wanted);
    check(vkBindBufferMemory(dev.device, buffer, memory, 0), "vkBindBufferMemory");
    return memory;
}

// The image twin of the buffer version. Binding must come before a view is made, as create_image
// does.
VkDeviceMemory allocate_and_bind(const Device& dev, VkImage image, VkMemoryPropertyFlags wanted) {
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev.device, image, &req);
    VkDeviceMemory memory = allocate(dev, req, wanted);
    check(vkBindImageMemory(dev.device, image, memory, 0), "vkBindImageMemory");
    return memory;
}

// The view shows mip level 0 of layer 0, and must be destroyed before its image.
VkImageView create_view(const Device& dev, VkImage image, VkFormat format, VkImageAspectFlags aspect) {
    VkImageViewCreateInfo vci{};
    vci.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vci.image = image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = format;
    vci.subresourceRange = {aspect, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    check(vkCreateImageView(dev.device, &vci, nullptr, &view), "vkCreateImageView");
    return view;
}

// Command buffers from this pool can be submitted only to the device's one queue family.
VkCommandPool create_command_pool(const Device& dev, VkCommandPoolCreateFlags flags) {
    VkCommandPoolCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pci.flags = flags;
    pci.queueFamilyIndex = dev.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    check(vkCreateCommandPool(dev.device, &pci, nullptr, &pool), "vkCreateCommandPool");
    return pool;
}

VkCommandBuffer allocate_command_buffer(const Device& dev, VkCommandPool pool) {
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(dev.device, &ai, &cmd), "vkAllocateCommandBuffers");
    return cmd;
}

// The one-time flag promises a single submit; the buffer has to be recorded anew before it is
// submitted again.
void begin_one_time(VkCommandBuffer cmd) {
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(cmd, &bi), "vkBeginCommandBuffer");
}

// Create it signalled when a loop waits on the fence before its first submit; otherwise that first
// wait would never end.
VkFence create_fence(const Device& dev, bool signalled) {
    VkFenceCreateInfo fci{};
    fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fci.flags = signalled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    VkFence fence = VK_NULL_HANDLE;
    check(vkCreateFence(dev.device, &fci, nullptr, &fence), "vkCreateFence");
    return fence;
}

VkSemaphore create_semaphore(const Device& dev) {
    VkSemaphoreCreateInfo sci{};
    sci.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    check(vkCreateSemaphore(dev.device, &sci, nullptr, &semaphore), "vkCreateSemaphore");
    return semaphore;
}

// Describes a single-sample attachment, matching the images and pipelines made here. Stencil
// contents are neither loaded nor kept. An undefined initial layout discards the old contents, so
// it does not go with a load operation that wants to keep them.
VkAttachmentDescription attachment(VkFormat format, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
                                   VkImageLayout initial, VkImageLayout final_layout) {
    VkAttachmentDescription a{};
    a.format = format;
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    a.loadOp = load;
    a.storeOp = store;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.initialLayout = initial;
    a.finalLayout = final_layout;
    return a;
}

// Makes a pass with exactly one subpass. Without dependencies Vulkan adds its implicit ones, which
// do not wait for earlier work on the attachments, so the caller must then order that with
// barriers.
VkRenderPass create_render_pass(const Device& dev, std::span<const VkAttachmentDescription> attachments,
                                const VkSubpassDescription& subpass,
                                std::span<const VkSubpassDependency> dependencies) {
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    ci.pAttachments = attachments.data();
    ci.subpassCount = 1;
    ci.pSubpasses = &subpass;
    ci.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
    ci.pDependencies = dependencies.empty() ? nullptr : dependencies.data();
    VkRenderPass pass = VK_NULL_HANDLE;
    check(vkCreateRenderPass(dev.device, &ci, nullptr, &pass), "vkCreateRenderPass");
    return pass;
}

// One colour target that is stored and left in the colour attachment layout. Callers that track
// layouts must record that one after the pass, as the pass changes it without a call to
// transition.
VkRenderPass create_colour_pass(const Device& dev, VkFormat format, VkAttachmentLoadOp load, VkImageLayout initial) {
    const VkAttachmentDescription colour =
        attachment(format, load, VK_ATTACHMENT_STORE_OP_STORE, initial, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // The 0 is the attachment's index in the pass, which here has just the one.
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    return create_render_pass(dev, {&colour, 1}, sub);
}

// The views must come in the order of the pass's attachments, for example colour and then depth.
// The size may not exceed that of any view. The framebuffer has to be destroyed and remade
// whenever one of its images is.
VkFramebuffer create_framebuffer(const Device& dev, VkRenderPass pass, std::initializer_list<VkImageView> views,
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
    check(vkCreateFramebuffer(dev.device, &ci, nullptr, &fb), "vkCreateFramebuffer");
    return fb;
}

// Clear values are matched to attachments by index, so one for attachment 1 needs an entry for
// attachment 0 before it. An empty span is right only when no attachment is cleared on load.
void begin_render_pass(VkCommandBuffer cmd, VkRenderPass pass, VkFramebuffer framebuffer, VkExtent2D extent,
                       std::span<const VkClearValue> clears) {
    VkRenderPassBeginInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rp.renderPass = pass;
    rp.framebuffer = framebuffer;
    rp.renderArea = {{0, 0}, extent};
    rp.clearValueCount = static_cast<std::uint32_t>(clears.size());
    rp.pClearValues = clears.empty() ? nullptr : clears.data();
    vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
}

// Pipelines made by create_pipeline leave both values dynamic, so this must be recorded in each
// command buffer before its first draw. Depth maps to the full 0 to 1 range.
void set_viewport(VkCommandBuffer cmd, std::uint32_t w, std::uint32_t h) {
    VkViewport vp{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
    VkRect2D sc{{0, 0}, {w, h}};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    vkCmdSetScissor(cmd, 0, 1, &sc);
}

// For these formats the GPU encodes linear colours to sRGB on writing, so a shader must not encode
// them too. Other sRGB formats, such as compressed ones, answer false.
bool is_srgb(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_R8G8B8A8_SRGB ||
           format == VK_FORMAT_A8B8G8R8_SRGB_PACK32;
}

VkSampler create_sampler(const Device& dev, const SamplerDesc& desc) {
    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = desc.filter;
    si.minFilter = desc.filter;
    si.mipmapMode = desc.mipmap;
    // One address mode serves all three axes; the border colour counts only when that mode clamps
    // to the border.
    si.addressModeU = si.addressModeV = si.addressModeW = desc.address;
    si.borderColor = desc.border;
    si.compareEnable = desc.compare ? VK_TRUE : VK_FALSE;
    si.compareOp = desc.compare_op;
    si.minLod = desc.min_lod;
    si.maxLod = desc.max_lod;
    si.maxAnisotropy = desc.max_anisotropy;
    VkSampler sampler = VK_NULL_HANDLE;
    check(vkCreateSampler(dev.device, &si, nullptr, &sampler), "vkCreateSampler");
    return sampler;
}

// The list is read during the call only, so a temporary one will do.
VkDescriptorSetLayout create_set_layout(const Device& dev,
                                        std::initializer_list<VkDescriptorSetLayoutBinding> bindings) {
    VkDescriptorSetLayoutCreateInfo sl{};
    sl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    sl.bindingCount = static_cast<std::uint32_t>(bindings.size());
    sl.pBindings = bindings.begin();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    check(vkCreateDescriptorSetLayout(dev.device, &sl, nullptr, &layout), "vkCreateDescriptorSetLayout");
    return layout;
}

// The position of a layout in sets is the set number that shaders use. Either list may be empty
// and is then passed as null.
VkPipelineLayout create_pipeline_layout(const Device& dev, std::initializer_list<VkDescriptorSetLayout> sets,
                                        std::initializer_list<VkPushConstantRange> push) {
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pl.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    pl.pSetLayouts = sets.size() ? sets.begin() : nullptr;
    pl.pushConstantRangeCount = static_cast<std::uint32_t>(push.size());
    pl.pPushConstantRanges = push.size() ? push.begin() : nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    check(vkCreatePipelineLayout(dev.device, &pl, nullptr, &layout), "vkCreatePipelineLayout");
    return layout;
}

// Two limits apply: the number of sets and the number of descriptors of each type. No flag for
// freeing single sets is given, so sets live until the pool is reset or destroyed.
VkDescriptorPool create_descriptor_pool(const Device& dev, std::initializer_list<VkDescriptorPoolSize> sizes,
                                        std::uint32_t sets) {
    VkDescriptorPoolCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    ci.maxSets = sets;
    ci.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    ci.pPoolSizes = sizes.begin();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(dev.device, &ci, nullptr, &pool), "vkCreateDescriptorPool");
    return pool;
}

// Hands the result back so that the caller can react to a full pool, for example by making another
// one. Use allocate_set where running out is a mistake in sizing the pool, since that stops the
// program.
VkResult try_allocate_set(const Device& dev, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                          VkDescriptorSet& set) {
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    return vkAllocateDescriptorSets(dev.device, &ai, &set);
}

VkDescriptorSet allocate_set(const Device& dev, VkDescriptorPool pool, VkDescriptorSetLayout layout) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(try_allocate_set(dev, pool, layout, set), "vkAllocateDescriptorSets");
    return set;
}

// Writes the images to consecutive array elements from 0, so three images fill elements 0 to 2 of
// the binding. The span must not be empty, and the set must not be in use by commands the GPU has
// still to finish.
void write_images(const Device& dev, VkDescriptorSet set, std::uint32_t binding,
                  std::span<const VkDescriptorImageInfo> images) {
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = static_cast<std::uint32_t>(images.size());
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = images.data();
    vkUpdateDescriptorSets(dev.device, 1, &w, 0, nullptr);
}

// Writes element 0 of the binding. The set stores a reference to the buffer and not its contents,
// so the buffer must outlive the set's use.
void write_uniform_buffer(const Device& dev, VkDescriptorSet set, std::uint32_t binding,
                          const VkDescriptorBufferInfo& buffer) {
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    w.pBufferInfo = &buffer;
    vkUpdateDescriptorSets(dev.device, 1, &w, 0, nullptr);
}

// Builds a graphics pipeline from the few settings that vary between users and fixes the rest:
// triangle lists, filled polygons, one sample, and at most one colour target. The structures below
// point at one another and at locals, so they must all stay alive until the create call at the
// end.
VkPipeline create_pipeline(const Device& dev, const PipelineDesc& d) {
    VkBool32 flag = d.spec_flag ? VK_TRUE : VK_FALSE;
    // Specialization constant 0, read from offset 0 of flag. Both stages receive it, and a shader
    // that does not declare the constant ignores it.
    VkSpecializationMapEntry entry{0, 0, sizeof(VkBool32)};
    VkSpecializationInfo spec{1, &entry, sizeof(VkBool32), &flag};

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = d.vertex;
    stages[0].pName = "main";
    stages[0].pSpecializationInfo = &spec;
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.fragment;
    stages[1].pName = "main";
    stages[1].pSpecializationInfo = &spec;

    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // Without a binding the vertex input stays empty, and the vertex shader has to produce its
    // positions itself, for example from the vertex index.
    if (d.vertex_binding) {
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = d.vertex_binding;
        vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(d.vertex_attributes.size());
        vi.pVertexAttributeDescriptions = d.vertex_attributes.data();
    }
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are fixed here; the values come from set_viewport while recording.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = d.cull;
    rs.frontFace = d.front_face;
    rs.lineWidth = 1.0f;
    rs.depthBiasEnable = d.depth_bias ? VK_TRUE : VK_FALSE;
    // The two factors have an effect only when the bias is enabled. The slope part grows with the
    // steepness of the surface towards the viewer.
    rs.depthBiasConstantFactor = 1.25f;
    rs.depthBiasSlopeFactor = 1.75f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.depthTestEnable = d.depth_test ? VK_TRUE : VK_FALSE;
    ds.depthWriteEnable = d.depth_write ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = d.depth_compare;
    VkPipelineColorBlendAttachmentState att{};
    // The mask applies without blending too; left at 0, nothing would reach the colour target.
    att.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // Ordinary blending for colours not yet multiplied by their alpha. At a source alpha of 0.25
    // the result is a quarter source and three quarters target. Alpha itself uses the factor ONE,
    // so over an opaque target it gives 0.25 + 0.75 = 1 and the target stays opaque.
    if (d.blend) {
        att.blendEnable = VK_TRUE;
        att.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        att.colorBlendOp = VK_BLEND_OP_ADD;
        att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        att.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // Must equal the number of colour attachments in the subpass, which is 0 for a depth-only
    // pass.
    cb.attachmentCount = d.colour ? 1 : 0;
    cb.pAttachments = &att;
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;

    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // Without a fragment shader only the first stage is read, so the null module in stages[1] does
    // no harm. This is the form for passes that write depth alone.
    ci.stageCount = d.fragment ? 2 : 1;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = d.layout;
    // The subpass index stays 0, matching the single subpass of create_render_pass. The pipeline
    // works only with this pass or one compatible with it.
    ci.renderPass = d.pass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(vkCreateGraphicsPipelines(dev.device, VK_NULL_HANDLE, 1, &ci, nullptr, &pipeline),
          "vkCreateGraphicsPipelines");
    return pipeline;
}

}  // namespace framework::gpu
