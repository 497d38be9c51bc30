#include "toolkit/text_styles.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <imgui_internal.h>

namespace toolkit {

namespace {

struct ContextStyles {
    TextStyleTable table;
    std::vector<unsigned char> font_data;  // the atlas reads the font file from here
};

std::mutex g_mutex;
std::unordered_map<ImGuiContext*, std::unique_ptr<ContextStyles>>& registry() {
    static auto* map = new std::unordered_map<ImGuiContext*, std::unique_ptr<ContextStyles>>();
    return *map;
}

void forget_context(ImGuiContext* ctx, ImGuiContextHook*) {
    std::lock_guard lock(g_mutex);
    registry().erase(ctx);
}

ContextStyles& styles_of(ImGuiContext* ctx) {
    std::lock_guard lock(g_mutex);
    auto& slot = registry()[ctx];
    if (!slot) {
        slot = std::make_unique<ContextStyles>();
        // A later context may reuse the address; drop the table with the context.
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = &forget_context;
        ImGui::AddContextHook(ctx, &hook);
    }
    return *slot;
}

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

// Latin, Greek, Cyrillic, general punctuation and the replacement character:
// the scripts the program's own texts use with a common proportional font.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x024F,  // Basic Latin .. Latin Extended-B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x2000, 0x206F,  // General punctuation
    0x20A0, 0x20CF,  // Currency symbols
    0x2190, 0x21FF,  // Arrows
    0xFFFD, 0xFFFD,  // Replacement character
    0,
};

}  // namespace

void set_text_styles(TextStyleTable table) { styles_of(ImGui::GetCurrentContext()).table = std::move(table); }

const TextStyleTable& text_styles() { return styles_of(ImGui::GetCurrentContext()).table; }

const TextStyleEntry* find_text_style(TextStyle style) {
    const auto& table = text_styles();
    auto it = table.find(style);
    return it == table.end() ? nullptr : &it->second;
}

void load_text_styles(const std::optional<std::filesystem::path>& font_file,
                      const std::map<TextStyle, float>& sizes, TextStyle default_style) {
    ContextStyles& state = styles_of(ImGui::GetCurrentContext());
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = nullptr;
    io.Fonts->Clear();
    state.table.clear();
    // Old font data may still back fonts of the atlas until Clear() above; now it is free.
    state.font_data.clear();
    if (font_file) {
        if (auto data = read_file(*font_file)) state.font_data = std::move(*data);
    }
    for (const auto& [style, size] : sizes) {
        ImFont* font = nullptr;
        if (!state.font_data.empty()) {
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;
            font = io.Fonts->AddFontFromMemoryTTF(state.font_data.data(), static_cast<int>(state.font_data.size()),
                                                  size, &cfg, kGlyphRanges);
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

void push_text_style(TextStyle style) {
    const TextStyleEntry* entry = find_text_style(style);
    ImGui::PushFont(entry ? entry->font : nullptr);
}

void pop_text_style() { ImGui::PopFont(); }

float text_row_height(TextStyle style) {
    const TextStyleEntry* entry = find_text_style(style);
    if (entry && entry->font) return entry->font->FontSize * entry->font->Scale;
    return ImGui::GetFontSize();
}

}  // namespace toolkit
