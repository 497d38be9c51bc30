// The demonstration scene: one blended cube, a fixed camera and a
// shadow-casting directional light.
#pragma once

#include <glm/glm.hpp>

#include "framework/renderer.hpp"
#include "tessary/error.hpp"

namespace velmont::examplesupport {

// A cube of edge 2 centred at the origin: 24 vertices (four per face, faces
// +Z, -Z, +X, -X, +Y, -Y) and 36 indices, for left-handed coordinates.
framework::Mesh create_cube_mesh();

// World to camera: the eye at (5, 7.5, -5), rotated by Rx(-pi/4) * Ry(pi/4).
glm::mat4 camera_view();

struct SceneHandles {
    framework::ObjectHandle object;
    framework::MaterialHandle material;
    framework::DirectionalLightHandle light;
};

// Adds the mesh, material, object, camera and light, in that order. Fails
// with the debug text of the renderer's refusal of the mesh.
tessary::Result<SceneHandles> create_scene(framework::Renderer& renderer);

}  // namespace velmont::examplesupport
