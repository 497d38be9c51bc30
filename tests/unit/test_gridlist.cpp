// The grid list reader: the file, its JSON shapes, the pictures, and the exact
// error chains the start-up failure box shows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_textures.hpp"
#include "support/memory_source.hpp"
#include "support/temp_dir.hpp"
#include "tessary/debugtext.hpp"
#include "velmont/libdialog/gridlist.hpp"
#include "velmont/libdialog/pictures.hpp"

namespace fs = std::filesystem;
using velmont::libdialog::uiinfo::GridSelectParams;
using velmont::libdialog::uiinfo::GridSelectParamsData;
using velmont::libdialog::uiinfo::GridSelectParamsDataJson;

namespace {

using support::FakeTextures;

// An asset directory holding copies of the fixture pictures.
class AssetDir {
public:
    // Starts from a fresh recursive copy of the fixtures, so a test may add files, make
    // directories or replace a picture without touching FIXTURE_DIR or another test's copy.
    AssetDir() { fs::copy(fs::path(FIXTURE_DIR) / "grids", dir_.path(), fs::copy_options::recursive); }

    [[nodiscard]] const fs::path& path() const { return dir_.path(); }
    // Puts a file beside the fixture pictures. The tests use it for grids.json, which the fixtures
    // must not hold themselves: MissingFileNamesTheFileAsPassed relies on its absence.
    void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }

private:
    support::TempDir dir_{"gridlist"};
};

// What one call of the reader left behind: its result, and the text it printed on stdout while it
// ran.
struct ReadOutcome {
    tessary::Result<std::vector<GridSelectParams>> result;
    std::string console;
};

// Runs the reader with stdout captured around that one call. The list's name is passed bare and
// the directory separately, which is why an open failure shows "grids.json" while picture messages
// show the joined path. Nothing may return between starting and ending the capture, as googletest
// allows one stdout capture at a time.
ReadOutcome read_list(const AssetDir& assets, framework::GuiTextures& textures) {
    testing::internal::CaptureStdout();
    auto result = GridSelectParams::read_grid_select_params("grids.json", assets.path(), textures);
    std::string console = testing::internal::GetCapturedStdout();
    return {std::move(result), std::move(console)};
}

// Reads literal JSON from an asset directory that lives only for this call. A test that must name
// the directory in an expected message, or add files to it, needs its own AssetDir and read_list
// instead.
ReadOutcome read_text(const std::string& json, FakeTextures& textures) {
    AssetDir assets;
    assets.write("grids.json", json);
    return read_list(assets, textures);
}

std::string entry(std::string_view picture, std::string_view extra = "") {
    return fmt::format(R"({{"metaverse":"M","grid":"G","picture_bar":"{}","home_url":"https://h.example/"{}}})",
                       picture, extra);
}

// Quotes a path through the same debugtext helper in each expected message, so control characters
// and quotes in a path need no hand-written escapes here.
std::string quoted_path(const fs::path& p) { return tessary::debugtext::quoted(p); }

// The outer message and the indent that stand before the cause. The parse cases append their cause
// to it and compare the whole text, so spacing and blank lines are checked too.
const std::string parse_context = "Failed to parse grid select params config file.\n\nCaused by:\n    ";

}  // namespace

// The message must show the name as the caller gave it, not joined to the asset directory.
TEST(GridList, MissingFileNamesTheFileAsPassed) {
    AssetDir assets;
    FakeTextures textures;
    auto outcome = read_list(assets, textures);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().text(),
              "Failed to open the grid select params config file: \"grids.json\"\n\nCaused by:\n"
              "    No such file or directory");
}

TEST(GridList, UnreadableContents) {
    FakeTextures textures;
    // The JSON before the stray byte is complete and valid, and 0xFF can't occur in UTF-8. The
    // expected context is "read", not "parse", so the encoding is checked over the text before the
    // JSON reader gets a say.
    auto bad = read_text("{\"grids\":[]}\xff", textures);
    ASSERT_FALSE(bad.result);
    EXPECT_EQ(bad.result.error().text(),
              "Failed to read the grid select params config.\n\nCaused by:\n    stream did not contain valid UTF-8");

    // A directory opens but cannot be read.
    AssetDir assets;
    // Stands a directory where the list should be. The failure belongs to the read context, unlike
    // a missing file, which fails under the open context.
    fs::create_directory(assets.path() / "grids.json");
    auto dir = read_list(assets, textures);
    ASSERT_FALSE(dir.result);
    EXPECT_EQ(dir.result.error().text(),
              "Failed to read the grid select params config.\n\nCaused by:\n    Is a directory");
}

