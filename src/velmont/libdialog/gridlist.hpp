// The grid list: its records, its strict JSON reader and the reading of the
// list file with its pictures. Part of the application state (uiinfo).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "framework/gui_texture.hpp"
#include "tessary/error.hpp"

namespace velmont::libdialog::uiinfo {

// One entry of the grid list, its texts exactly as the file gives them.
struct GridSelectParamsData {
    std::string metaverse;
    std::string grid;
    std::string picture_bar;
    std::string home_url;
    std::optional<std::string> join_url;
    std::optional<std::string> login_url;
    std::optional<std::string> comment;

    friend bool operator==(const GridSelectParamsData&, const GridSelectParamsData&) = default;

    // "GridSelectParamsData { metaverse: \"..\", .., comment: None }"
    [[nodiscard]] std::string debug() const;
};

// The top level of the grid list file, used only while reading it.
struct GridSelectParamsDataJson {
    std::vector<GridSelectParamsData> grids;

    // Parses the file's text. The error's message is the reader's message
    // followed by " at line L column C" (line counted from 1; column = the
    // number of bytes of that line that the reader had taken when it stopped,
    // the offending byte or token included).
    static tessary::Result<GridSelectParamsDataJson> from_json(std::string_view text);
};

// The debug text of a GUI texture identifier: "TextureId(0x..)" with the
// identifier's value in lower-case hexadecimal.
std::string texture_id_debug(ImTextureID id);

// One grid as the GUI uses it. Copies share the texture.
struct GridSelectParams {
    GridSelectParamsData data;
    ImTextureID picture_bar = nullptr;

    friend bool operator==(const GridSelectParams&, const GridSelectParams&) = default;

    // "GridSelectParams { data: GridSelectParamsData { .. }, picture_bar: TextureId(0x..) }"
    [[nodiscard]] std::string debug() const;

    // Reads the grid list `filename` (relative to `asset_dir`), decodes each
    // grid's picture and uploads it as a GUI texture. Prints one console line a
    // grid. The first failure ends the reading; there is no partial list.
    static tessary::Result<std::vector<GridSelectParams>> read_grid_select_params(
        const std::filesystem::path& filename, const std::filesystem::path& asset_dir,
        framework::GuiTextures& gui_routine);
};

}  // namespace velmont::libdialog::uiinfo
