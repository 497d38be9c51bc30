// The grid records of the application state module (uiinfo). They live in their
// own header because the login request embeds a grid while the application's
// events embed the login request; uiinfo.hpp includes this header.
#pragma once

#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "framework/gui_texture.hpp"
#include "tessary/guiutil.hpp"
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

// --- Grid pictures ------------------------------------------------------------

enum class PictureFormat { Png, Jpeg };

// The format that a picture path's extension names (letter case aside), or
// the decode failure's cause when it names none that is decoded here.
std::expected<PictureFormat, std::string> picture_format_from_extension(const std::filesystem::path& path);

// The bytes of a picture, read in order and never past its end.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // Up to buffer.size() bytes; 0 at the end. An error is the cause to report.
    virtual std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) = 0;
    virtual std::expected<void, std::string> skip(std::uint64_t count) = 0;
    // Back to the first byte.
    virtual std::expected<void, std::string> rewind() = 0;
    [[nodiscard]] virtual bool at_end() const = 0;
};

// Decoded pixels may take at most this many bytes.
inline constexpr std::uint64_t kMaxDecodedPictureBytes = 512ULL * 1024 * 1024;

// Decodes a picture in `format` only: checks its signature, reads the header
// for the size and refuses pictures beyond kMaxDecodedPictureBytes
// ("Insufficient memory") before the rest is read. The error is the decode
// failure's cause. May throw std::bad_alloc.
std::expected<tessary::guiutil::DecodedImage, std::string> decode_picture(PictureSource& source,
                                                                         PictureFormat format);

}  // namespace velmont::libdialog::uiinfo