// Each case: the file's text and the JSON reader's message with its position.
TEST(GridList, ParseErrorsAreReportedWithTheirPosition) {
    // Used by the last case alone, which wraps this object in one pair of brackets. In array form
    // the first element must be the list of grids, so a map found there is a type error at column
    // 2.
    const std::string e = entry("bar.png");
    // The first login_url is null, which still counts as the field having been seen; the second
    // one is therefore a duplicate and not a late value.
    const std::string dup_login = R"({"grids":[{"metaverse":"M","grid":"G","picture_bar":"b","home_url":"h",)"
                                  R"("login_url":null,"login_url":"x"}]})";
    // This entry also lacks picture_bar and home_url. The duplicate is met while keys are still
    // being read, so it is reported ahead of the missing fields, which can be known only at the
    // closing brace.
    const std::string dup_comment = R"({"grids":[{"metaverse":"M","comment":"a","grid":"G","comment":"b"}]})";
    const std::string no_metaverse = R"({"grids":[{"grid":"G","picture_bar":"b.png","home_url":"h"}]})";
    // Both grid and home_url are absent. The expected message names grid, the earlier of the two
    // in field order, and mentions no second field.
    const std::string no_grid_home = R"({"grids":[{"metaverse":"M","picture_bar":"b.png"}]})";
    // The keys are out of order here, to show that the missing field is found by name and not by
    // position.
    const std::string no_picture = R"({"grids":[{"home_url":"h","metaverse":"M","grid":"G"}]})";
    // The unknown key "x" must be skipped and must not hide or stand in for the missing home_url.
    const std::string no_home = R"({"grids":[{"metaverse":"M","grid":"G","picture_bar":"b.png","x":1}]})";
    struct Case {
        std::string json;
        std::string cause;
    };
    // Columns are counted in bytes from 1 and restart after a newline; empty input gives column 0.
    // In `{"grids":[],"grids":[]}` twelve characters precede the second key and the key with its
    // quotes takes seven, hence column 19. The computed columns work alike: find("}]") + 1 is the
    // entry's closing brace, and rfind plus the quoted key's length (11 for login_url, 9 for
    // comment) is the key's closing quote. In the nesting case five characters precede the
    // brackets, so column 133 is the 128th of the 200.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{\"grids\":[]}", "expected value at line 1 column 1"},
        {"{}", "missing field `grids` at line 1 column 2"},
        {R"({"other":[1,2]})", "missing field `grids` at line 1 column 15"},
        {R"({"grids":[],"grids":[]})", "duplicate field `grids` at line 1 column 19"},
        {"5", "invalid type: integer `5`, expected struct GridSelectParamsDataJson at line 1 column 1"},
        {"-12", "invalid type: integer `-12`, expected struct GridSelectParamsDataJson at line 1 column 3"},
        {R"("x")", "invalid type: string \"x\", expected struct GridSelectParamsDataJson at line 1 column 3"},
        {"null", "invalid type: null, expected struct GridSelectParamsDataJson at line 1 column 4"},
        {"[]", "invalid length 0, expected struct GridSelectParamsDataJson with 1 element at line 1 column 2"},
        {"[[],[]]", "trailing characters at line 1 column 5"},
        {"[[],]", "trailing comma at line 1 column 5"},
        {"[[] 1]", "expected `,` or `]` at line 1 column 5"},
        {R"({"grids":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
        {R"({"grids":true})", "invalid type: boolean `true`, expected a sequence at line 1 column 13"},
        {R"({"grids":"g"})", "invalid type: string \"g\", expected a sequence at line 1 column 12"},
        {R"({"grids":[5]})", "invalid type: integer `5`, expected struct GridSelectParamsData at line 1 column 11"},
        {R"({"grids":[1.5]})",
         "invalid type: floating point `1.5`, expected struct GridSelectParamsData at line 1 column 13"},
        {R"({"grids":[null]})", "invalid type: null, expected struct GridSelectParamsData at line 1 column 14"},
        {R"({"grids":[false]})",
         "invalid type: boolean `false`, expected struct GridSelectParamsData at line 1 column 15"},
        {no_metaverse, fmt::format("missing field `metaverse` at line 1 column {}", no_metaverse.find("}]") + 1)},
        {no_grid_home, fmt::format("missing field `grid` at line 1 column {}", no_grid_home.find("}]") + 1)},
        {no_picture, fmt::format("missing field `picture_bar` at line 1 column {}", no_picture.find("}]") + 1)},
        {no_home, fmt::format("missing field `home_url` at line 1 column {}", no_home.find("}]") + 1)},
        {dup_login,
         fmt::format("duplicate field `login_url` at line 1 column {}", dup_login.rfind("\"login_url\"") + 11)},
        {dup_comment,
         fmt::format("duplicate field `comment` at line 1 column {}", dup_comment.rfind("\"comment\"") + 9)},
        {R"({"grids":[["M","G","b"]]})",
         "invalid length 3, expected struct GridSelectParamsData with 7 elements at line 1 column 23"},
        {R"({"grids":[[]]})",
         "invalid length 0, expected struct GridSelectParamsData with 7 elements at line 1 column 12"},
        {R"({"grids":[["M","G","b","h",null,null,null,"x"]]})", "trailing characters at line 1 column 43"},
        {R"({"grids":[{"metaverse":null}]})", "invalid type: null, expected a string at line 1 column 27"},
        {R"({"grids":[["M",null,"b","h",null,null,null]]})",
         "invalid type: null, expected a string at line 1 column 19"},
        {R"({"grids":[{"metaverse":"M","grid":7}]})",
         "invalid type: integer `7`, expected a string at line 1 column 35"},
        {R"({"grids":[{"login_url":false}]})", "invalid type: boolean `false`, expected a string at line 1 column 28"},
        {R"({"grids":[{"comment":{"a":1}}]})", "invalid type: map, expected a string at line 1 column 22"},
        {R"({"grids":[{"join_url":[]}]})", "invalid type: sequence, expected a string at line 1 column 23"},
        {R"({"grids":[{"home_url":2.0}]})",
         "invalid type: floating point `2.0`, expected a string at line 1 column 25"},
        {R"({"grids":[]} {})", "trailing characters at line 1 column 14"},
        {"{\"grids\":[]}\n\n x", "trailing characters at line 3 column 2"},
        {R"({"grids":[] "x":1})", "expected `,` or `}` at line 1 column 13"},
        {R"({"grids":[])", "EOF while parsing an object at line 1 column 11"},
        {R"({"grids":)", "EOF while parsing a value at line 1 column 9"},
        {R"({"grids":[],)", "EOF while parsing a value at line 1 column 12"},
        {R"({"grids":[)", "EOF while parsing a list at line 1 column 10"},
        {R"({"grids":[],})", "trailing comma at line 1 column 13"},
        {R"({"grids":[],"x":[1,]})", "trailing comma at line 1 column 20"},
        {R"({grids:[]})", "key must be a string at line 1 column 2"},
        {R"({"grids" []})", "expected `:` at line 1 column 10"},
        {R"({"grids":[x]})", "expected value at line 1 column 11"},
        {R"({"grids":[tru]})", "expected ident at line 1 column 14"},
        {R"({"grids":[-]})", "invalid number at line 1 column 12"},
        {R"({"grids":[01]})", "invalid number at line 1 column 12"},
        {R"({"grids":[1.]})", "invalid number at line 1 column 13"},
        {R"({"grids":[1e400]})", "number out of range at line 1 column 15"},
        {R"({"grids":[{"metaverse":"a\qb"}]})", "invalid escape at line 1 column 27"},
        {R"({"grids":[{"metaverse":"\ud800x"}]})", "unexpected end of hex escape at line 1 column 31"},
        {"{\"grids\":[{\"metaverse\":\"a\tb\"}]}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
        {R"({"grids":[{"metaverse":"abc)", "EOF while parsing a string at line 1 column 27"},
        {"{\n  \"grids\": [\n    5\n  ]\n}",
         "invalid type: integer `5`, expected struct GridSelectParamsData at line 3 column 5"},
        {"{\"x\":" + std::string(200, '['), "recursion limit exceeded at line 1 column 133"},
        {"[" + e + "]", "invalid type: map, expected a sequence at line 1 column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new fake for each case, so an upload made in one can't be hidden by or blamed on
        // another.
        FakeTextures textures;
        auto outcome = read_text(c.json, textures);
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error().text(), parse_context + c.cause);
        // No console line and no upload: the whole text must parse before the reader turns to a
        // picture. The no_home entry, for one, already names a picture when it fails.
        EXPECT_EQ(outcome.console, "");
        EXPECT_TRUE(textures.uploads.empty());
    }
}

TEST(GridList, EmptyListReadsAsNoGrids) {
    FakeTextures textures;
    // The three texts are the object form, the array form whose one element is an empty list, and
    // the object form with each kind of JSON whitespace around its tokens.
    for (const char* json : {R"({"grids":[]})", "[[]]", " \r\n\t{ \"grids\" : [ ] } \n"}) {
        auto outcome = read_text(json, textures);
        ASSERT_TRUE(outcome.result) << outcome.result.error().text();
        EXPECT_TRUE(outcome.result->empty());
        EXPECT_EQ(outcome.console, "");
    }
}

TEST(GridList, AlternativeFormsExtraKeysAndOptionalValues) {
    // The initialisers follow the struct's field order: metaverse, grid, picture_bar, home_url,
    // join_url, login_url, comment. The array form of an entry uses that same order, so moving a
    // field changes both this test and the accepted files.
    const GridSelectParamsData first{"Meta",       "One",        "bar.png",   "https://one.example/",
                                     std::nullopt, std::nullopt, std::nullopt};
    // An empty login_url is a value and must not turn into nullopt; `first` holds the contrasting
    // case, where null gives nullopt.
    const GridSelectParamsData second{"Meta", "One", "grey.png", "h2", "j", "", "a \"comment\""};
    // Inner names are placed to mislead a careless reader: "grids" inside "before" must not count
    // as a duplicate, and the numeric "metaverse" inside "extra" must not be type-checked. The
    // second entry lists its keys in reverse order.
    const std::string object_form =
        R"({"before":{"grids":1,"deep":[[{"x":null}],true,-1.5e3]},"grids":[)"
        R"({"metaverse":"Meta","grid":"One","picture_bar":"bar.png","home_url":"https://one.example/",)"
        R"("login_url":null,"extra":{"metaverse":5}},)"
        R"({"comment":"a \"comment\"","login_url":"","join_url":"j","home_url":"h2","picture_bar":"grey.png",)"
        R"("grid":"One","metaverse":"Meta","unknown":[1,{"a":"b"}]}],"after":"x"})";
    // Arrays stand in for objects at both levels: the outermost is the document with its single
    // field, the next is the list of grids, and the inner two are entries with seven values each,
    // null included.
    const std::string array_form = R"([[["Meta","One","bar.png","https://one.example/",null,null,null],)"
                                   R"(["Meta","One","grey.png","h2","j","","a \"comment\""]]])";
    const std::string escaped_keys = R"({"gr\u0069ds":[{"metaverse":"Meta","grid":"One","picture_bar":"bar.png",)"
                                     R"("home_\u0075rl":"https:\/\/one.example\/"},)"
                                     R"(["Meta","One","grey.png","h2","j","","a \"comment\""]]})";
    for (const std::string& json : {object_form, array_form, escaped_keys}) {
        SCOPED_TRACE(json);
        FakeTextures textures;
        auto outcome = read_text(json, textures);
        ASSERT_TRUE(outcome.result) << outcome.result.error().text();
        ASSERT_EQ(outcome.result->size(), 2u);
        EXPECT_EQ((*outcome.result)[0].data, first);
        EXPECT_EQ((*outcome.result)[1].data, second);
        ASSERT_EQ(textures.uploads.size(), 2u);
        // Uploads happen in file order, so entry i must carry the id of upload i. The last check,
        // that the two ids differ, is what gives these comparisons their force: with equal ids,
        // swapped pictures would go unnoticed.
        EXPECT_EQ((*outcome.result)[0].picture_bar, textures.uploads[0].id);
        EXPECT_EQ((*outcome.result)[1].picture_bar, textures.uploads[1].id);
        EXPECT_NE(textures.uploads[0].id, textures.uploads[1].id);
    }
}

