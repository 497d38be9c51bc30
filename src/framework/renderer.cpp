/*
 * Builds and checks mesh data, and keeps a scene that other threads change by message. The add and
 * set calls put an instruction into a queue under a mutex; the add calls return a shared handle at
 * once. Frame drawing calls swap_instruction_buffers() and then evaluate_instructions(), which
 * applies the taken batch without the lock, drops entries whose handles are gone and links objects
 * to their meshes and materials. The tables hold weak references, so a resource lives as long as
 * its outside handles and the objects that use it. The returned scene version shows whether an
 * earlier drawing still holds.
 */
#include "framework/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/renderer_impl.hpp"
#include "toolkit/visit.hpp"

namespace framework {

// ---- errors -------------------------------------------------------------------

std::string MeshValidationError::debug_text() const {
    auto n = [](std::size_t v) { return std::to_string(v); };
    // `value` changes meaning with the kind: seven indices give "IndexCountNotMultipleOfThree {
    // count: 7 }", while for an index out of bounds it is the index itself and `at` is its place
    // in the list.
    switch (kind) {
        case Kind::NoVertices: return "NoVertices";
        case Kind::IndexCountNotMultipleOfThree: return "IndexCountNotMultipleOfThree { count: " + n(value) + " }";
        case Kind::IndexOutOfBounds:
            return "IndexOutOfBounds { index_index: " + n(at) + ", index: " + n(value) +
                   ", vertex_count: " + n(vertex_count) + " }";
        case Kind::AttributeCountMismatch:
            return "AttributeCountMismatch { count: " + n(value) + ", vertex_count: " + n(vertex_count) + " }";
        case Kind::NonFinitePosition: return "NonFinitePosition { vertex: " + n(at) + " }";
    }
    // Reached only when `kind` holds a number outside the enum, since each enumerator returns
    // above.
    return "NoVertices";
}

std::string MeshCreationError::debug_text() const {
    switch (kind) {
        case Kind::Validation: return "ValidationError(" + validation.debug_text() + ")";
        case Kind::TooManyVertices:
            return "TooManyVertices { count: " + std::to_string(count) + ", limit: " + std::to_string(limit) + " }";
        case Kind::TooManyIndices:
            return "TooManyIndices { count: " + std::to_string(count) + ", limit: " + std::to_string(limit) + " }";
    }
    return "ValidationError(NoVertices)";
}

// ---- mesh builder -------------------------------------------------------------

MeshBuilder::MeshBuilder(std::vector<glm::vec3> positions, Handedness handedness)
    : positions_(std::move(positions)), handedness_(handedness) {}

// The flag is set even for an empty list, so build() reports an index error for it instead of
// numbering the vertices itself.
MeshBuilder& MeshBuilder::with_indices(std::vector<std::uint32_t> indices) {
    indices_ = std::move(indices);
    has_indices_ = true;
    return *this;
}

// Stops at the first failure. Normals and tangents must already match the vertex count, which is
// why build() fills them with zeros before calling this.
std::expected<void, MeshValidationError> MeshBuilder::validate(const Mesh& mesh) {
    using K = MeshValidationError::Kind;
    const std::size_t n = mesh.positions.size();
    if (n == 0) return std::unexpected(MeshValidationError{K::NoVertices, 0, 0, 0});
    // One NaN or infinite coordinate would spread through the face sums into the normals of
    // neighbouring vertices.
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec3& p = mesh.positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return std::unexpected(MeshValidationError{K::NonFinitePosition, i, 0, n});
    }
    if (mesh.normals.size() != n)
        return std::unexpected(MeshValidationError{K::AttributeCountMismatch, 0, mesh.normals.size(), n});
    if (mesh.tangents.size() != n)
        return std::unexpected(MeshValidationError{K::AttributeCountMismatch, 0, mesh.tangents.size(), n});
    if (mesh.indices.empty() || mesh.indices.size() % 3 != 0)
        return std::unexpected(MeshValidationError{K::IndexCountNotMultipleOfThree, 0, mesh.indices.size(), n});
    // Once this loop has passed, an index can be used on the vertex arrays without another check,
    // as build() does for its normals.
    for (std::size_t i = 0; i < mesh.indices.size(); ++i)
        if (mesh.indices[i] >= n)
            return std::unexpected(MeshValidationError{K::IndexOutOfBounds, i, mesh.indices[i], n});
    return {};
}

