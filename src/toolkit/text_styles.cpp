#include "toolkit/text_styles.hpp"

#include <cstdio>
#include <vector>

#include <imgui_internal.h>

#include "toolkit/per_context.hpp"

namespace toolkit {

namespace {

struct ContextStyles {
    TextStyleTable table;
};

ContextStyles& styles_of(ImGuiContext* ctx) { return detail::PerContext<ContextStyles>::get(ctx); }

std::optional<std::vector<unsigned char>> read_file(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || data.size() < 12) return std::nullopt;
    return data;
}

// What the program's texts and a typed name need: Latin with its European
// letters, the Cyrillic of the Russian texts, general punctuation (quotes,
// dashes, the ellipsis that clipped labels end with), the euro sign and the
// replacement character that ill-formed text decodes to. Every glyph is
// rasterised once per font size at start-up, so each range here costs time
// before the first frame and texture memory.
const ImWchar glyph_ranges[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x017F,  // Latin-1 Supplement, Latin Extended-A
    0x0400, 0x045F,  // Cyrillic
    0x2010, 0x205E,  // General punctuation
    0x20AC, 0x20AC,  // Euro sign
    0xFFFD, 0xFFFD,  // Replacement character
    0,
};

// Two horizontal samples a pixel keep glyphs placed at fractional positions
// as sharp as three do at these sizes, in two thirds of the atlas.
constexpr int oversample_h = 2;

}  // namespace

void set_text_styles(TextStyleTable table) { styles_of(ImGui::GetCurrentContext()).table = std::move(table); }

const TextStyleTable& text_styles() { return styles_of(ImGui::GetCurrentContext()).table; }

const TextStyleEntry* find_text_style(TextStyle style) {
    const auto& table = text_styles();
    auto it = table.find(style);
    return it == table.end() ? nullptr : &it->second;
}

void load_text_styles(const std::optional<std::filesystem::path>& font_file, const std::map<TextStyle, float>& sizes,
                      TextStyle default_style) {
    ContextStyles& state = styles_of(ImGui::GetCurrentContext());
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = nullptr;
    io.Fonts->Clear();
    state.table.clear();
    // The texture is as tall as its glyphs need, not the next power of two.
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // Read once; the atlas keeps its own copy for each size.
    std::vector<unsigned char> font_data;
    if (font_file) {
        if (auto data = read_file(*font_file)) font_data = std::move(*data);
    }
    // Styles of one size share one font: each font is a rasterisation.
    std::map<float, ImFont*> by_size;
    for (const auto& [style, size] : sizes) {
        ImFont*& font = by_size[size];
        if (!font && !font_data.empty()) {
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;
            cfg.OversampleH = oversample_h;
            cfg.OversampleV = 1;
            font = io.Fonts->AddFontFromMemoryTTF(font_data.data(), static_cast<int>(font_data.size()), size, &cfg,
                                                  glyph_ranges);
        }
        if (!font) {
            ImFontConfig cfg;
            cfg.SizePixels = size;
            font = io.Fonts->AddFontDefault(&cfg);
        }
        state.table[style] = TextStyleEntry{font, size};
    }
    if (auto it = state.table.find(default_style); it != state.table.end()) io.FontDefault = it->second.font;
}

ImFontAtlas* atlas_to_upload(ImFontAtlas& atlas) {
    const bool has_pixels = atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr;
    return !atlas.IsBuilt() || has_pixels ? &atlas : nullptr;
}

void release_uploaded_atlas(ImFontAtlas& atlas) {
    const bool has_pixels = atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr;
    if (!atlas.IsBuilt() || !has_pixels || atlas.TexID == ImTextureID{}) return;
    // Both keep the atlas built: glyphs, sizes and the texture id stay. The
    // input is the font file's copy for each size, needed only to build again,
    // and a rebuild starts from load_text_styles, which adds them anew.
    atlas.ClearTexData();
    atlas.ClearInputData();
}

void push_text_style(TextStyle style) {
    const TextStyleEntry* entry = find_text_style(style);
    ImGui::PushFont(entry ? entry->font : nullptr);
}

void pop_text_style() { ImGui::PopFont(); }

float text_row_height(TextStyle style) {
    const TextStyleEntry* entry = find_text_style(style);
    // ImGui's text line height is the font's size, at which each style's font is rasterised.
    if (entry) return entry->size;
    return ImGui::GetFontSize();
}

}  // namespace toolkit