// Skipped values need only be well-formed: their size and the pairing of
// their escapes do not matter, since nothing keeps them.
TEST(GridList, SkippedValuesNeedOnlyBeWellFormed) {
    // Left without its closing brace so that the loop can append one more key; the `}]}` it adds
    // then closes the entry, the list and the document.
    const std::string grid = R"({"metaverse":"M","grid":"G","picture_bar":"p","home_url":"h")";
    for (const std::string extra : {R"(1e400)", R"(-123456789012345678901234567890)", R"("\ud800")",
                                    R"("\udc00\u0041")", R"({"\ud800":[1E+999,"\uDFFF"]})"}) {
        SCOPED_TRACE(extra);
        // The same odd value is placed beside "grids" and inside an entry, because unknown keys
        // have to be skipped at both levels.
        const std::string top = R"({"note":)" + extra + R"(,"grids":[)" + grid + R"(,"x":)" + extra + "}]}";
        // Parses the text directly, without the file or picture steps, so the picture "p" need not
        // exist.
        auto parsed = GridSelectParamsDataJson::from_json(top);
        ASSERT_TRUE(parsed) << parsed.error().text();
        ASSERT_EQ(parsed->grids.size(), 1u);
        EXPECT_EQ(parsed->grids[0].metaverse, "M");
        EXPECT_EQ(parsed->grids[0].comment, std::nullopt);
    }
    // Where a value is kept or told in a message, it must still be one the reader can hold.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {R"({"grids":[{"comment":"\ud800"}]})", "unexpected end of hex escape"},
        {R"({"grids":[{"comment":1e400}]})", "number out of range"},
        {R"({"\udc00":1,"grids":[]})", "lone leading surrogate in hex escape"},
    };
    for (const auto& [json, message] : kept) {
        SCOPED_TRACE(json);
        auto parsed = GridSelectParamsDataJson::from_json(json);
        ASSERT_FALSE(parsed);
        // rfind with start 0 can match only at the beginning, so this is a prefix test and leaves
        // the position at the end of the message open.
        EXPECT_EQ(parsed.error().text().rfind(message, 0), 0u) << parsed.error().text();
    }
}