// Moves the data out of the builder, so one builder makes one mesh. Vertices shared through
// indices get a smoothed normal; without indices a vertex belongs to a single triangle and the
// faces stay flat.
std::expected<Mesh, MeshValidationError> MeshBuilder::build() {
    Mesh mesh;
    mesh.handedness = handedness_;
    mesh.positions = std::move(positions_);
    const std::size_t n = mesh.positions.size();
    if (has_indices_) {
        mesh.indices = std::move(indices_);
    } else {
        // Refused before the loop below casts to 32 bits, where larger vertex numbers would wrap
        // round.
        if (n > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(
                MeshValidationError{MeshValidationError::Kind::IndexCountNotMultipleOfThree, 0, n, n});
        mesh.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i) mesh.indices[i] = static_cast<std::uint32_t>(i);
    }
    // Check indices before using them to compute normals.
    mesh.normals.assign(n, glm::vec3(0.0f));
    mesh.tangents.assign(n, glm::vec4(0.0f));
    if (auto ok = validate(mesh); !ok) return std::unexpected(ok.error());

    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t ia = mesh.indices[t], ib = mesh.indices[t + 1], ic = mesh.indices[t + 2];
        const glm::vec3 face =
            glm::cross(mesh.positions[ib] - mesh.positions[ia], mesh.positions[ic] - mesh.positions[ia]);
        // Unnormalised: larger triangles weigh more.
        mesh.normals[ia] += face;
        mesh.normals[ib] += face;
        mesh.normals[ic] += face;
    }
    for (std::size_t i = 0; i < n; ++i) {
        glm::vec3 nrm = mesh.normals[i];
        const float len = glm::length(nrm);
        // A length of zero means no triangle uses the vertex, or its faces have no area or cancel
        // out. Dividing would give NaN, so such a vertex points up.
        nrm = len > 0.0f ? nrm / len : glm::vec3(0.0f, 1.0f, 0.0f);
        mesh.normals[i] = nrm;
        // Without texture coordinates any direction in the surface will do;
        // take the one closest to +x (or +z when the normal is along x).
        const glm::vec3 axis = std::abs(nrm.x) < 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f);
        // Removes the part of the axis along the normal. The 0.9 limit keeps the rest well above
        // zero length: with nrm.x = 0.89 about 0.46 of the x axis remains, so normalize has
        // something to work on.
        const glm::vec3 tangent = glm::normalize(axis - nrm * glm::dot(nrm, axis));
        mesh.tangents[i] = glm::vec4(tangent, handedness_ == Handedness::Left ? -1.0f : 1.0f);
    }
    return mesh;
}

// ---- renderer -----------------------------------------------------------------

namespace {

// 16,777,216 vertices and, below, 67,108,864 indices; a mesh of exactly that size is still
// accepted.
constexpr std::size_t vertex_limit = 1u << 24;
constexpr std::size_t index_limit = 1u << 26;

// Ids come from an atomic counter that starts at 1, so callers need no lock here, and 0 stays the
// id of an empty handle.
template <class H>
H make_handle(std::atomic<std::uint64_t>& next) {
    return H(std::make_shared<const typename H::Data>(typename H::Data{next.fetch_add(1)}));
}

}  // namespace

Renderer::Renderer(std::shared_ptr<gpu::Device> device, Handedness handedness, float aspect_ratio)
    : impl_(std::make_unique<Impl>()) {
    impl_->device = std::move(device);
    impl_->handedness = handedness;
    impl_->aspect = aspect_ratio > 0.0f ? aspect_ratio : 1.0f;
}

// Submitted frames may still read the vertex and index buffers, so the GPU has to be idle before
// they go.
Renderer::~Renderer() {
    if (impl_->device) {
        vkDeviceWaitIdle(impl_->device->device);
        for (auto& m : impl_->meshes) impl_->destroy_mesh(m);
    }
}

