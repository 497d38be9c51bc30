// What the library asks of the GUI render routine: textures from pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <imgui.h>

namespace framework {

class Renderer;

enum class TextureFormat { Rgba8UnormSrgb };

class GuiTextures {
public:
    virtual ~GuiTextures() = default;
    // Uploads pixels (rows top to bottom, 4 bytes a pixel for RGBA8) and answers
    // the ImGui texture id to draw them with. Reports no failure.
    virtual ImTextureID create_gui_texture(const std::shared_ptr<Renderer>& renderer, TextureFormat format,
                                           std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height, std::string_view label) = 0;
};

}  // namespace framework