TEST(GridList, KeyLetterCaseCountsAndEscapesDecode) {
    // "Grids", "Metaverse" and "LOGIN_URL" differ from real fields in case alone. Were case
    // ignored, the first two would raise duplicate errors and the third would fill login_url.
    auto parsed = GridSelectParamsDataJson::from_json(
        R"({"Grids":[],"grids":[{"Metaverse":"x","metaverse":"\u00e9\ud83d\ude00\n","grid":"G",)"
        R"("picture_bar":"p","home_url":"h","LOGIN_URL":"no"}]})");
    ASSERT_TRUE(parsed) << parsed.error().text();
    ASSERT_EQ(parsed->grids.size(), 1u);
    EXPECT_EQ(parsed->grids[0].metaverse, "\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(parsed->grids[0].login_url, std::nullopt);
}

TEST(GridList, PicturesAreDecodedAndUploadedAsRgba) {
    AssetDir assets;
    // Six pictures cover the decoder's inputs: RGBA, an upper-case extension, grey, JPEG, 16-bit
    // samples and an absolute path. Joining an absolute path to the asset directory with the
    // filesystem `/` operator yields the absolute path alone, so the sixth must behave exactly
    // like the first.
    assets.write("grids.json", "{\"grids\":[" + entry("bar.png") + "," + entry("BAR.PNG") + "," + entry("grey.png") +
                                   "," + entry("rgb.jpg") + "," + entry("rgb16.png") + "," +
                                   entry((assets.path() / "bar.png").string()) + "]}");
    FakeTextures textures;
    auto outcome = read_list(assets, textures);
    ASSERT_TRUE(outcome.result) << outcome.result.error().text();
    ASSERT_EQ(textures.uploads.size(), 6u);
    // Width and height of each upload, in the order of the entries above; adding a picture there
    // needs a pair here and a higher count.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{2, 2}, {2, 2}, {3, 2}, {4, 3}, {2, 1}, {2, 2}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& up = textures.uploads[i];
        EXPECT_EQ(up.width, sizes[i].first);
        EXPECT_EQ(up.height, sizes[i].second);
        // Four bytes for each pixel whatever the source held: the 3 x 2 grey picture arrives as 24
        // bytes.
        EXPECT_EQ(up.pixels.size(), std::size_t{up.width} * up.height * 4);
        EXPECT_EQ((*outcome.result)[i].picture_bar, up.id);
    }
    // Red, green, blue and a white pixel with alpha 128. The last one shows that partial alpha
    // arrives unchanged and is not multiplied into the colour.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    EXPECT_EQ(textures.uploads[0].pixels, rgba);
    EXPECT_EQ(textures.uploads[1].pixels, rgba);
    // Each grey sample is repeated for red, green and blue and given alpha 255, so 100 becomes
    // 100, 100, 100, 255.
    const std::vector<std::uint8_t> grey = {0,  0,  0,  255, 100, 100, 100, 255, 200, 200, 200, 255,
                                            50, 50, 50, 255, 150, 150, 150, 255, 250, 250, 250, 255};
    EXPECT_EQ(textures.uploads[2].pixels, grey);
    // The JPEG has no alpha: every pixel is opaque, the top row red.
    const auto& jpeg = textures.uploads[3].pixels;
    // Twelve is 4 x 3, the pixels of the JPEG; index p * 4 + 3 is the alpha byte of pixel p.
    for (std::size_t p = 0; p < 12; ++p) EXPECT_EQ(jpeg[p * 4 + 3], 255);
    // JPEG is lossy, so red and blue of the first pixel are held to bounds instead of exact
    // values.
    EXPECT_GT(jpeg[0], 200);
    EXPECT_LT(jpeg[2], 60);
    // The 16-bit samples must come out as 8-bit ones, two opaque pixels in all.
    const std::vector<std::uint8_t> rgb16 = {255, 0, 0, 255, 0, 128, 255, 255};
    EXPECT_EQ(textures.uploads[4].pixels, rgb16);
    EXPECT_EQ(textures.uploads[5].pixels, rgba);
    // One line for each picture in file order, and nothing else on stdout. The last line equals
    // the first because the absolute path names the same file.
    EXPECT_EQ(
        outcome.console,
        fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "bar.png")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "BAR.PNG")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "grey.png")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "rgb.jpg")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "rgb16.png")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "bar.png")));
}

