// Renderer logic that needs no GPU: the mesh builder's checks and the
// instruction queue with handle lifetimes.
#include <gtest/gtest.h>

#include "framework/renderer.hpp"
#include "framework/renderer_impl.hpp"

namespace {

using framework::Handedness;
using framework::MeshBuilder;
using framework::MeshValidationError;

// The corners run counter-clockwise seen from +Z, so the right-handed normal is exactly (0, 0, 1).
std::vector<glm::vec3> triangle() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

TEST(MeshBuilder, RefusesBadData) {
    struct Case {
        const char* name;
        std::vector<glm::vec3> positions;
        std::optional<std::vector<std::uint32_t>> indices;
        const char* debug_text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each row breaks a single rule, so the expected text has one possible cause. Index 3 is the
    // first value out of range for three vertices. Without an index list the vertex count itself
    // must be a multiple of three, which four is not.
    const std::vector<Case> cases = {
        {"no vertices", {}, std::nullopt, "NoVertices"},
        {"index past the end", triangle(), std::vector<std::uint32_t>{0, 1, 3},
         "IndexOutOfBounds { index_index: 2, index: 3, vertex_count: 3 }"},
        {"incomplete triangle", triangle(), std::vector<std::uint32_t>{0, 1},
         "IndexCountNotMultipleOfThree { count: 2 }"},
        {"no indices given, four vertices",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         std::nullopt,
         "IndexCountNotMultipleOfThree { count: 4 }"},
        {"infinite position", {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}}, std::nullopt, "NonFinitePosition { vertex: 1 }"},
    };
    for (const auto& c : cases) {
        MeshBuilder builder(c.positions, Handedness::Left);
        if (c.indices) builder.with_indices(*c.indices);
        auto mesh = builder.build();
        ASSERT_FALSE(mesh.has_value()) << c.name;
        EXPECT_EQ(mesh.error().debug_text(), c.debug_text) << c.name;
    }
}

TEST(MeshBuilder, WithoutIndicesEveryThreeVerticesMakeATriangle) {
    auto mesh = MeshBuilder(triangle(), Handedness::Right).build();
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    for (const auto& n : mesh->normals) EXPECT_EQ(n, glm::vec3(0, 0, 1));
}

TEST(MeshBuilder, SharedVerticesGetAreaWeightedSmoothNormals) {
    // Two triangles meeting at an edge at a right angle; the shared
    // vertices' normals bisect them, the others keep their face's normal.
    std::vector<glm::vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The first face has normal (0, 0, 1), the second (1, 0, 0) x (0, 0, 1) = (0, -1, 0). Both
    // have area one half, so vertices 0 and 1 get the normalised sum (0, -h, h), with neither face
    // pulling harder.
    auto mesh = MeshBuilder(p, Handedness::Right).with_indices({0, 1, 2, 0, 1, 3}).build();
    ASSERT_TRUE(mesh.has_value());
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(glm::length(mesh->normals[0] - glm::vec3(0, -h, h)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(mesh->normals[1] - glm::vec3(0, -h, h)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(mesh->normals[2] - glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(mesh->normals[3] - glm::vec3(0, -1, 0)), 0.0f, 1e-6f);
}

TEST(Renderer, RefusesAMeshWithMismatchedAttributes) {
    // The null argument is enough here because these tests stay with validation and the
    // instruction queue and draw nothing.
    framework::Renderer renderer(nullptr, Handedness::Left, 1.0f);
    auto mesh = MeshBuilder(triangle(), Handedness::Left).build();
    ASSERT_TRUE(mesh.has_value());
    // The mesh was valid when built and is damaged afterwards, so this shows that add_mesh()
    // checks the attributes again and does not rely on the builder.
    mesh->normals.pop_back();
    auto handle = renderer.add_mesh(*mesh);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error().debug_text(), "ValidationError(AttributeCountMismatch { count: 2, vertex_count: 3 })");
}

TEST(Renderer, InstructionsApplyAtEvaluationAndDroppedHandlesLeave) {
    framework::Renderer renderer(nullptr, Handedness::Left, 1.0f);
    // A reference to the live scene, so the checks below see each evaluation without fetching it
    // again.
    auto& scene = renderer.impl();
    // The name is not used again, but its lifetime matters: dropping the handle would take the
    // material out of the scene.
    auto kept = renderer.add_material(framework::PbrMaterial{});
    auto light = renderer.add_directional_light(framework::DirectionalLight{});
    { auto dropped_before_evaluation = renderer.add_material(framework::PbrMaterial{}); }
    EXPECT_TRUE(scene.materials.empty()) << "nothing applies before the swap";

    renderer.swap_instruction_buffers();
    const auto first = renderer.evaluate_instructions();
    // Two materials were added, but the handle of one was gone before evaluation, so a single one
    // remains.
    EXPECT_EQ(scene.materials.size(), 1u);
    EXPECT_EQ(scene.lights.size(), 1u);

    // Nothing queued, nothing dropped: the scene is unchanged.
    renderer.swap_instruction_buffers();
    EXPECT_EQ(renderer.evaluate_instructions().scene_version, first.scene_version);

    // Assigning an empty handle releases the old one. The light leaves at the next swap and
    // evaluation, not at this line.
    light = framework::DirectionalLightHandle{};
    renderer.swap_instruction_buffers();
    const auto after_drop = renderer.evaluate_instructions();
    EXPECT_TRUE(scene.lights.empty());
    EXPECT_NE(after_drop.scene_version, first.scene_version);
    EXPECT_EQ(scene.materials.size(), 1u);
}

TEST(Renderer, AspectRatioChangesAreQueuedAndInvalidOnesIgnored) {
    framework::Renderer renderer(nullptr, Handedness::Left, 2.0f);
    auto& scene = renderer.impl();
    renderer.set_aspect_ratio(0.5f);
    // The new ratio is still waiting in the queue, so the scene keeps the value from the
    // constructor.
    EXPECT_FLOAT_EQ(scene.aspect, 2.0f);
    // Zero would divide by zero in the projection. It is ignored and does not replace the 0.5
    // queued before it.
    renderer.set_aspect_ratio(0.0f);
    renderer.swap_instruction_buffers();
    // Taken after the swap, so the version change checked below comes from the evaluation itself.
    const auto before = scene.scene_version;
    (void)renderer.evaluate_instructions();
    EXPECT_FLOAT_EQ(scene.aspect, 0.5f);
    EXPECT_NE(scene.scene_version, before);
    // The projection follows: x is scaled by 1 / aspect relative to y.
    const glm::mat4 p = scene.projection();
    // p[1][1] is negative in this projection, hence the minus sign. With aspect 0.5 the ratio is 1
    // / 0.5 = 2.
    EXPECT_NEAR(p[0][0] / -p[1][1], 2.0f, 1e-6f);
}

}  // namespace
