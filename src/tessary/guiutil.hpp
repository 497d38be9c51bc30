// GUI utilities: textures from images, default text styles, the executable's
// name and the log file's place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "framework/gui_texture.hpp"
#include "tessary/error.hpp"
#include "toolkit/context.hpp"

namespace tessary::guiutil {

// A decoded picture: rows top to bottom, `channels` samples a pixel of
// `bits_per_sample` bits each (8 or 16; 16-bit samples in native byte order).
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 4;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bits_per_sample = 8;
    std::vector<std::uint8_t> pixels;
    // A decoder's own buffer in place of `pixels` (not copied); released
    // with the image.
    std::shared_ptr<const std::uint8_t> decoder_pixels;
    std::size_t decoder_size = 0;

    // The samples, from whichever buffer holds them.
    [[nodiscard]] std::span<const std::uint8_t> samples() const {
        if (decoder_pixels) return {decoder_pixels.get(), decoder_size};
        return pixels;
    }
};

// The size at which a picture fits a device whose textures are at most
// `limit` pixels wide and high: unchanged when it fits, else scaled down
// with its aspect kept (no side below 1).
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// Decodes an embedded PNG/JPEG icon (format from its signature) and uploads it.
// Bytes that do not decode to 8-bit RGBA stop the program.
ImTextureID load_canned_icon(std::span<const std::uint8_t> image_bytes, framework::GuiTextures& gui_routine);

// Uploads a decoded picture; pictures that are not 8-bit RGBA are converted to
// it while they are uploaded, and pictures beyond the routine's largest texture
// are scaled down to fit it. May throw std::bad_alloc.
ImTextureID load_image(DecodedImage image, framework::GuiTextures& gui_routine);

// Installs the five text styles (heading 20, body 16, monospace 18, button 18,
// small 14; all in a proportional font) in the context.
void set_default_styles(const toolkit::Context& context);

// The running executable's lower-case stem.
std::string get_executable_name();
// The lower-case stem of an executable's path (the rule get_executable_name uses).
std::string executable_name_from_path(const std::filesystem::path& path);

// <local data dir of quenlor/<exe>>/log.txt; creates the directory.
Result<std::filesystem::path> get_log_file_name();
// As above for a given executable name and project-directory answer (tests).
Result<std::filesystem::path> log_file_name_in(const std::optional<std::filesystem::path>& data_local_dir);

}  // namespace tessary::guiutil
