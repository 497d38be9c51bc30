// Framework-internal state shared between the window loop, the renderer and
// the routines.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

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
    bool written = false;  // something drew into it this frame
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

// Interleaved vertex as the shaders read it.
struct GpuVertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec4 tangent;
};

struct Renderer::Impl {
    template <class H>
    using Weak = std::weak_ptr<const typename H::Data>;

    struct MeshEntry {
        Weak<MeshHandle> handle;
        gpu::Buffer vertices;
        gpu::Buffer indices;
        std::uint32_t index_count = 0;
    };
    struct MaterialEntry {
        Weak<MaterialHandle> handle;
        PbrMaterial material;
    };
    struct ObjectEntry {
        Weak<ObjectHandle> handle;
        Object object;
        const MeshEntry* mesh = nullptr;  // refreshed after every change of the tables
        const MaterialEntry* material = nullptr;
    };
    struct LightEntry {
        Weak<DirectionalLightHandle> handle;
        DirectionalLight light;
    };

    struct AddMesh {
        Weak<MeshHandle> handle;
        Mesh mesh;
    };
    struct AddMaterial {
        Weak<MaterialHandle> handle;
        PbrMaterial material;
    };
    struct AddObject {
        Weak<ObjectHandle> handle;
        Object object;
    };
    struct SetCamera {
        Camera camera;
    };
    struct AddLight {
        Weak<DirectionalLightHandle> handle;
        DirectionalLight light;
    };
    struct SetAspect {
        float aspect;
    };
    using Instruction = std::variant<AddMesh, AddMaterial, AddObject, SetCamera, AddLight, SetAspect>;

    std::shared_ptr<gpu::Device> device;
    Handedness handedness = Handedness::Left;

    std::mutex queue_mutex;
    std::vector<Instruction> queued;
    std::vector<Instruction> taken;
    std::atomic<std::uint64_t> next_id{1};

    std::vector<MeshEntry> meshes;
    std::vector<MaterialEntry> materials;
    std::vector<ObjectEntry> objects;
    std::vector<LightEntry> lights;
    Camera camera;
    float aspect = 1.0f;
    std::uint64_t scene_version = 1;

    // The command buffer of the frame being drawn (set by the window loop).
    VkCommandBuffer frame_cmd = VK_NULL_HANDLE;

    void apply(Instruction& instruction);
    void prune();
    void relink();
    void destroy_mesh(MeshEntry& entry);

    // Projection for the current aspect ratio (Vulkan clip space, infinite far
    // plane, reversed depth: near maps to 1).
    [[nodiscard]] glm::mat4 projection() const;
};

// Depth format for shadow maps and the forward pass.
VkFormat depth_format(const gpu::Device& device);

inline constexpr VkFormat hdr_format = VK_FORMAT_R16G16B16A16_SFLOAT;
inline constexpr std::size_t max_lights = 4;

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
};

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
};

// A render pass with one colour attachment, left in COLOR_ATTACHMENT_OPTIMAL.
VkRenderPass create_colour_pass(const gpu::Device& device, VkFormat format, VkAttachmentLoadOp load,
                                VkImageLayout initial);

bool is_srgb(VkFormat format);

// What a graphics pipeline needs beyond the defaults (triangle lists, fill,
// one colour attachment at most, dynamic viewport and scissor).
struct PipelineDesc {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;  // none: depth only
    const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool depth_test = false;
    bool depth_write = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_GREATER_OR_EQUAL;
    bool depth_bias = false;
    bool colour = true;
    bool blend = false;  // premultiplied-free alpha blending
    bool spec_flag = false;  // specialisation constant 0 of the fragment shader
    VkRenderPass pass = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};
VkPipeline create_pipeline(const gpu::Device& device, const PipelineDesc& desc);

}  // namespace framework