// Each case: the second entry's picture and the decode error's cause.
TEST(GridList, PictureDecodeFailures) {
    struct Case {
        std::string picture;
        std::string cause;
    };
    // The extension picks the decoder, not the contents: png-named.jpg goes to the JPEG decoder
    // and fails on its first marker. The name ".png" counts as having no extension, since the
    // filesystem library treats a leading dot as part of the stem. Each name must exist among the
    // fixtures, or the failure would be one of opening.
    const std::vector<Case> cases = {
        {"png-named.jpg", "JPEG decoding failed: not a JPEG file (no start-of-image marker)"},
        {"bar.gif", "The image format Gif is not supported"},
        {"no-extension", "The image format could not be determined"},
        {".png", "The image format could not be determined"},
        {"huge.png", "Insufficient memory"},
        {"huge16.png", "Insufficient memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        AssetDir assets;
        // The failing picture stands between two good ones, so the test can see both that earlier
        // work was done and that later work was not.
        assets.write("grids.json",
                     "{\"grids\":[" + entry("bar.png") + "," + entry(c.picture) + "," + entry("grey.png") + "]}");
        FakeTextures textures;
        auto outcome = read_list(assets, textures);
        ASSERT_FALSE(outcome.result);
        const fs::path picture = assets.path() / c.picture;
        EXPECT_EQ(outcome.result.error().text(),
                  fmt::format("Unable to decode image file {} for grid menu\n\nCaused by:\n    {}",
                              quoted_path(picture), c.cause));
        // The first picture was uploaded; nothing after the failing one was read.
        EXPECT_EQ(textures.uploads.size(), 1u);
        // The line for the failing picture is expected too, as it is printed before the picture is
        // tried.
        EXPECT_EQ(
            outcome.console,
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "bar.png")) +
                fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(picture)));
    }
}

TEST(GridList, OtherImageExtensionsNameTheirFormat) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.BMP", "Bmp"}, {"a.tif", "Tiff"}, {"a.tiff", "Tiff"},   {"a.webp", "WebP"},   {"a.ico", "Ico"},
        {"a.tga", "Tga"}, {"a.pnm", "Pnm"},  {"a.hdr", "Hdr"},     {"a.exr", "OpenExr"}, {"a.avif", "Avif"},
        {"a.qoi", "Qoi"}, {"a.dds", "Dds"},  {"a.ff", "Farbfeld"},
    };
    // Each file is a copy of a real PNG under another name, so it opens normally and the refusal
    // can come from the extension alone. "a.BMP" shows that letter case is ignored.
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        AssetDir assets;
        fs::copy_file(assets.path() / "bar.png", assets.path() / name);
        assets.write("grids.json", "{\"grids\":[" + entry(name) + "]}");
        FakeTextures textures;
        auto outcome = read_list(assets, textures);
        ASSERT_FALSE(outcome.result);
        // The last link of the chain is the innermost cause; the outer context with the path is
        // covered by other tests.
        EXPECT_EQ(outcome.result.error().chain().back(), fmt::format("The image format {} is not supported", format));
    }
    // An unknown extension, an empty one after a final dot, and a name where only the last
    // extension, "bak", counts.
    for (const std::string name : {"a.txt", "a.", "a.png.bak"}) {
        SCOPED_TRACE(name);
        AssetDir assets;
        fs::copy_file(assets.path() / "bar.png", assets.path() / name);
        assets.write("grids.json", "{\"grids\":[" + entry(name) + "]}");
        FakeTextures textures;
        auto outcome = read_list(assets, textures);
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error().chain().back(), "The image format could not be determined");
    }
}

// A picture path that names a directory is refused when it is opened,
// whatever its extension; nothing is read from it.
TEST(GridList, DirectoryPictureFailsWhenOpened) {
    // By extension alone "folder.gif" would be an unsupported format and "folder" an undetermined
    // one. The same open error for the three names shows that the directory check comes before the
    // format is chosen.
    for (const std::string name : {"folder.gif", "folder", "folder.png"}) {
        SCOPED_TRACE(name);
        AssetDir assets;
        fs::create_directory(assets.path() / name);
        assets.write("grids.json", "{\"grids\":[" + entry(name) + "]}");
        FakeTextures textures;
        auto outcome = read_list(assets, textures);
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error().text(),
                  fmt::format("Unable to open image file {} for grid menu\n\nCaused by:\n    Is a directory",
                              quoted_path(assets.path() / name)));
        EXPECT_TRUE(textures.uploads.empty());
    }
}

TEST(GridList, DamagedPngFailsInItsDecoder) {
    AssetDir assets;
    assets.write("grids.json", "{\"grids\":[" + entry("damaged.png") + "]}");
    FakeTextures textures;
    auto outcome = read_list(assets, textures);
    ASSERT_FALSE(outcome.result);
    // Exactly two links are expected: the context naming the file and the decoder's own cause.
    const auto& chain = outcome.result.error().chain();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0],
              fmt::format("Unable to decode image file {} for grid menu", quoted_path(assets.path() / "damaged.png")));
    // Compares the beginning only, leaving the decoder's detail after the colon free to change;
    // the text is printed if the check fails.
    EXPECT_EQ(chain[1].rfind("PNG decoding failed: ", 0), 0u) << chain[1];
    EXPECT_TRUE(textures.uploads.empty());
}

TEST(GridList, MissingThirdPictureAfterThreeConsoleLines) {
    AssetDir assets;
    // rgb.jpg after the missing file is a good picture. Its absence from the console text shows
    // that the reader stops at the first failure.
    assets.write("grids.json", "{\"grids\":[" + entry("bar.png") + "," + entry("grey.png") + "," +
                                   entry("missing.png") + "," + entry("rgb.jpg") + "]}");
    FakeTextures textures;
    auto outcome = read_list(assets, textures);
    ASSERT_FALSE(outcome.result);
    const fs::path missing = assets.path() / "missing.png";
    EXPECT_EQ(outcome.result.error().text(),
              fmt::format("Unable to open image file {} for grid menu\n\nCaused by:\n    No such file or directory",
                          quoted_path(missing)));
    EXPECT_EQ(
        outcome.console,
        fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "bar.png")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(assets.path() / "grey.png")) +
            fmt::format("Metaverse: M Grid: G Picture bar image file: {}\n", quoted_path(missing)));
    // The two pictures before the missing one were already uploaded; the error does not undo them
    // in the texture store.
    EXPECT_EQ(textures.uploads.size(), 2u);
}

