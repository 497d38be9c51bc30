// The renderer: scene resources behind shared handles, changed through
// queued instructions that frame drawing applies once per frame.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "framework/adapter_info.hpp"

namespace framework {

namespace gpu {
class Device;
}

// Which way the world's coordinates turn. Left-handed: x right, y up, and a
// camera looks along +z.
enum class Handedness { Left, Right };

// ---- meshes -----------------------------------------------------------------

// Vertex data as the renderer takes it. Normals and tangents are filled in by
// MeshBuilder; tangent w is the bitangent's sign.
struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec4> tangents;
    std::vector<std::uint32_t> indices;
    Handedness handedness = Handedness::Left;
};

// Why vertex data cannot make a mesh.
struct MeshValidationError {
    enum class Kind {
        NoVertices,
        IndexCountNotMultipleOfThree,
        IndexOutOfBounds,
        AttributeCountMismatch,
        NonFinitePosition
    };
    Kind kind = Kind::NoVertices;
    std::size_t at = 0;     // the offending index's or vertex's position
    std::size_t value = 0;  // index value, or the count that does not fit
    std::size_t vertex_count = 0;

    // E.g. "IndexOutOfBounds { index_index: 3, index: 40, vertex_count: 24 }".
    [[nodiscard]] std::string debug_text() const;
};

// Why the renderer refuses a mesh.
struct MeshCreationError {
    enum class Kind { Validation, TooManyVertices, TooManyIndices };
    Kind kind = Kind::Validation;
    MeshValidationError validation{};  // for Kind::Validation
    std::size_t count = 0;             // for the two size limits
    std::size_t limit = 0;

    // E.g. "ValidationError(NoVertices)" or "TooManyVertices { count: .., limit: .. }".
    [[nodiscard]] std::string debug_text() const;
};

// Builds a mesh from positions (and optionally indices; without them every
// three vertices make a triangle), computing smooth area-weighted normals and
// tangents. The outward side of a triangle (a, b, c) is (b - a) x (c - a).
class MeshBuilder {
public:
    MeshBuilder(std::vector<glm::vec3> positions, Handedness handedness);
    MeshBuilder& with_indices(std::vector<std::uint32_t> indices);
    [[nodiscard]] std::expected<Mesh, MeshValidationError> build();

    // The checks build() makes, for data assembled by hand.
    [[nodiscard]] static std::expected<void, MeshValidationError> validate(const Mesh& mesh);

private:
    std::vector<glm::vec3> positions_;
    std::vector<std::uint32_t> indices_;
    bool has_indices_ = false;
    Handedness handedness_;
};

// ---- materials, objects, camera, lights -----------------------------------

enum class Transparency {
    Opaque,  // alpha ignored
    Cutout,  // fragments with alpha below `cutout` are dropped
    Blend,   // alpha blending over what is behind
};

// Metallic-roughness material with constant factors.
struct PbrMaterial {
    glm::vec4 albedo{1.0f, 1.0f, 1.0f, 1.0f};  // linear RGB, alpha
    float metallic = 0.0f;
    float roughness = 1.0f;
    float reflectance = 0.5f;  // dielectric specular amount (0.5 = 4 % at normal incidence)
    glm::vec3 emissive{0.0f};
    Transparency transparency = Transparency::Opaque;
    float cutout = 0.5f;
};

struct CameraProjection {
    float vfov_degrees = 60.0f;  // vertical field of view
    float near = 0.1f;           // the far plane is at infinity
};

struct Camera {
    CameraProjection projection{};
    glm::mat4 view{1.0f};  // world to camera
};

struct DirectionalLight {
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    glm::vec3 direction{0.0f, -1.0f, 0.0f};  // the way the light travels
    float distance = 100.0f;                 // size of the shadowed region around the camera
    std::uint16_t resolution = 2048;         // shadow map side in texels
};

// A shared handle; the resource stays in the scene while any copy lives.
template <class Tag>
class ResourceHandle {
public:
    struct Data {
        std::uint64_t id;
    };
    ResourceHandle() = default;
    explicit ResourceHandle(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    [[nodiscard]] std::uint64_t id() const { return data_ ? data_->id : 0; }
    [[nodiscard]] const std::shared_ptr<const Data>& data() const { return data_; }
    explicit operator bool() const { return static_cast<bool>(data_); }

private:
    std::shared_ptr<const Data> data_;
};

using MeshHandle = ResourceHandle<struct MeshTag>;
using MaterialHandle = ResourceHandle<struct MaterialTag>;
using ObjectHandle = ResourceHandle<struct ObjectTag>;
using DirectionalLightHandle = ResourceHandle<struct DirectionalLightTag>;

// A drawn thing: a static mesh with a material, placed by a transform.
struct Object {
    MeshHandle mesh;
    MaterialHandle material;
    glm::mat4 transform{1.0f};
};

// What evaluating the queued instructions answers for one frame; the scene
// version changes whenever anything visible changed.
struct EvaluationOutput {
    std::uint64_t scene_version = 0;
};

class Renderer {
public:
    Renderer(std::shared_ptr<gpu::Device> device, Handedness handedness, float aspect_ratio);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Queued until the next evaluate_instructions(). Safe from any thread.
    [[nodiscard]] std::expected<MeshHandle, MeshCreationError> add_mesh(Mesh mesh);
    [[nodiscard]] MaterialHandle add_material(PbrMaterial material);
    [[nodiscard]] ObjectHandle add_object(Object object);
    void set_camera(Camera camera);
    [[nodiscard]] DirectionalLightHandle add_directional_light(DirectionalLight light);
    void set_aspect_ratio(float aspect_ratio);

    // Frame drawing: take the instructions queued so far, then apply them
    // (uploading meshes, dropping resources whose handles are all gone).
    void swap_instruction_buffers();
    [[nodiscard]] EvaluationOutput evaluate_instructions();

    [[nodiscard]] const AdapterInfo& adapter_info() const;
    [[nodiscard]] Handedness handedness() const;

    struct Impl;
    [[nodiscard]] Impl& impl() { return *impl_; }
    [[nodiscard]] const std::shared_ptr<gpu::Device>& device() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace framework
