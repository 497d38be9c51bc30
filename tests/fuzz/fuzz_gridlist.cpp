// Arbitrary bytes as grids.json in an asset directory that holds a fixed set of
// pictures (valid, grey, 16-bit, JPEG, damaged, oversized, misnamed). Every input
// must end in a list of grids or in the reader's error chain.
//
// Two checks beyond "no crash, no leak, no undefined behaviour":
// - a general JSON reader accepts every text that the grid list reader accepts,
//   the grids read agree with its view of the document, and a text that it
//   accepts is refused only for a reason of shape;
// - every uploaded picture is 8-bit RGBA of its stated size.
#include <cstdint>
#include <cstdio>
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

#include "velmont/libdialog/uiinfo.hpp"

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

class CheckingTextures final : public framework::GuiTextures {
public:
    ImTextureID create_gui_texture(const std::shared_ptr<framework::Renderer>&, framework::TextureFormat,
                                   std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                   std::string_view) override {
        if (width == 0 || height == 0) broken("empty picture uploaded");
        if (pixels.size() != static_cast<std::size_t>(width) * height * 4) broken("picture is not RGBA8 of its size");
        ++uploads;
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x1000 + uploads));
    }
    std::size_t uploads = 0;
};

fs::path g_assets;

// The pictures the corpus refers to, copied from the test fixtures.
constexpr const char* kPictures[] = {"bar.png",  "BAR.PNG",    "grey.png", "rgb16.png",     "rgb.jpg",
                                     "damaged.png", "huge.png", "huge16.png", "png-named.jpg", "bar.gif",
                                     "no-extension"};

// Messages for a well-formed JSON text that the records' shapes refuse.
bool is_shape_message(std::string_view cause) {
    for (const std::string_view prefix : {"missing field `", "duplicate field `", "invalid type: ", "invalid length ",
                                          "trailing characters at ", "recursion limit exceeded at ",
                                          "number out of range at "}) {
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
    constexpr const char* kNames[] = {"metaverse", "grid", "picture_bar", "home_url", "join_url", "login_url",
                                      "comment"};
    for (const auto& e : grids) {
        std::optional<std::string> f[7];
        bool ok = true;
        for (int i = 0; i < 7; ++i) {
            const bool optional = i >= 4;
            if (e.is_array()) {
                f[i] = text_of(e.at(static_cast<std::size_t>(i)), optional, ok);
            } else if (auto it = e.find(kNames[i]); it != e.end()) {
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
        constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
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
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    g_assets = base / ("fuzz-gridlist-" + std::to_string(::getpid()));
    fs::create_directories(g_assets);
    for (const char* name : kPictures) {
        fs::copy_file(fs::path(FIXTURE_DIR) / "grids" / name, g_assets / name, fs::copy_options::overwrite_existing);
    }
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_assets, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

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
    CheckingTextures textures;
    const auto grids = GridSelectParams::read_grid_select_params("grids.json", g_assets, textures, nullptr);
    if (grids) {
        if (!utf8) broken("accepted a list that is not UTF-8");
        if (!parsed) broken("the reader took a text that the parser refuses");
        if (grids->size() != parsed->grids.size() || textures.uploads != grids->size()) {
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
