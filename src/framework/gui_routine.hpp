// Draws Dear ImGui's paint jobs over the frame, and keeps the GUI's textures.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <imgui.h>

#include "framework/graph.hpp"
#include "framework/gui_texture.hpp"
#include "toolkit/panels.hpp"

namespace framework {

// The pixel format of the window's drawing surface.
enum class SurfaceFormat { Bgra8UnormSrgb, Rgba8UnormSrgb, Bgra8Unorm, Rgba8Unorm };

// One frame's GUI: the tessellated paint jobs (ImGui::GetDrawData() after
// ImGui::Render()) and the font atlas of the context that made them, which
// is uploaded when it has not been yet or was rebuilt (null in frames that
// have nothing to upload).
//
// `backdrop`: the central panel's fill of that frame (toolkit::frame_backdrop()),
// when there is one. The routine announces it to the graph, so that a kept
// scene image can hold it, and then skips drawing it.
struct GuiRenderInput {
    ImDrawData* draw_data = nullptr;
    ImFontAtlas* font_atlas = nullptr;
    toolkit::Backdrop backdrop;
};

class GuiRenderRoutine final : public GuiTextures {
public:
    // Draws 1 sample per pixel.
    GuiRenderRoutine(const std::shared_ptr<Renderer>& renderer, SurfaceFormat format, Resolution resolution,
                     float scale_factor);
    ~GuiRenderRoutine() override;
    GuiRenderRoutine(const GuiRenderRoutine&) = delete;
    GuiRenderRoutine& operator=(const GuiRenderRoutine&) = delete;

    // The texture id is the descriptor set the GUI draws it with; textures
    // live as long as the routine.
    ImTextureID create_gui_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                   std::uint32_t height) override;
    ImTextureID create_gui_texture_from_rows(std::uint32_t width, std::uint32_t height,
                                             const TextureRowWriter& write) override;
    [[nodiscard]] std::uint32_t max_texture_dimension() const override;

    // The window's new physical size and scale factor.
    void resize(std::uint32_t width, std::uint32_t height, float scale_factor);

    // Draws `input` over what the graph has drawn into `output` so far (or
    // over black when nothing has). `input` must outlive the graph's run.
    void add_to_graph(RenderGraph& graph, const GuiRenderInput& input, RenderTargetHandle output);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace framework
