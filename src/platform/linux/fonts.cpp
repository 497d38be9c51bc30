/*
 * Asks fontconfig for a scalable proportional sans-serif font and returns its file, or nothing
 * when the match is unsuitable.
 */
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

namespace platform {

std::optional<std::filesystem::path> find_proportional_font() {
    if (!FcInit()) return std::nullopt;
    std::optional<std::filesystem::path> result;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!pattern) return std::nullopt;
    FcPatternAddInteger(pattern, FC_SPACING, FC_PROPORTIONAL);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they apply the configuration's rules and fill
    // in the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
        FcChar8* file = nullptr;
        int spacing = FC_PROPORTIONAL;
        // Fontconfig answers with the nearest font, not an exact one, so spacing is checked again;
        // a font that states none counts as proportional.
        FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
        // ImGui reads TrueType and OpenType outlines only.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file && spacing == FC_PROPORTIONAL) {
            // The path copies the name, which belongs to match and dies with it.
            std::filesystem::path p(reinterpret_cast<const char*>(file));
            auto ext = p.extension().string();
            if (ext == ".ttf" || ext == ".otf" || ext == ".TTF" || ext == ".OTF") result = p;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

}  // namespace platform
