// Checks of the shipped asset files: the translation file, the grid list, the
// grids' pictures and the embedded icons. These are data checks only; the
// real readers have their own tests.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Private copy for pixel checks only: every function stays local to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// SOURCE_DIR is a macro this file does not define, so the build has to pass it as a string.
// Starting from it makes the tests read the source tree's assets whatever the working directory
// is.
const fs::path asset_dir = fs::path(SOURCE_DIR) / "assets";

// Every message key that the program looks up.
constexpr std::array<std::string_view, 44> known_keys = {
    "window.messages",
    "menu.ok",
    "menu.unimplemented",
    "window.grid_select",
    "title.open_replay",
    "menu.username",
    "menu.password",
    "menu.remember",
    "menu.destination_region",
    "menu.last_location",
    "menu.home",
    "menu.region",
    "menu.login",
    "Performance statistics",
    "dialog.statistics.frame_time",
    "dialog.statistics.frame_time_worst",
    "menu.help.about",
    "message.version",
    "message.os_version",
    "message.system_memory",
    "message.cpu_count",
    "message.gpu_name",
    "message.graphics_system",
    "window.internet_error",
    "message.web_error",
    "menu.avatar",
    "menu.avatar.preferences",
    "menu.avatar.quit",
    "menu.comm",
    "menu.world",
    "menu.content",
    "menu.help",
    "menu.developer",
    "menu.developer.log_level",
    "menu.developer.statistics",
    "menu.developer.save_replay",
    "menu.log_level.off",
    "menu.log_level.error",
    "menu.log_level.warn",
    "menu.log_level.info",
    "menu.log_level.debug",
    "menu.log_level.trace",
    "message.unsupported_character",
    "message.waiting_for_store",
};

// Binary mode keeps the bytes as they are, which the PNG checks need. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value, so a file that does not open
// gives an empty string, and callers must cope with that.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses JSON and lists every member name that occurs twice in one object:
// nlohmann keeps the last silently, while the program's readers reject
// (grid list) or replace (translations) them, so the files must have none.
json parse_checking_duplicates(const std::string& text, std::vector<std::string>& duplicates) {
    // A stack with one set of names per object still open. A key is checked against the innermost
    // set only, so "en" may appear under every message key, but not twice under one of them.
    std::vector<std::set<std::string>> open_objects;
    json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end: open_objects.pop_back(); break;
            case json::parse_event_t::key:
                // At a key event `parsed` holds the member's name. insert() reports false when the
                // name is already in the set, so a name that occurs three times in one object is
                // listed twice.
                if (!open_objects.back().insert(parsed.get<std::string>()).second)
                    duplicates.push_back(parsed.get<std::string>());
                break;
            default: break;
        }
        // Returning false would make the parser drop the value, so duplicates are only noted here
        // and the whole document is still built.
        return true;
    };
    return json::parse(text, callback);
}

// After a parse failure the result stays null, as the EXPECT records the failure but does not
// leave the function. Callers therefore assert the expected JSON type before they look inside.
json load_json(const fs::path& path) {
    const std::string text = read_file(path);
    // The readers take no byte-order mark (nlohmann would skip one).
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << path;
    std::vector<std::string> duplicates;
    json value;
    EXPECT_NO_THROW(value = parse_checking_duplicates(text, duplicates)) << path;
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(duplicates.empty()) << path << ": duplicate member " << duplicates.front();
    return value;
}

// The defaults are values that fail the tests' checks, so a header that could not be read needs no
// error flag of its own.
struct PngHeader {
    bool signature_ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 04 00 gives 1024. The
// cast matters where char is signed, since a byte such as 0x89 would otherwise be sign-extended
// and overwrite the higher bits. The caller must make sure that at + 4 bytes exist.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

PngHeader read_png_header(const fs::path& path) {
    const std::string bytes = read_file(path);
    PngHeader header;
    // 33 bytes are the 8-byte signature and the complete IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 of checksum. Every fixed offset read below lies within them.
    if (bytes.size() < 33) return header;
    // PNG requires IHDR to be the first chunk with 13 bytes of data. Checking this is what gives
    // the offsets 16 to 25 below their meaning; the chunk's checksum is not compared.
    header.signature_ok =
        bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && be32(bytes, 8) == 13 && bytes.compare(12, 4, "IHDR") == 0;
    header.width = be32(bytes, 16);
    header.height = be32(bytes, 20);
    header.bit_depth = static_cast<unsigned char>(bytes[24]);
    header.colour_type = static_cast<unsigned char>(bytes[25]);
    return header;
}

// Decoded 8-bit RGBA pixels of a PNG file.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> px;
    // Pixels lie row by row, four bytes each, with alpha last. At width 64 the pixel (48, 32) has
    // its alpha at (32 * 64 + 48) * 4 + 3 = 8387. Nothing checks the range, so x and y must lie
    // inside the image.
    unsigned char alpha(int x, int y) const {
        return px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 +
                  3];
    }
};

