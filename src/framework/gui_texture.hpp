// What the library asks of the GUI render routine: textures from pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include <imgui.h>

namespace framework {

// Writes `rows` rows of a texture, starting at row `first`, into `out`
// (rows * width * 4 bytes, rows top to bottom).
using TextureRowWriter = std::function<void(std::uint32_t first, std::uint32_t rows, std::span<std::uint8_t> out)>;

class GuiTextures {
public:
    virtual ~GuiTextures() = default;
    // Uploads sRGB-encoded RGBA8 pixels (rows top to bottom) and answers the
    // ImGui texture id to draw them with. Reports no failure.
    virtual ImTextureID create_gui_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                           std::uint32_t height) = 0;

    // As above with the pixels written on demand, a band of rows at a time,
    // so that a large picture need not exist whole beside its upload.
    virtual ImTextureID create_gui_texture_from_rows(std::uint32_t width, std::uint32_t height,
                                                     const TextureRowWriter& write) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        if (!pixels.empty()) write(0, height, pixels);
        return create_gui_texture(pixels, width, height);
    }

    // The largest width and height a texture may have.
    [[nodiscard]] virtual std::uint32_t max_texture_dimension() const {
        return std::numeric_limits<std::uint32_t>::max();
    }
};

}  // namespace framework
