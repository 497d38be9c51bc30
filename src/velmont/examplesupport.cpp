/*
 * Fills a renderer with a small scene: one cube with a blended material, a camera and a
 * directional light. create_scene drives it, taking the geometry from create_cube_mesh and the
 * view matrix from camera_view, then returns the object, material and light handles. A mesh the
 * renderer refuses comes back as an error, whereas one the builder refuses stops the program.
 */
#include "velmont/examplesupport.hpp"

#include <numbers>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "toolkit/fatal.hpp"

namespace velmont::examplesupport {

// Corners are repeated for each face, 24 vertices instead of 8, so that no two faces share one and
// each can have its own flat normal.
framework::Mesh create_cube_mesh() {
    std::vector<glm::vec3> positions = {
        // +Z
        {-1, -1, 1},
        {1, -1, 1},
        {1, 1, 1},
        {-1, 1, 1},
        // -Z
        {-1, 1, -1},
        {1, 1, -1},
        {1, -1, -1},
        {-1, -1, -1},
        // +X
        {1, -1, -1},
        {1, 1, -1},
        {1, 1, 1},
        {1, -1, 1},
        // -X
        {-1, -1, 1},
        {-1, 1, 1},
        {-1, 1, -1},
        {-1, -1, -1},
        // +Y
        {1, 1, -1},
        {-1, 1, -1},
        {-1, 1, 1},
        {1, 1, 1},
        // -Y
        {1, -1, 1},
        {-1, -1, 1},
        {-1, -1, -1},
        {1, -1, -1},
    };
    std::vector<std::uint32_t> indices;
    indices.reserve(36);
    // Two triangles per face: f = 1 gives 4, 5, 6 and 6, 7, 4. The winding follows the order of
    // the corners above, so reordering a face's corners can turn it inside out.
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(4 * f + k);

    auto mesh = framework::MeshBuilder(std::move(positions), framework::Handedness::Left)
                    .with_indices(std::move(indices))
                    .build();
    if (!mesh) {
        // Fixed data that the builder refuses is a fault of this program.
        toolkit::fatal_stop("Internal fault: the cube mesh was refused: " + mesh.error().debug_text(),
                            toolkit::StopReason::Fault);
    }
    return std::move(*mesh);
}

// World to view: subtract the eye position (5, 7.5, -5), turn about Y, then tilt about X. The
// world origin lands near (0, -0.3, 10.3), so positive z lies ahead, matching the mesh's
// left-handedness.
glm::mat4 camera_view() {
    const float quarter = std::numbers::pi_v<float> / 4.0f;
    const glm::mat4 rx = glm::rotate(glm::mat4(1.0f), -quarter, glm::vec3(1, 0, 0));
    const glm::mat4 ry = glm::rotate(glm::mat4(1.0f), quarter, glm::vec3(0, 1, 0));
    return rx * ry * glm::translate(glm::mat4(1.0f), -glm::vec3(5.0f, 7.5f, -5.0f));
}

tessary::Result<SceneHandles> create_scene(framework::Renderer& renderer) {
    auto mesh = renderer.add_mesh(create_cube_mesh());
    if (!mesh) return tessary::fail(mesh.error().debug_text());

    framework::PbrMaterial material;
    material.albedo = glm::vec4(0.0f, 0.5f, 0.5f, 1.0f);
    material.transparency = framework::Transparency::Blend;
    framework::MaterialHandle material_handle = renderer.add_material(material);

    framework::ObjectHandle object = renderer.add_object(framework::Object{*mesh, material_handle, glm::mat4(1.0f)});

    framework::Camera camera;
    camera.projection = framework::CameraProjection{60.0f, 0.1f};
    camera.view = camera_view();
    renderer.set_camera(camera);

    framework::DirectionalLight light;
    light.color = glm::vec3(1.0f, 1.0f, 1.0f);
    light.intensity = 10.0f;
    light.direction = glm::vec3(-1.0f, -4.0f, 2.0f);
    light.distance = 400.0f;
    light.resolution = 2048;
    framework::DirectionalLightHandle light_handle = renderer.add_directional_light(light);

    return SceneHandles{std::move(object), std::move(material_handle), std::move(light_handle)};
}

}  // namespace velmont::examplesupport