TEST(GridList, SameNamesAreAllKeptInFileOrder) {
    AssetDir assets;
    // The entries agree in metaverse, grid and picture and differ only in comment, so a reader
    // that merged or keyed grids by name would lose one of them.
    assets.write("grids.json", "{\"grids\":[" + entry("bar.png", R"(,"comment":"1")") + "," +
                                   entry("bar.png", R"(,"comment":"2")") + "]}");
    FakeTextures textures;
    auto outcome = read_list(assets, textures);
    ASSERT_TRUE(outcome.result) << outcome.result.error().text();
    ASSERT_EQ(outcome.result->size(), 2u);
    EXPECT_EQ((*outcome.result)[0].data.comment, "1");
    EXPECT_EQ((*outcome.result)[1].data.comment, "2");
}

TEST(GridList, DebugTexts) {
    // The handle 0x2a belongs to no upload; it is only printed and compared. The strings hold a
    // quote, a backslash and a newline, the characters the debug text has to escape.
    GridSelectParams params{{"Meta \"V\"", "G\\1", "bar.png", "https://h/", std::nullopt, "", "c\n"},
                            reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x2a))};
    // An absent option prints as None and an empty one as Some(""), so the two stay
    // distinguishable in the text. The doubled escapes are C++ source: the grid prints as "G\\1"
    // with two backslashes.
    const std::string data =
        "GridSelectParamsData { metaverse: \"Meta \\\"V\\\"\", grid: \"G\\\\1\", picture_bar: \"bar.png\", "
        "home_url: \"https://h/\", join_url: None, login_url: Some(\"\"), comment: Some(\"c\\n\") }";
    EXPECT_EQ(params.data.debug(), data);
    EXPECT_EQ(params.debug(), "GridSelectParams { data: " + data + ", picture_bar: TextureId(0x2a) }");
    // A copy must equal its source and share its texture id; copying an entry makes no new
    // texture.
    const GridSelectParams copy = params;
    EXPECT_EQ(copy, params);
    EXPECT_EQ(copy.picture_bar, params.picture_bar);
}

// --- Outside pictures judged before they are read ------------------------------

namespace {

// The CRC-32 that PNG chunks end with, worked out bit by bit: the register starts as all ones,
// each byte enters at the low end, and the result is inverted. Empty input gives 0.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        // The cast stops a negative char from being sign-extended: byte 0x89 would otherwise enter
        // as 0xFFFFFF89 and upset the upper 24 bits.
        crc ^= static_cast<unsigned char>(ch);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero when it is not, so the
        // polynomial is applied exactly when a one is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the highest byte first, as PNG stores its integers: 12000, which is 0x2EE0, becomes 00 00
// 2E E0.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Lays out length, type, data and CRC. The length counts the data alone while the CRC covers type
// and data, so `body` is put together first. A chunk is always 12 bytes longer than its data; IEND
// with no data is exactly 12.
std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    put32(out, crc32(body));
    return out;
}

// A PNG signature and header for width x height (8-bit samples of
// `colour_type`), followed by `body` as its image data and the end chunk.
std::string png_with_header(std::uint32_t width, std::uint32_t height, int colour_type, std::string_view body) {
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    // With the two sizes before it, this byte (bit depth 8), the colour type and three zero bytes
    // (compression, filter and interlace methods) make the 13 bytes an IHDR must have.
    ihdr += static_cast<char>(8);
    ihdr += static_cast<char>(colour_type);
    ihdr += std::string(3, '\0');
    // The chunks carry correct CRCs even when `body` is no valid compressed data, so a decoder has
    // no complaint about the header. The signature and IHDR take 33 bytes and the IDAT length and
    // type 8 more, so the body starts at offset 41.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", body) +
           png_chunk("IEND", "");
}

using CountingSource = support::MemorySource;

// Creates the FIFO in its constructor and has no destructor, so the node outlives the object. A
// case can therefore make one as a local that goes out of scope before the reader runs.
struct Fifo {
    // `path` is initialised before the body runs, so mkfifo gets the stored path. A failure is
    // recorded as a test failure but does not stop the test.
    explicit Fifo(fs::path p) : path(std::move(p)) { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); }
    fs::path path;
};

}  // namespace