const std::shared_ptr<gpu::Device>& Renderer::device() const { return impl_->device; }
const AdapterInfo& Renderer::adapter_info() const { return impl_->device->adapter; }
Handedness Renderer::handedness() const { return impl_->handedness; }

// The checks run before the lock is taken, so a large mesh does not hold up other threads. The
// instruction keeps a weak reference; the caller's handle is what keeps the mesh alive.
std::expected<MeshHandle, MeshCreationError> Renderer::add_mesh(Mesh mesh) {
    if (auto ok = MeshBuilder::validate(mesh); !ok)
        return std::unexpected(MeshCreationError{MeshCreationError::Kind::Validation, ok.error(), 0, 0});
    if (mesh.positions.size() > vertex_limit)
        return std::unexpected(
            MeshCreationError{MeshCreationError::Kind::TooManyVertices, {}, mesh.positions.size(), vertex_limit});
    if (mesh.indices.size() > index_limit)
        return std::unexpected(
            MeshCreationError{MeshCreationError::Kind::TooManyIndices, {}, mesh.indices.size(), index_limit});
    auto handle = make_handle<MeshHandle>(impl_->next_id);
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queued.emplace_back(Impl::AddMesh{handle.data(), std::move(mesh)});
    return handle;
}

MaterialHandle Renderer::add_material(PbrMaterial material) {
    auto handle = make_handle<MaterialHandle>(impl_->next_id);
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queued.emplace_back(Impl::AddMaterial{handle.data(), material});
    return handle;
}

// The queued object carries its own mesh and material handles, so the caller may drop both right
// after this call.
ObjectHandle Renderer::add_object(Object object) {
    auto handle = make_handle<ObjectHandle>(impl_->next_id);
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queued.emplace_back(Impl::AddObject{handle.data(), std::move(object)});
    return handle;
}

void Renderer::set_camera(Camera camera) {
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queued.emplace_back(Impl::SetCamera{camera});
}

DirectionalLightHandle Renderer::add_directional_light(DirectionalLight light) {
    auto handle = make_handle<DirectionalLightHandle>(impl_->next_id);
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queued.emplace_back(Impl::AddLight{handle.data(), light});
    return handle;
}

void Renderer::set_aspect_ratio(float aspect_ratio) {
    std::lock_guard lock(impl_->queue_mutex);
    impl_->queued.emplace_back(Impl::SetAspect{aspect_ratio});
}

// Expects `taken` to be empty, as evaluate_instructions() leaves it. A second swap before that
// would put unapplied instructions back into the queue.
void Renderer::swap_instruction_buffers() {
    std::lock_guard lock(impl_->queue_mutex);
    // Both vectors keep their storage, so a steady frame allocates nothing.
    impl_->taken.swap(impl_->queued);
}

// Works on `taken` and the tables without a lock, so it must run on the thread that swaps and
// draws. A batch raises the version even if its instructions had no effect.
EvaluationOutput Renderer::evaluate_instructions() {
    const bool changed_by_instructions = !impl_->taken.empty();
    for (auto& instruction : impl_->taken) impl_->apply(instruction);
    impl_->taken.clear();
    // Counted after the additions, so a difference below can come only from prune().
    const std::size_t before =
        impl_->objects.size() + impl_->meshes.size() + impl_->materials.size() + impl_->lights.size();
    impl_->prune();
    const std::size_t after =
        impl_->objects.size() + impl_->meshes.size() + impl_->materials.size() + impl_->lights.size();
    if (changed_by_instructions || before != after) {
        impl_->relink();
        ++impl_->scene_version;
    }
    return EvaluationOutput{impl_->scene_version};
}

