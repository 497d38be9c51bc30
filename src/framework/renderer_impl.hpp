// The renderer's scene tables and instruction queues (internal to the
// framework: frame drawing and the routines read them).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "framework/gpu.hpp"
#include "framework/renderer.hpp"

namespace framework {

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

}  // namespace framework