// Each case: how the picture is made, the context and the cause. None of
// them may read the picture: FIFOs without a writer would block any read.
TEST(GridList, PicturesThatAreNoRegularFileFailAtOnce) {
    struct Case {
        std::string picture_bar;  // as written in the JSON text
        // Runs after the fixtures are copied and before the list is read; it does nothing where
        // the name alone must cause the refusal.
        std::function<void(const AssetDir&)> make;
        std::string context;  // "open" or "decode"
        std::string shown;    // the picture's path as the context names it (relative to the assets)
        std::string cause;
    };
    // An extensionless FIFO fails under "open" while the regular file "plain" fails under
    // "decode", so the kind of file is judged before the extension. Several control-character
    // names have no file behind them, yet the cause isn't "No such file": the name is checked
    // first. The double backslashes leave the escape for the JSON reader to decode; `shown` holds
    // the decoded bytes, so U+0085 is C2 85. The NUL name needs its length, 7 + 1 + 4 = 12, or the
    // string would end at the NUL.
    const std::vector<Case> cases = {
        {"fifo", [](const AssetDir& a) { Fifo f(a.path() / "fifo"); }, "open", "fifo", "Not a regular file (a FIFO)"},
        {"fifo.png", [](const AssetDir& a) { Fifo f(a.path() / "fifo.png"); }, "open", "fifo.png",
         "Not a regular file (a FIFO)"},
        {"/dev/zero", [](const AssetDir&) {}, "open", "/dev/zero", "Not a regular file (a character device)"},
        {"zero.png", [](const AssetDir& a) { fs::create_symlink("/dev/zero", a.path() / "zero.png"); }, "open",
         "zero.png", "Not a regular file (a character device)"},
        {"plain", [](const AssetDir& a) { fs::copy_file(a.path() / "bar.png", a.path() / "plain"); }, "decode", "plain",
         "The image format could not be determined"},
        {"dir.jpg", [](const AssetDir& a) { fs::create_directory(a.path() / "dir.jpg"); }, "open", "dir.jpg",
         "Is a directory"},
        // The operating system would stop at the NUL and open bar.png.
        {"bar.png\\u0000.gif", [](const AssetDir&) {}, "open", std::string("bar.png\0.gif", 12),
         "The path holds the control character U+0000"},
        {"bar\\u0007.png", [](const AssetDir& a) { fs::copy_file(a.path() / "bar.png", a.path() / "bar\a.png"); },
         "open", "bar\a.png", "The path holds the control character U+0007"},
        {"bar\\n.png", [](const AssetDir&) {}, "open", "bar\n.png", "The path holds the control character U+000A"},
        {"bar\\u007f.png", [](const AssetDir&) {}, "open", "bar\x7f.png",
         "The path holds the control character U+007F"},
        {"bar\\u0085.png", [](const AssetDir&) {}, "open", "bar\xc2\x85.png",
         "The path holds the control character U+0085"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture_bar);
        AssetDir assets;
        c.make(assets);
        assets.write("grids.json", "{\"grids\":[" + entry("bar.png") + "," + entry(c.picture_bar) + "]}");
        FakeTextures textures;
        auto outcome = read_list(assets, textures);
        ASSERT_FALSE(outcome.result);
        // The same join the reader's message reflects: a relative name lands in the asset
        // directory, while "/dev/zero" replaces it.
        const fs::path picture = assets.path() / fs::path(c.shown);
        const std::string context = c.context == "open" ? "Unable to open image file {} for grid menu"
                                                        : "Unable to decode image file {} for grid menu";
        // The format string is chosen while the test runs, so fmt has to be told with fmt::runtime
        // that it can't be checked at compile time.
        EXPECT_EQ(outcome.result.error().text(),
                  fmt::format(fmt::runtime(context), quoted_path(picture)) + "\n\nCaused by:\n    " + c.cause);
        // The one upload is bar.png, the good entry placed before the case's picture.
        EXPECT_EQ(textures.uploads.size(), 1u);
        // The console line stands before the failure, with the name as given.
        EXPECT_NE(outcome.console.find(quoted_path(picture)), std::string::npos) << outcome.console;
    }
}

// The size comes from the header; the body is never read when the decoded
// pixels would pass the limit, and a huge size is no "corrupt header".
TEST(GridList, PictureSizeIsJudgedFromTheHeaderAlone) {
    using velmont::libdialog::uiinfo::decode_picture;
    using velmont::libdialog::uiinfo::PictureFormat;
    struct Case {
        std::uint32_t width, height;
        int colour_type;  // 0 grey, 2 RGB, 6 RGBA
    };
    // Sizes count one byte a sample: 12000 x 12000 RGBA is 576000000 bytes. 65536 x 8193 grey is
    // 536936448, just 65536 over 2^29. The two with a side of 0x7FFFFFFF test the product itself:
    // as RGBA it is about 8.6 thousand million and no longer fits 32 bits.
    for (const Case c : {Case{12000, 12000, 6}, Case{20000, 20000, 2}, Case{0x7FFFFFFF, 1, 0}, Case{1, 0x7FFFFFFF, 6},
                         Case{65536, 8193, 0}}) {
        SCOPED_TRACE(fmt::format("{}x{} type {}", c.width, c.height, c.colour_type));
        // Four MiB of filler, far beyond the 4096-byte bound below, so that a decoder which
        // started on the body would show up clearly.
        const std::string body(4 << 20, 'x');
        CountingSource source(png_with_header(c.width, c.height, c.colour_type, body));
        auto decoded = decode_picture(source, PictureFormat::Png);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "Insufficient memory");
        EXPECT_LT(source.furthest(), std::size_t{4096}) << "the body was read";
    }
    // Just within the limit: the body is read (and here found damaged).
    CountingSource within(png_with_header(16384, 32768, 0, std::string(4096, 'x')));
    // 16384 x 32768 grey is exactly 2^29 bytes and is let through, which together with the 65536 x
    // 8193 case pins the limit closely from both sides. The failure now comes from the decoder,
    // because the filler is no compressed data.
    auto decoded = decode_picture(within, PictureFormat::Png);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("PNG decoding failed: ", 0), 0u) << decoded.error();
    // The body runs from offset 41 to 4137, so passing 4096 means that nearly all of it was
    // reached.
    EXPECT_GT(within.furthest(), std::size_t{4096});
}

// Through the reader: a 12000 x 12000 RGBA header over a body of zeros.
TEST(GridList, HugeHeaderFailsWithInsufficientMemory) {
    AssetDir assets;
    // The header promises 576000000 bytes of pixels over a body of one MiB; the answer must be the
    // same as for a source in memory, now under the decode context with the path.
    assets.write("big.png", png_with_header(12000, 12000, 6, std::string(1 << 20, '\0')));
    assets.write("grids.json", "{\"grids\":[" + entry("big.png") + "]}");
    FakeTextures textures;
    auto outcome = read_list(assets, textures);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().text(),
              fmt::format("Unable to decode image file {} for grid menu\n\nCaused by:\n    Insufficient memory",
                          quoted_path(assets.path() / "big.png")));
}

