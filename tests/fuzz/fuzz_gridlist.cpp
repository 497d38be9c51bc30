// Arbitrary bytes as grids.json in an asset directory that holds a fixed set of
// pictures (valid, grey, 16-bit, JPEG, damaged, oversized, misnamed). Every input
// must end in a list of grids or in the reader's error chain.
//
// Two checks beyond "no crash, no leak, no undefined behaviour":
// - a general JSON reader accepts every text that the grid list reader accepts,
//   the grids read agree with its view of the document, and a text that it
//   accepts is refused only for a reason of shape;
// - every uploaded picture is 8-bit RGBA of its stated size, within the
//   texture limit.
// The input is also decoded as a picture of each format, as the body of a
// PNG whose header states sizes taken from the input (huge ones included),
// and as a fixture picture cut short at a length taken from the input: each
// ends in a picture within the decoded-size limit or in a cause, and a
// refused size is judged from the header without reading the body.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_textures.hpp"
#include "support/memory_source.hpp"
#include "support/temp_dir.hpp"
#include "tessary/guiutil.hpp"
#include "velmont/libdialog/gridlist.hpp"
#include "velmont/libdialog/pictures.hpp"

namespace fs = std::filesystem;
using velmont::libdialog::uiinfo::GridSelectParams;
using velmont::libdialog::uiinfo::GridSelectParamsData;
using velmont::libdialog::uiinfo::GridSelectParamsDataJson;

