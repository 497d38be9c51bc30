// The base render graph: shadow maps, forward PBR into an HDR target and
// tonemapping into the output, with the finished scene kept while nothing
// changes.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "framework/graph.hpp"
#include "framework/pbr_routine.hpp"
#include "framework/tonemap_routine.hpp"

namespace framework {

// The routines the framework makes at start-up.
struct DefaultRoutines {
    std::shared_ptr<Locked<PbrRoutine>> pbr;
    std::shared_ptr<Locked<TonemappingRoutine>> tonemapping;
};

// The routines one frame uses (held locked by the caller for the frame).
struct BaseRenderGraphRoutines {
    PbrRoutine* pbr = nullptr;
    TonemappingRoutine* tonemapping = nullptr;
};

struct BaseRenderGraphSettings {
    glm::vec4 ambient_color{0.0f};
    glm::vec4 clear_color{0.0f, 0.0f, 0.0f, 1.0f};  // linear HDR value behind the scene

    friend bool operator==(const BaseRenderGraphSettings&, const BaseRenderGraphSettings&) = default;
};

// Shadow pass, forward pass into an HDR target, tonemapping into the output.
// The scene is static between changes, so the finished scene image is kept
// and only copied into later frames until the scene, the output size or the
// settings change.
class BaseRenderGraph {
public:
    explicit BaseRenderGraph(std::shared_ptr<gpu::Device> device);
    ~BaseRenderGraph();
    BaseRenderGraph(const BaseRenderGraph&) = delete;
    BaseRenderGraph& operator=(const BaseRenderGraph&) = delete;

    // `evaluation`, `routines` and `settings` must stay valid until the
    // graph has executed. Draws 1 sample per pixel.
    void add_to_graph(RenderGraph& graph, const EvaluationOutput& evaluation, const BaseRenderGraphRoutines& routines,
                      RenderTargetHandle output, Resolution resolution, const BaseRenderGraphSettings& settings);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace framework
