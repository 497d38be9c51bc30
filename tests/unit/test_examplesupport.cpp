/*
 * Checks the example cube and its camera matrix against fixed values and against geometry. The
 * cube tests first pin the layout, four vertices and six indices per face, and then use it:
 * dividing a vertex index by 4 or a triangle number by 2 gives the face, which picks the expected
 * normal. The camera tests compare the matrix entry by entry and then send known points through
 * it.
 */
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "velmont/examplesupport.hpp"

namespace {

using velmont::examplesupport::camera_view;
using velmont::examplesupport::create_cube_mesh;

// Outward normals of the faces in table order: +Z, -Z, +X, -X, +Y, -Y.
constexpr std::array<glm::vec3, 6> face_normals = {
    glm::vec3(0, 0, 1),  glm::vec3(0, 0, -1), glm::vec3(1, 0, 0),
    glm::vec3(-1, 0, 0), glm::vec3(0, 1, 0),  glm::vec3(0, -1, 0),
};

TEST(CubeMesh, HasTheTwentyFourPositionsAndThirtySixIndices) {
    const framework::Mesh mesh = create_cube_mesh();
    ASSERT_EQ(mesh.positions.size(), 24u);
    ASSERT_EQ(mesh.indices.size(), 36u);
    EXPECT_EQ(mesh.handedness, framework::Handedness::Left);
    // Spot checks against the table: the first vertex of each face.
    EXPECT_EQ(mesh.positions[0], glm::vec3(-1, -1, 1));
    EXPECT_EQ(mesh.positions[4], glm::vec3(-1, 1, -1));
    EXPECT_EQ(mesh.positions[8], glm::vec3(1, -1, -1));
    EXPECT_EQ(mesh.positions[12], glm::vec3(-1, -1, 1));
    EXPECT_EQ(mesh.positions[16], glm::vec3(1, 1, -1));
    EXPECT_EQ(mesh.positions[20], glm::vec3(1, -1, 1));
    EXPECT_EQ(mesh.positions[23], glm::vec3(1, -1, -1));
    for (std::uint32_t f = 0; f < 6; ++f) {
        // Two triangles share the diagonal of each face. For face 1 this gives 4, 5, 6 and 6, 7,
        // 4.
        const std::array<std::uint32_t, 6> expected = {4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 2, 4 * f + 3, 4 * f};
        for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(mesh.indices[6 * f + k], expected[k]) << "face " << f;
    }
}

TEST(CubeMesh, EachFaceUsesItsOwnFourCoplanarVertices) {
    const framework::Mesh mesh = create_cube_mesh();
    for (std::uint32_t i : mesh.indices) EXPECT_LT(i, 24u);
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t k = 0; k < 6; ++k) {
            const std::uint32_t i = mesh.indices[6 * f + k];
            // Integer division names the owning face: index 7 gives 1. Faces must not share
            // vertices, or their normals would be blended at the corners.
            EXPECT_EQ(i / 4, f) << "index " << i << " in face " << f;
            // On the face's plane: the component along the normal is 1.
            EXPECT_FLOAT_EQ(glm::dot(mesh.positions[i], face_normals[f]), 1.0f);
        }
    }
}

TEST(CubeMesh, EveryTriangleFacesOutward) {
    const framework::Mesh mesh = create_cube_mesh();
    for (std::size_t t = 0; t < 12; ++t) {
        const glm::vec3 a = mesh.positions[mesh.indices[3 * t]];
        const glm::vec3 b = mesh.positions[mesh.indices[3 * t + 1]];
        const glm::vec3 c = mesh.positions[mesh.indices[3 * t + 2]];
        // The cross product points outward when the corners run counter-clockwise seen from
        // outside in right-handed terms. Swapping two indices would flip its sign.
        EXPECT_GT(glm::dot(glm::cross(b - a, c - a), face_normals[t / 2]), 0.0f) << "triangle " << t;
    }
}

TEST(CubeMesh, BuilderNormalsAreTheFaceNormals) {
    const framework::Mesh mesh = create_cube_mesh();
    ASSERT_EQ(mesh.normals.size(), 24u);
    ASSERT_EQ(mesh.tangents.size(), 24u);
    for (std::size_t v = 0; v < 24; ++v) {
        EXPECT_NEAR(glm::length(mesh.normals[v] - face_normals[v / 4]), 0.0f, 1e-6f) << "vertex " << v;
        EXPECT_NEAR(glm::dot(glm::vec3(mesh.tangents[v]), mesh.normals[v]), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::length(glm::vec3(mesh.tangents[v])), 1.0f, 1e-6f);
    }
}

TEST(CameraView, ColumnsMatchTheFixedView) {
    const glm::mat4 v = camera_view();
    const float s = 0.7071068f;
    const std::array<glm::vec4, 4> columns = {
        glm::vec4(s, -0.5f, -0.5f, 0.0f),
        glm::vec4(0.0f, s, -s, 0.0f),
        glm::vec4(s, 0.5f, 0.5f, 0.0f),
        glm::vec4(0.0f, -0.3033009f, 10.3033009f, 1.0f),
    };
    // glm stores columns first, so v[c][r] is column c, row r, matching the table above.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(v[c][r], columns[c][r], 2e-6f) << "column " << c + 1 << " row " << r;
}

TEST(CameraView, MapsTheEyeToTheOriginAndTheCubeInFront) {
    const glm::mat4 v = camera_view();
    // Worked for x: 0.7071 * 5 + 0 * 7.5 + 0.7071 * -5 = 0. For y: -2.5 + 5.3033 - 2.5 - 0.3033 =
    // 0.
    const glm::vec4 eye = v * glm::vec4(5.0f, 7.5f, -5.0f, 1.0f);
    EXPECT_NEAR(glm::length(glm::vec3(eye)), 0.0f, 1e-5f);
    const glm::vec4 centre = v * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, -0.3033009f, 1e-6f);
    // Floats near 10 lie about 1e-6 apart, so this needs a wider tolerance than the two checks
    // above.
    EXPECT_NEAR(centre.z, 10.3033009f, 1e-5f);
    // Left-handed: in front of the camera means positive z.
    EXPECT_GT(centre.z, 0.0f);
}

}  // namespace
