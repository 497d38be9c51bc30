/*
 * Checks the helpers that name the executable and the log file, install the default text styles
 * and upload images. The log tests capture stdout around a single call, because the printed lines
 * are part of the expected result, and those that touch the disk work in a temporary directory.
 * The text style tests share a fixture that owns a headless ImGui context and keeps it current;
 * they install styles, build the atlas and then open frames, since NewFrame needs a built atlas.
 * The image tests hand decoded pixels to a fake texture store and compare the size and bytes it
 * recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>
#include <filesystem>
#include <span>
#include <vector>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "headless.hpp"
#include "platform/fonts.hpp"
#include "support/temp_dir.hpp"
#include "tessary/guiutil.hpp"
#include "toolkit/text_styles.hpp"

namespace fs = std::filesystem;
using tessary::guiutil::executable_name_from_path;
using tessary::guiutil::log_file_name_in;
using toolkit::TextStyle;

namespace {

// Puts bare quotes around the path and escapes nothing, so the comparisons hold for paths without
// quotes or backslashes in them.
std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

// Just the last extension goes, so Tool.Main.EXE keeps its inner dot and becomes tool.main. A
// leading dot starts a name rather than an extension, and a trailing dot is dropped. Lower-casing
// covers more than ASCII, and the sigma that ends a word takes its final form.
TEST(ExecutableName, StemRuleAndLowerCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/bin/Tool.Main.EXE", "tool.main"},
        {"/opt/bin/.hidden", ".hidden"},
        {"/opt/bin/\xC3\x84.exe", "\xC3\xA4"},  // Ä.exe -> ä
        {"/opt/bin/\xff.exe", "\xEF\xBF\xBD"},  // not UTF-8 -> U+FFFD
        {"/opt/bin/VELMONT", "velmont"},
        {"/opt/bin/name.", "name"},
        {"/opt/bin/\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος (final sigma)
        {"relative/Prog.bin", "prog"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(executable_name_from_path(path), expected) << path;
}

// Holds as long as the test binary itself is called unit_tests; the XDG test below expects the
// same name as a path component.
TEST(ExecutableName, OfTheRunningProgram) { EXPECT_EQ(tessary::guiutil::get_executable_name(), "unit_tests"); }

TEST(LogFileName, CreatesTheDirectoryAndPrintsBothLines) {
    support::TempDir tmp{"guiutil"};
    const fs::path dir = tmp.path() / "quenlor" / "unit_tests";
    for (int start = 0; start < 2; ++start) {  // the second start finds the directory in place
        testing::internal::CaptureStdout();
        auto path = log_file_name_in(dir);
        // The capture ends before the first assertion, so that a failure message reaches the real
        // stdout instead of the captured text.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(path.has_value()) << path.error().text();
        EXPECT_EQ(*path, dir / "log.txt");
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_FALSE(fs::exists(*path));  // only named, not created
        EXPECT_EQ(out, "Proj dirs data local dir: " + quoted(dir) + "\nLog path: " + quoted(dir / "log.txt") + "\n");
    }
}

TEST(LogFileName, UncreatableDirectory) {
    support::TempDir tmp{"guiutil"};
    // A plain file sits where a parent directory is needed, so creating anything below it fails
    // with ENOTDIR, which is 20 on Linux. The temporary stream closes at the end of this
    // statement, so the file is on disk before the call.
    std::ofstream(tmp.path() / "file") << "x";
    const fs::path dir = tmp.path() / "file" / "quenlor" / "unit_tests";
    testing::internal::CaptureStdout();
    auto path = log_file_name_in(dir);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().text(), "Trouble creating logging directory: " + quoted(dir) +
                                       "\n\nCaused by:\n    Not a directory (os error 20)");
    // The directory is printed before the attempt to create it, and the "Log path" line is left
    // out once that attempt fails.
    EXPECT_EQ(out, "Proj dirs data local dir: " + quoted(dir) + "\n");
}

TEST(LogFileName, NoProjectDirectories) {
    testing::internal::CaptureStdout();
    // With no directory to work from, the call returns an error before printing anything.
    auto path = log_file_name_in(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().text(), "Unable to determine project directories");
}

TEST(LogFileName, UnderXdgDataHome) {
    support::TempDir tmp{"guiutil"};
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // optional keeps an unset variable apart from one set to an empty string, so each can be put
    // back as it was.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    testing::internal::CaptureStdout();
    auto path = tessary::guiutil::get_log_file_name();
    testing::internal::GetCapturedStdout();
    // The environment is restored before the assertions: a failing ASSERT_TRUE returns from the
    // test at once and would leave later tests with a data home that has been deleted.
    if (saved) {
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    ASSERT_TRUE(path.has_value()) << path.error().text();
    // On Windows the directory has a further "data" component before log.txt.
    EXPECT_EQ(*path, tmp.path() / "quenlor" / "unit_tests" / "log.txt");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "quenlor" / "unit_tests"));
}

// ---------------------------------------------------------------------------
// Default text styles

class TextStyles : public ::testing::Test {
protected:
    // Making the context current here lets the test bodies call ImGui directly, without a scope of
    // their own.
    TextStyles() : ctx(headless::make_context()), scope(ctx) {}
    // Runs one frame so the atlas is built and fonts are usable.
    void build_atlas() {
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Called for its side effect: ImGui builds the atlas when it has no pixels yet. The
        // pointer and the sizes it returns are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // NewFrame checks the display size and the time step, and no window or clock supplies them
        // here.
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
    }
    toolkit::Context ctx;
    // Declared after ctx so that it is constructed after it and destroyed before it; the other
    // order would leave the scope referring to a dead context.
    toolkit::ScopedContext scope;
};

TEST_F(TextStyles, FiveStylesInTheProportionalFont) {
    // An unusual value in a field unrelated to text, to show later that installing the styles does
    // not reset the whole ImGui style.
    ImGui::GetStyle().WindowRounding = 7.0f;
    // A leftover entry with no font and an absurd size; the table must be replaced by the call
    // below, not merged with it.
    toolkit::set_text_styles({{TextStyle::Heading, {nullptr, 99.0f}}});
    tessary::guiutil::set_default_styles(ctx);
    const std::map<TextStyle, float> expected = {{TextStyle::Heading, 20.0f},
                                                 {TextStyle::Body, 16.0f},
                                                 {TextStyle::Monospace, 18.0f},
                                                 {TextStyle::Button, 18.0f},
                                                 {TextStyle::Small, 14.0f}};
    // The ASSERT macros return from this lambda and not from the test, so the steps after a failed
    // check still run.
    auto check = [&] {
        const auto& table = toolkit::text_styles();
        ASSERT_EQ(table.size(), 5u);
        for (const auto& [style, size] : expected) {
            ASSERT_TRUE(table.contains(style));
            EXPECT_EQ(table.at(style).size, size);
            ASSERT_NE(table.at(style).font, nullptr);
            EXPECT_EQ(toolkit::text_row_height(style), size);
        }
        // One font a size: monospace and button (both 18) share theirs.
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 4);
        // Five styles need four distinct sizes, 14, 16, 18 and 20, hence four fonts in the atlas,
        // with the two styles of size 18 pointing at the same one.
        EXPECT_EQ(table.at(TextStyle::Monospace).font, table.at(TextStyle::Button).font);
        EXPECT_NE(table.at(TextStyle::Body).font, table.at(TextStyle::Small).font);
        EXPECT_EQ(ImGui::GetIO().FontDefault, table.at(TextStyle::Body).font);
        EXPECT_EQ(ImGui::GetStyle().WindowRounding, 7.0f);  // the rest of the style is kept
        if (platform::find_proportional_font()) {
            // Monospace too is drawn in the proportional font: all share one font file.
            const ImVector<ImFontConfig>& configs = ImGui::GetIO().Fonts->ConfigData;
            ASSERT_EQ(configs.Size, 4);
            // Compares the byte count of each font's data with the file's size, which shows that
            // the monospace style did not bring in a second font file.
            const auto file_size = static_cast<int>(fs::file_size(*platform::find_proportional_font()));
            for (const ImFontConfig& config : configs) EXPECT_EQ(config.FontDataSize, file_size);
        }
    };
    check();
    // If the second call added to the atlas instead of replacing its fonts, the count would be 8
    // and the check for 4 would fail.
    tessary::guiutil::set_default_styles(ctx);  // twice is the same as once
    check();

    build_atlas();
    ImGui::NewFrame();
    // Nothing has been pushed yet, so this is the default font, the one for Body.
    EXPECT_EQ(ImGui::GetFontSize(), 16.0f);
    EXPECT_EQ(ImGui::CalcTextSize("Hg").y, 16.0f);
    toolkit::push_text_style(TextStyle::Monospace);
    EXPECT_EQ(ImGui::CalcTextSize("Hg").y, 18.0f);
    // Proportional: an i is narrower than an M.
    if (platform::find_proportional_font()) {
        EXPECT_LT(ImGui::CalcTextSize("iiii").x, ImGui::CalcTextSize("MMMM").x);
    }
    toolkit::pop_text_style();
    ImGui::EndFrame();
}

// Every character of the English and Russian texts has its own glyph at
// every size (the Chinese texts need a font with CJK glyphs, which the
// proportional font found here has not; they show the fallback glyph).
TEST_F(TextStyles, GlyphsForTheProgramsTexts) {
    // The built-in fallback font lacks Cyrillic, so without a font file the test could say nothing
    // about the Russian texts.
    if (!platform::find_proportional_font()) GTEST_SKIP() << "no proportional font on this machine";
    tessary::guiutil::set_default_styles(ctx);
    build_atlas();
    std::ifstream in(fs::path(VELMONT_ASSET_DIR) / "locales" / "menus.json", std::ios::binary);
    ASSERT_TRUE(in) << "menus.json";
    const nlohmann::json menus = nlohmann::json::parse(in);
    std::u32string wanted = U"\u2026\u2014\u00e9\u00fc\u00df\u0142\u20ac\ufffd";  // ellipsis, dash, typed names
    for (const auto& [key, texts] : menus.items()) {
        for (const char* lang : {"en", "ru"}) {
            // An entry may lack one of the languages; it is passed over and not counted as an
            // error.
            if (!texts.contains(lang)) continue;
            const std::string text = texts.at(lang).get<std::string>();
            for (const char* c = text.c_str(); *c;) {
                unsigned int cp = 0;
                // The decoder returns the number of bytes it consumed, which moves the pointer on
                // to the next character until the terminating zero.
                c += ImTextCharFromUtf8(&cp, c, nullptr);
                // Control characters such as a newline are not drawn and need no glyph.
                if (cp >= 0x20) wanted.push_back(static_cast<char32_t>(cp));
            }
        }
    }
    // The seed string gives 8 characters, so passing 100 proves that texts were really read from
    // the file. Without this, an empty file would let the loop below succeed on almost nothing.
    ASSERT_GT(wanted.size(), 100u);
    for (const auto& [style, entry] : toolkit::text_styles()) {
        for (const char32_t cp : wanted) {
            // The plain FindGlyph would return the fallback glyph for a missing character and hide
            // the gap; this variant returns null.
            EXPECT_NE(entry.font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
                << "U+" << std::hex << static_cast<unsigned>(cp) << " at " << entry.size;
        }
    }
}

// Once uploaded (the renderer has set the texture id), the atlas's CPU pixels
// are freed and the fonts keep working; a rebuilt atlas is uploaded again.
TEST_F(TextStyles, AtlasPixelsFreedOnceUploaded) {
    tessary::guiutil::set_default_styles(ctx);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_EQ(toolkit::atlas_to_upload(atlas), &atlas);  // never built
    build_atlas();
    ASSERT_NE(atlas.TexPixelsRGBA32, nullptr);
    toolkit::release_uploaded_atlas(atlas);  // not uploaded yet: kept
    EXPECT_NE(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(toolkit::atlas_to_upload(atlas), &atlas);

    // Plays the renderer's part: a non-null texture id is what marks the atlas as uploaded, after
    // which its pixels may be released.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(7)));
    toolkit::release_uploaded_atlas(atlas);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas.ConfigData.Size, 0);  // the font file's copies too
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_EQ(toolkit::atlas_to_upload(atlas), nullptr);

    for (int frame = 0; frame < 2; ++frame) {  // a new window shows from its second frame
        ImGui::NewFrame();
        EXPECT_EQ(ImGui::CalcTextSize("Hg").y, 16.0f);
        ImGui::Begin("w");
        ImGui::TextUnformatted("Velmont");
        ImGui::End();
        ImGui::Render();
    }
    const ImDrawData* dd = ImGui::GetDrawData();
    ASSERT_GT(dd->TotalVtxCount, 0);
    // The draw command refers to the atlas by its texture id, so drawing still works with the CPU
    // pixels gone.
    EXPECT_EQ(dd->CmdLists[0]->CmdBuffer[0].TextureId, atlas.TexID);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);  // drawing did not rebuild it

    // The id set earlier belonged to the old atlas. It must not make the new one look uploaded, or
    // the new glyphs would never reach the renderer.
    tessary::guiutil::set_default_styles(ctx);  // new fonts: a new atlas to upload
    EXPECT_EQ(toolkit::atlas_to_upload(atlas), &atlas);
    build_atlas();
    EXPECT_NE(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(toolkit::atlas_to_upload(atlas), &atlas);
}

TEST_F(TextStyles, BuiltInFontWhenNoFontFileIsFound) {
    // No font file is passed, so the built-in font has to serve at both requested sizes. The last
    // argument names the style that becomes the default, which is why the frame starts at 16.
    toolkit::load_text_styles(std::nullopt, {{TextStyle::Body, 16.0f}, {TextStyle::Heading, 20.0f}}, TextStyle::Body);
    build_atlas();
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::GetFontSize(), 16.0f);
    toolkit::push_text_style(TextStyle::Heading);
    EXPECT_EQ(ImGui::GetFontSize(), 20.0f);
    toolkit::pop_text_style();
    ImGui::EndFrame();
}

TEST(LoadImage, UploadsRgba8) {
    headless::FakeTextures textures;
    tessary::guiutil::DecodedImage rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.channels = 3;
    // Two RGB pixels, six bytes. The upload is RGBA, so each pixel gains an alpha of 255 and eight
    // bytes are expected.
    rgb.pixels = {10, 20, 30, 40, 50, 60};
    const ImTextureID id = tessary::guiutil::load_image(std::move(rgb), textures);
    ASSERT_EQ(textures.uploads.size(), 1u);
    const auto& up = textures.uploads[0];
    EXPECT_EQ(id, reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(101)));
    EXPECT_EQ(up.width, 2u);
    EXPECT_EQ(up.height, 1u);
    EXPECT_EQ(up.pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST(LoadImage, FittedSizeKeepsTheAspectWithinTheLimit) {
    using tessary::guiutil::fitted_size;
    struct Case {
        std::uint32_t w, h, limit, want_w, want_h;
    };
    // The longer side shrinks to the limit and the other follows in proportion: 64 * 16384 / 20000
    // is 52.4, giving 52. A side never falls to zero: 16777217 by 1 would scale to a height of
    // about 0.001, which becomes 1. An image that already fits keeps its size.
    for (const Case c :
         {Case{100, 50, 100, 100, 50}, Case{20000, 64, 16384, 16384, 52}, Case{64, 20000, 16384, 52, 16384},
          Case{16777217, 1, 16384, 16384, 1}, Case{40000, 40000, 16384, 16384, 16384}, Case{3, 1, 2, 2, 1}}) {
        SCOPED_TRACE(fmt::format("{}x{} within {}", c.w, c.h, c.limit));
        EXPECT_EQ(fitted_size(c.w, c.h, c.limit), std::make_pair(c.want_w, c.want_h));
    }
}

// Scaled down, each texel averages the pixels it covers, colours weighted by
// alpha: a transparent pixel lends no colour to its opaque neighbour.
TEST(LoadImage, ScalingAveragesCoveredPixelsWeightedByAlpha) {
    tessary::guiutil::DecodedImage image;
    image.width = 4;
    image.height = 2;
    image.channels = 4;
    // Left: opaque red beside transparent green; right: two opaque greys.
    const std::vector<std::uint8_t> row = {255, 0, 0, 255, 0, 255, 0, 0, 100, 100, 100, 255, 200, 200, 200, 255};
    image.pixels = row;
    image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    // With a limit of 2 the 4x2 image shrinks to 2x1, so each texel covers a block of 2x2 pixels.
    support::FakeTextures textures(2);
    tessary::guiutil::load_image(std::move(image), textures);
    ASSERT_EQ(textures.uploads.size(), 1u);
    EXPECT_EQ(textures.uploads[0].width, 2u);
    EXPECT_EQ(textures.uploads[0].height, 1u);
    // In the left block two of four pixels are opaque, so alpha is 510 / 4 = 127.5, rounded to
    // 128, while the colour stays pure red because green has weight 0. In the right block 100 and
    // 200 weigh the same and give 150.
    EXPECT_EQ(textures.uploads[0].pixels, (std::vector<std::uint8_t>{255, 0, 0, 128, 150, 150, 150, 255}));
}