void Renderer::Impl::apply(Instruction& instruction) {
    const toolkit::Overloaded cases{
        [this](AddMesh& ins) {
            // The caller dropped the handle before the frame began, so the upload is skipped.
            if (ins.handle.expired()) return;
            MeshEntry entry;
            entry.handle = ins.handle;
            std::vector<GpuVertex> vertices(ins.mesh.positions.size());
            for (std::size_t i = 0; i < vertices.size(); ++i)
                vertices[i] = GpuVertex{ins.mesh.positions[i], ins.mesh.normals[i], ins.mesh.tangents[i]};
            // Turning a triangle round swaps its last two corners: (0, 1, 2) becomes (0, 2, 1).
            std::vector<std::uint32_t> indices = ins.mesh.indices;
            // The pipelines cull for the renderer's convention; a mesh made
            // for the other one is drawn with its triangles turned round.
            if (ins.mesh.handedness != handedness)
                for (std::size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);
            entry.vertices =
                device->create_host_buffer(vertices.size() * sizeof(GpuVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
            std::memcpy(entry.vertices.mapped, vertices.data(), vertices.size() * sizeof(GpuVertex));
            entry.indices =
                device->create_host_buffer(indices.size() * sizeof(std::uint32_t), VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
            std::memcpy(entry.indices.mapped, indices.data(), indices.size() * sizeof(std::uint32_t));
            entry.index_count = static_cast<std::uint32_t>(indices.size());
            meshes.push_back(std::move(entry));
        },
        [this](AddMaterial& ins) {
            if (!ins.handle.expired()) materials.push_back(MaterialEntry{ins.handle, ins.material});
        },
        [this](AddObject& ins) {
            if (!ins.handle.expired())
                objects.push_back(ObjectEntry{ins.handle, std::move(ins.object), nullptr, nullptr});
        },
        [this](SetCamera& ins) { camera = ins.camera; },
        [this](AddLight& ins) {
            if (!ins.handle.expired()) lights.push_back(LightEntry{ins.handle, ins.light});
        },
        [this](SetAspect& ins) {
            // A bad value, such as 0 from a minimised window, leaves the last good ratio in place.
            if (ins.aspect > 0.0f && std::isfinite(ins.aspect)) aspect = ins.aspect;
        },
    };
    std::visit(cases, instruction);
}

void Renderer::Impl::prune() {
    // Objects first: they hold the last handles of their meshes and materials.
    std::erase_if(objects, [](const ObjectEntry& e) { return e.handle.expired(); });
    std::erase_if(lights, [](const LightEntry& e) { return e.handle.expired(); });
    std::erase_if(materials, [](const MaterialEntry& e) { return e.handle.expired(); });
    // The erase below recognises a destroyed entry by its null vertex buffer, so the buffers must
    // be destroyed first.
    for (auto& m : meshes)
        if (m.handle.expired()) destroy_mesh(m);
    std::erase_if(meshes, [](const MeshEntry& e) { return e.vertices.buffer == VK_NULL_HANDLE; });
}

// Objects point straight into the mesh and material vectors, which move their elements when they
// grow or shrink. Both links are therefore looked up again after each change; one without a match
// stays null and the object is not drawn.
void Renderer::Impl::relink() {
    for (auto& o : objects) {
        o.mesh = nullptr;
        o.material = nullptr;
        for (const auto& m : meshes)
            if (m.handle.lock() == o.object.mesh.data()) o.mesh = &m;
        for (const auto& m : materials)
            if (m.handle.lock() == o.object.material.data()) o.material = &m;
    }
}

void Renderer::Impl::destroy_mesh(MeshEntry& entry) {
    device->destroy(entry.vertices);
    device->destroy(entry.indices);
}

// With a 60 degree field of view f is 1 / tan(30°), about 1.73; at an aspect of 2 the x scale is
// half that.
glm::mat4 Renderer::Impl::projection() const {
    const float f = 1.0f / std::tan(glm::radians(camera.projection.vfov_degrees) * 0.5f);
    const float near = camera.projection.near;
    glm::mat4 p(0.0f);
    p[0][0] = f / aspect;
    p[1][1] = -f;  // Vulkan's clip space has y down
    // Left-handed views look along +z, right-handed along -z.
    const float forward = handedness == Handedness::Left ? 1.0f : -1.0f;
    // Clip z is the constant `near` and w is the distance ahead, so depth is near / distance. With
    // near = 0.1, a point at 0.1 gets 1, at 10 gets 0.01, and depth tends to 0 at infinity.
    p[2][2] = 0.0f;
    p[3][2] = near;
    p[2][3] = forward;
    return p;
}

}  // namespace framework