// No bound on width or height but the decoded size: a picture one pixel
// taller or wider than 2^24 decodes, and is scaled to the routine's limit.
TEST(GridList, VeryWideAndTallPicturesDecode) {
    struct Case {
        int width, height;
    };
    // 16777217 is 2^24 + 1. At one grey byte a pixel the picture takes about 16 MiB, far below the
    // size limit, so a refusal could come only from a bound on one side.
    for (const Case c : {Case{16777217, 1}, Case{1, 16777217}}) {
        SCOPED_TRACE(fmt::format("{}x{}", c.width, c.height));
        AssetDir assets;
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(c.width) * c.height);
        // Dark first half and light second half along the long side, whichever side that is, so
        // the ends reveal a flipped or cut result after scaling.
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = i < grey.size() / 2 ? 40 : 200;
        std::string png;
        // Encodes in memory: the lambda captures nothing, as a C callback requires, and gets the
        // string through `ctx`. It appends, so output arriving in pieces would be kept whole. The
        // last argument is the row length in bytes, equal to the width for one channel.
        ASSERT_TRUE(stbi_write_png_to_func(
            [](void* ctx, void* data, int size) {
                static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
            },
            &png, c.width, c.height, 1, grey.data(), c.width));
        assets.write("long.png", png);
        assets.write("grids.json", "{\"grids\":[" + entry("long.png") + "]}");
        // The argument is the largest side this fake accepts; the expected sizes below follow from
        // it.
        FakeTextures textures(16384);
        auto outcome = read_list(assets, textures);
        ASSERT_TRUE(outcome.result) << outcome.result.error().text();
        EXPECT_EQ(textures.beyond_limit, 0);
        ASSERT_EQ(textures.uploads.size(), 1u);
        const auto& up = textures.uploads[0];
        const bool wide = c.width > c.height;
        // Scaling the short side by the same factor gives 1 * 16384 / 16777217, about 0.001, which
        // would round to 0. It must stay at 1, or there would be no picture left.
        EXPECT_EQ(up.width, wide ? 16384u : 1u);
        EXPECT_EQ(up.height, wide ? 1u : 16384u);
        // The first half dark, the second light, opaque.
        ASSERT_EQ(up.pixels.size(), std::size_t{16384} * 4);
        EXPECT_EQ(up.pixels[0], 40);
        EXPECT_EQ(up.pixels[3], 255);
        // Four bytes from the end is the red of the last pixel. Both samples lie at the far ends,
        // away from the middle where scaling may blend the halves.
        EXPECT_EQ(up.pixels[up.pixels.size() - 4], 200);
    }
}

// A picture beyond the routine's limit is scaled to fit with its aspect kept;
// one within it keeps its size.
TEST(GridList, PicturesBeyondTheTextureLimitAreScaledDown) {
    AssetDir assets;
    std::vector<std::uint8_t> rgba(std::size_t{20000} * 64 * 4);
    // p runs over pixels row by row, so p % 20000 is the column; columns 0 to 9999 become red and
    // the others blue.
    for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
        const bool left = p % 20000 < 10000;
        rgba[p * 4 + 0] = left ? 255 : 0;
        rgba[p * 4 + 1] = 0;
        rgba[p * 4 + 2] = left ? 0 : 255;
        rgba[p * 4 + 3] = 255;
    }
    std::string png;
    // Four channels, so the row length is 20000 * 4 bytes.
    ASSERT_TRUE(stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &png, 20000, 64, 4, rgba.data(), 20000 * 4));
    assets.write("wide.png", png);
    assets.write("grids.json", "{\"grids\":[" + entry("wide.png") + "," + entry("bar.png") + "]}");
    FakeTextures textures(16384);
    auto outcome = read_list(assets, textures);
    ASSERT_TRUE(outcome.result) << outcome.result.error().text();
    EXPECT_EQ(textures.beyond_limit, 0);
    ASSERT_EQ(textures.uploads.size(), 2u);
    const auto& up = textures.uploads[0];
    EXPECT_EQ(up.width, 16384u);
    EXPECT_EQ(up.height, 52u);  // 64 * 16384 / 20000, rounded
    // Reads one pixel of the scaled picture as ints, so that a mismatch prints as numbers and not
    // as characters. The index is widened before multiplying; px(16383, 51) starts at byte
    // 3407868, the last four of 16384 * 52 * 4 = 3407872.
    const auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * up.width + x) * 4;
        return std::array<int, 4>{up.pixels[i], up.pixels[i + 1], up.pixels[i + 2], up.pixels[i + 3]};
    };
    // Opposite corners are compared, far from the seam near column 8192, so scaling must leave
    // their colours exact.
    EXPECT_EQ(px(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(px(16383, 51), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(textures.uploads[1].width, 2u);
    EXPECT_EQ(textures.uploads[1].height, 2u);
}

// A grid list or translation file that is no regular file, or too large, is
// refused at once under the read context.
TEST(GridList, ListThatIsNoRegularFileIsRefusedUnread) {
    struct Case {
        // Serves the trace output alone; the file made is grids.json in each case.
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& p) { Fifo f(p); }, "Not a regular file (a FIFO)"},
        {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "Not a regular file (a character device)"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        {"65 MiB",
         [](const fs::path& p) {
             // resize_file needs an existing file, so an empty one is created and closed first.
             // Growing it writes no contents: 65 << 20 is 68157440 bytes, one MiB over the 64 MiB
             // (67108864) named in the message.
             std::ofstream(p).close();
             fs::resize_file(p, 65ULL << 20);
         },
         "File too large: 68157440 bytes (at most 67108864 bytes are read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetDir assets;
        // The case itself creates grids.json, so no JSON is written: the refusal has to come
        // before any contents matter.
        c.make(assets.path() / "grids.json");
        FakeTextures textures;
        auto outcome = read_list(assets, textures);
        ASSERT_FALSE(outcome.result);
        // The list reports these under the read context, whereas pictures of the same kinds fail
        // under the open context.
        EXPECT_EQ(outcome.result.error().text(),
                  "Failed to read the grid select params config.\n\nCaused by:\n    " + c.cause);
    }
}
