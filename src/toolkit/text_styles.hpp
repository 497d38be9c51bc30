// Named text styles of a context. Dear ImGui knows fonts only, so each context
// keeps its own table of styles, each a font and a size in points.
#pragma once

#include <filesystem>
#include <map>
#include <optional>

#include <imgui.h>

namespace toolkit {

enum class TextStyle { Heading, Body, Monospace, Button, Small };

struct TextStyleEntry {
    ImFont* font = nullptr;
    float size = 0.0f;  // points; the font is rasterised at this size
};

using TextStyleTable = std::map<TextStyle, TextStyleEntry>;

// Replaces the current context's table.
void set_text_styles(TextStyleTable table);
// The current context's table (empty until set).
const TextStyleTable& text_styles();
// The style's entry in the current context, or null when the table lacks it.
const TextStyleEntry* find_text_style(TextStyle style);

// Loads the font file (or, when absent or unreadable, ImGui's built-in font)
// into the current context's atlas once per size and installs `sizes` as the
// table. The atlas is cleared first and left unbuilt: the renderer must build
// and upload it again before the next frame.
void load_text_styles(const std::optional<std::filesystem::path>& font_file, const std::map<TextStyle, float>& sizes,
                      TextStyle default_style);

// The atlas while its texture has yet to be uploaded (never built, rebuilt,
// or built but not uploaded), else null: the renderer needs it only then.
ImFontAtlas* atlas_to_upload(ImFontAtlas& atlas);
// Frees the atlas's CPU pixels and its input (the font file's copies) once the
// renderer has uploaded it (it set the texture id); the fonts stay usable and
// the GPU copy is the only one. Rebuilding then takes load_text_styles.
void release_uploaded_atlas(ImFontAtlas& atlas);

// Makes the style's font current (ImGui::PushFont); pop with pop_text_style.
void push_text_style(TextStyle style);
void pop_text_style();

// The height of one text row in the style, in points.
float text_row_height(TextStyle style);

}  // namespace toolkit