Rgba decode(const fs::path& path) {
    Rgba image;
    int channels = 0;
    // The final 4 asks stb for RGBA whatever the file holds, which the indexing in alpha() relies
    // on. `channels` receives the file's own count and is not used.
    unsigned char* data = stbi_load(path.string().c_str(), &image.width, &image.height, &channels, 4);
    EXPECT_NE(data, nullptr) << path << ": " << stbi_failure_reason();
    if (data == nullptr) return image;
    // The pixels are copied so that stb's buffer can be released here and the result owns its
    // memory. The sizes are widened before they are multiplied.
    image.px.assign(data, data + static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    stbi_image_free(data);
    return image;
}

TEST(Assets, TranslationFileHasEveryKeyInEnglishRussianAndChinese) {
    const json file = load_json(asset_dir / "locales" / "menus.json");
    ASSERT_TRUE(file.is_object());
    const std::set<std::string> languages = {"en", "ru", "cn"};

    for (const std::string_view key : known_keys) {
        SCOPED_TRACE(std::string(key));
        const auto entry = file.find(std::string(key));
        ASSERT_NE(entry, file.end()) << "missing key";
        ASSERT_TRUE(entry->is_object());
        std::set<std::string> found;
        for (const auto& [language, text] : entry->items()) {
            found.insert(language);
            // An ASSERT, because get<std::string>() on a value of another type would throw.
            ASSERT_TRUE(text.is_string()) << language;
            EXPECT_FALSE(text.get<std::string>().empty()) << language;
        }
        // Comparing whole sets catches a missing language as well as an extra or misspelt one.
        EXPECT_EQ(found, languages);
    }
    // A key that nothing looks up is most likely a misspelt one.
    const std::set<std::string_view> known(known_keys.begin(), known_keys.end());
    for (const auto& [key, translations] : file.items()) EXPECT_TRUE(known.contains(key)) << "unused key " << key;
    // With both directions checked above, a difference in size points to a name listed twice in
    // known_keys: 44 entries with one repeated would meet 43 members.
    EXPECT_EQ(file.size(), known_keys.size());
}

TEST(Assets, TranslationsNameTheEnglishKeyByItself) {
    const json file = load_json(asset_dir / "locales" / "menus.json");
    EXPECT_EQ(file.at("Performance statistics").at("en"), "Performance statistics");
    EXPECT_EQ(file.at("menu.ok").at("en"), "OK");
}

TEST(Assets, GridListOffersBothRoadsAndValidPictures) {
    const json file = load_json(asset_dir / "grids.json");
    ASSERT_TRUE(file.is_object());
    ASSERT_TRUE(file.contains("grids"));
    const json& grids = file.at("grids");
    ASSERT_TRUE(grids.is_array());
    ASSERT_GE(grids.size(), 2U);

    const std::array<const char*, 4> required = {"metaverse", "grid", "picture_bar", "home_url"};
    const std::array<const char*, 3> optional = {"join_url", "login_url", "comment"};
    int with_login = 0;
    int without_login = 0;
    for (const json& grid : grids) {
        ASSERT_TRUE(grid.is_object());
        SCOPED_TRACE(grid.dump());
        for (const char* field : required) {
            ASSERT_TRUE(grid.contains(field)) << field;
            ASSERT_TRUE(grid.at(field).is_string()) << field;
            EXPECT_FALSE(grid.at(field).get<std::string>().empty()) << field;
        }
        for (const char* field : optional) {
            if (grid.contains(field)) {
                EXPECT_TRUE(grid.at(field).is_string() || grid.at(field).is_null()) << field;
            }
        }
        // A login_url that is null counts the same as one that is absent, so {"login_url": null}
        // adds to without_login.
        const bool has_login = grid.contains("login_url") && grid.at("login_url").is_string();
        (has_login ? with_login : without_login) += 1;

        EXPECT_TRUE(grid.at("home_url").get<std::string>().starts_with("https://"));
        const fs::path picture = asset_dir / grid.at("picture_bar").get<std::string>();
        ASSERT_TRUE(fs::is_regular_file(picture)) << picture;
        EXPECT_EQ(picture.extension(), ".png");  // the reader picks the decoder by extension
        const PngHeader header = read_png_header(picture);
        EXPECT_TRUE(header.signature_ok) << picture;
        EXPECT_EQ(header.width, 1024U);
        EXPECT_EQ(header.height, 128U);
        EXPECT_EQ(header.bit_depth, 8);
        // Colour type 6 is RGBA and 2 is RGB. Both are accepted, so a grid picture needs no alpha
        // channel, while the icons below must have one.
        EXPECT_TRUE(header.colour_type == 6 || header.colour_type == 2) << header.colour_type;
    }
    EXPECT_GE(with_login, 1) << "no grid leads to the login dialog";
    EXPECT_GE(without_login, 1) << "no grid leads to the replay-file picker";
}

TEST(Assets, IconsAreRgbaPngsOfTheirSizes) {
    struct Icon {
        const char* file;
        std::uint32_t size;
    };
    const std::array<Icon, 5> icons = {{{"web_icon.png", 128},
                                        {"move_arrows.png", 256},
                                        {"rot_arrows.png", 256},
                                        {"pressed_arrow.png", 64},
                                        {"pressed_button.png", 64}}};
    for (const Icon& icon : icons) {
        SCOPED_TRACE(icon.file);
        const PngHeader header = read_png_header(asset_dir / "icons" / icon.file);
        EXPECT_TRUE(header.signature_ok);
        EXPECT_EQ(header.width, icon.size);
        EXPECT_EQ(header.height, icon.size);
        EXPECT_EQ(header.bit_depth, 8);
        EXPECT_EQ(header.colour_type, 6);
    }
}

// The overlays are painted over the whole pad face: they must be clear
// everywhere but their highlight, and the highlight must sit where the
// widget's decoding puts the part (right-hand cone for the arrow, within the
// 8-point centre radius of the 64-point pad for the button).
TEST(Assets, OverlaysAreTransparentOutsideTheirHighlight) {
    const Rgba arrow = decode(asset_dir / "icons" / "pressed_arrow.png");
    const Rgba button = decode(asset_dir / "icons" / "pressed_button.png");
    ASSERT_EQ(arrow.width, 64);
    ASSERT_EQ(button.width, 64);

    // Counting the lit pixels keeps a fully transparent image from passing, since the cone check
    // runs only for pixels that show something.
    int arrow_lit = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Offsets are taken from the pixel's centre to the image's centre at 32. Pixel (48,
            // 32) gives dx = 16.5 and dy = 0.5, inside the cone; (40, 10) gives 8.5 and -21.5,
            // outside it.
            const double dx = x + 0.5 - 32.0;
            const double dy = y + 0.5 - 32.0;
            if (arrow.alpha(x, y) > 0) {
                ++arrow_lit;
                EXPECT_GT(dx, std::abs(dy)) << "arrow highlight outside the right-hand cone at " << x << "," << y;
            }
            if (button.alpha(x, y) > 0) {
                EXPECT_LT(dx * dx + dy * dy, 14.0 * 14.0) << "button highlight off centre at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(arrow_lit, 100);
    EXPECT_GT(arrow.alpha(48, 32), 200);  // on the arrow, right of the centre
    EXPECT_GT(button.alpha(32, 32), 200);
}

TEST(Assets, PadFacesAreDiscsThatCoverTheOverlays) {
    const Rgba arrow = decode(asset_dir / "icons" / "pressed_arrow.png");
    for (const char* file : {"move_arrows.png", "rot_arrows.png"}) {
        SCOPED_TRACE(file);
        const Rgba face = decode(asset_dir / "icons" / file);
        ASSERT_EQ(face.width, 256);
        // Opposite corners must be clear and the centre opaque, which a picture filling its whole
        // square would fail.
        EXPECT_EQ(face.alpha(0, 0), 0);
        EXPECT_EQ(face.alpha(255, 255), 0);
        EXPECT_EQ(face.alpha(128, 128), 255);
        // The overlay's arrow, scaled to the face, lies on the opaque face.
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Fainter overlay pixels are exempt, so a soft edge of the arrow may reach past
                // the opaque part of the face.
                if (arrow.alpha(x, y) > 128) {
                    // The face is four times the overlay's size, so one overlay pixel covers a 4
                    // by 4 block and the + 2 picks a pixel inside it. x = 48 covers 192 to 195 and
                    // samples 194; the largest index is 63 * 4 + 2 = 254, still within 256.
                    EXPECT_EQ(face.alpha(x * 4 + 2, y * 4 + 2), 255) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