namespace {

[[noreturn]] void broken(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_gridlist: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// A small texture limit, so that scaling runs often.
constexpr std::uint32_t texture_limit = 64;

// Every upload the routine would accept: not empty, within the limit, RGBA8 of its size.
void check_uploads(const support::FakeTextures& textures) {
    if (textures.beyond_limit != 0) broken("picture beyond the texture limit uploaded");
    for (const auto& up : textures.uploads) {
        if (up.width == 0 || up.height == 0) broken("empty picture uploaded");
        if (up.pixels.size() != static_cast<std::size_t>(up.width) * up.height * 4)
            broken("picture is not RGBA8 of its size");
    }
}

using support::MemorySource;

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Decodes `bytes` as `format`, checks the outcome and uploads a picture.
// Answers how far the decoder read, and whether it gave "Insufficient memory".
std::pair<std::size_t, bool> check_picture(std::string_view bytes, velmont::libdialog::uiinfo::PictureFormat format) {
    using velmont::libdialog::uiinfo::max_decoded_picture_bytes;
    MemorySource source{std::string(bytes)};
    auto image = velmont::libdialog::uiinfo::decode_picture(source, format);
    if (!image) {
        if (image.error().empty()) broken("picture refused without a cause");
        return {source.furthest(), image.error() == "Insufficient memory"};
    }
    const std::uint64_t size = std::uint64_t{image->width} * image->height *
                               static_cast<std::uint64_t>(image->channels) * (image->bits_per_sample / 8);
    if (image->width == 0 || image->height == 0 || size > max_decoded_picture_bytes ||
        image->samples().size() != size) {
        broken("decoded picture of an impossible size");
    }
    support::FakeTextures textures(texture_limit);
    tessary::guiutil::load_image(std::move(*image), textures);
    check_uploads(textures);
    if (textures.uploads.size() != 1) broken("a decoded picture was not uploaded once");
    return {source.furthest(), false};
}

void check_pictures(std::string_view text) {
    using velmont::libdialog::uiinfo::PictureFormat;
    check_picture(text, PictureFormat::Png);
    check_picture(text, PictureFormat::Jpeg);
    if (text.size() >= 9) {
        // A header with the sizes and colour type the input's first bytes give,
        // over the rest of the input as a (mostly truncated) body.
        const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
        const std::uint32_t width = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        const std::uint32_t height = (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
        constexpr char colour_types[] = {0, 2, 3, 4, 6};
        std::string ihdr;
        put32(ihdr, width);
        put32(ihdr, height);
        ihdr += static_cast<char>((b(8) & 0x80) ? 16 : 8);
        ihdr += colour_types[b(8) % 5];
        ihdr += std::string(3, '\0');
        std::string png("\x89PNG\r\n\x1a\n", 8);
        put32(png, 13);
        png += "IHDR" + ihdr;
        put32(png, 0);  // the decoder does not check the CRC
        const std::string_view body = text.substr(9);
        put32(png, static_cast<std::uint32_t>(body.size()));
        png += "IDAT";
        png += body;
        const std::size_t header_end = 33;
        const auto [furthest, too_large] = check_picture(png, PictureFormat::Png);
        // The decoder reads ahead by up to 128 bytes of its own buffer.
        if (too_large && furthest > header_end + 8 + 256 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
            std::uint64_t{width} * height > (512ULL << 20)) {
            broken("the body of a picture beyond the limit was read");
        }
    }
    // A fixture picture cut short.
    static const std::vector<std::pair<std::string, PictureFormat>> fixtures = [] {
        std::vector<std::pair<std::string, PictureFormat>> out;
        for (const auto& [name, format] : {std::pair{"bar.png", PictureFormat::Png},
                                           {"grey.png", PictureFormat::Png},
                                           {"rgb16.png", PictureFormat::Png},
                                           {"rgb.jpg", PictureFormat::Jpeg}}) {
            std::ifstream in(fs::path(FIXTURE_DIR) / "grids" / name, std::ios::binary);
            out.emplace_back(std::string(std::istreambuf_iterator<char>(in), {}), format);
        }
        return out;
    }();
    if (!text.empty()) {
        const auto& [bytes, format] = fixtures[static_cast<unsigned char>(text[0]) % fixtures.size()];
        check_picture(std::string_view(bytes).substr(0, text.size() % (bytes.size() + 1)), format);
    }
}

fs::path g_assets;

// The pictures the corpus refers to, copied from the test fixtures.
constexpr const char* picture_names[] = {"bar.png",       "BAR.PNG",     "grey.png",    "rgb16.png",
                                         "rgb.jpg",       "damaged.png", "huge.png",    "huge16.png",
                                         "png-named.jpg", "bar.gif",     "no-extension"};

// Messages for a well-formed JSON text that the records' shapes refuse.
bool is_shape_message(std::string_view cause) {
    for (const std::string_view prefix :
         {"missing field `", "duplicate field `", "invalid type: ", "invalid length ", "trailing characters at ",
          "recursion limit exceeded at ", "number out of range at "}) {
        if (cause.starts_with(prefix)) return true;
    }
    return false;
}

std::optional<std::string> text_of(const nlohmann::json& v, bool optional, bool& ok) {
    if (v.is_string()) return v.get<std::string>();
    if (optional && v.is_null()) return std::nullopt;
    ok = false;
    return std::nullopt;
}

// The grids that the general reader's view of an accepted document holds.
std::vector<GridSelectParamsData> expected_grids(const nlohmann::json& doc) {
    const nlohmann::json& grids = doc.is_object() ? doc.at("grids") : doc.at(0);
    std::vector<GridSelectParamsData> out;
    constexpr const char* entry_keys[] = {"metaverse", "grid",      "picture_bar", "home_url",
                                          "join_url",  "login_url", "comment"};
    for (const auto& e : grids) {
        std::optional<std::string> f[7];
        bool ok = true;
        for (int i = 0; i < 7; ++i) {
            const bool optional = i >= 4;
            if (e.is_array()) {
                f[i] = text_of(e.at(static_cast<std::size_t>(i)), optional, ok);
            } else if (auto it = e.find(entry_keys[i]); it != e.end()) {
                f[i] = text_of(*it, optional, ok);
            } else if (!optional) {
                ok = false;
            }
        }
        if (!ok) broken("accepted an entry that the general reader sees as invalid");
        out.push_back({*f[0], *f[1], *f[2], *f[3], f[4], f[5], f[6]});
    }
    return out;
}

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool well_formed_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        constexpr char32_t min_code_point[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_code_point[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Pictures are read only inside the asset directory: absolute paths and ".."
// could name devices or large files of the machine.
bool stays_inside(const std::string& picture) {
    const fs::path p(picture);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader prints one console line a grid.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // Removed at exit with the static holding it.
    static const support::TempDir assets("fuzz-gridlist", support::memory_temp_base());
    g_assets = assets.path();
    for (const char* name : picture_names) {
        fs::copy_file(fs::path(FIXTURE_DIR) / "grids" / name, g_assets / name, fs::copy_options::overwrite_existing);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_pictures(text);

    const auto parsed = GridSelectParamsDataJson::from_json(text);
    const bool utf8 = well_formed_utf8(text);
    // The parser leaves the UTF-8 rule to the file reader; the general reader does not.
    // Nor does it take a NUL byte for anything but the end of the text.
    const bool compare = utf8 && !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos;
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed) {
        if (text.starts_with("\xEF\xBB\xBF")) broken("a byte-order mark was accepted");
        if (compare && doc.is_discarded()) broken("accepted a text that is not JSON");
        if (compare && parsed->grids != expected_grids(doc)) broken("grids differ from the general reader's view");
    } else if (compare && !doc.is_discarded() && !is_shape_message(parsed.error().message())) {
        broken("refused well-formed JSON for a reason of syntax", parsed.error().message());
    }

    if (parsed) {
        for (const auto& grid : parsed->grids) {
            if (!stays_inside(grid.picture_bar)) return -1;
        }
    }
    {
        std::ofstream out(g_assets / "grids.json", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) broken("cannot write grids.json");
    }
    support::FakeTextures textures(texture_limit);
    const auto grids = GridSelectParams::read_grid_select_params("grids.json", g_assets, textures);
    check_uploads(textures);
    if (grids) {
        if (!utf8) broken("accepted a list that is not UTF-8");
        if (!parsed) broken("the reader took a text that the parser refuses");
        if (grids->size() != parsed->grids.size() || textures.uploads.size() != grids->size()) {
            broken("not one uploaded picture a grid");
        }
        for (std::size_t i = 0; i < grids->size(); ++i) {
            if (!((*grids)[i].data == parsed->grids[i])) broken("grid data differs from the parsed entry");
        }
    } else {
        const auto& chain = grids.error().chain();
        if (chain.size() < 2 || chain[0].empty() || chain[1].empty()) {
            broken("error without its context and cause", grids.error().text());
        }
        const std::string& context = chain[0];
        const bool known = context == "Failed to read the grid select params config." ||
                           context == "Failed to parse grid select params config file." ||
                           context.starts_with("Unable to open image file ") ||
                           context.starts_with("Unable to decode image file ");
        if (!known) broken("unexpected error context", grids.error().text());
        if ((context == "Failed to read the grid select params config.") == utf8) {
            broken("UTF-8 rule misapplied", grids.error().text());
        }
        if (parsed && context == "Failed to parse grid select params config file.") {
            broken("the reader refused a text that the parser takes", grids.error().text());
        }
        if (!parsed && context.starts_with("Unable to")) broken("pictures read for a text that does not parse");
    }
    return 0;
}
