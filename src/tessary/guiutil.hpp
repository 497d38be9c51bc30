// GUI utilities: textures from images, default text styles, the executable's
// name and the log file's place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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
};

// Decodes an embedded PNG/JPEG icon (format from its signature) and uploads it
// with the label "Canned icon". Bytes that do not decode to 8-bit RGBA stop the program.
ImTextureID load_canned_icon(std::span<const std::uint8_t> image_bytes, framework::GuiTextures& gui_routine,
                             const std::shared_ptr<framework::Renderer>& renderer);

// Uploads a decoded picture with the label "Built-in image"; pictures that are
// not 8-bit RGBA are converted to it first.
ImTextureID load_image(DecodedImage image, framework::GuiTextures& gui_routine,
                       const std::shared_ptr<framework::Renderer>& renderer);

// Converts any layout of DecodedImage to 8-bit RGBA.
DecodedImage to_rgba8(DecodedImage image);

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
