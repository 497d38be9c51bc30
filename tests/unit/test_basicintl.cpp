/*
 * Tests the translation dictionary: choosing a language for a locale, reading and checking JSON
 * files, and looking texts up. Most tests write small files into a temporary folder, load them
 * through Dictionary and compare the exact error chain or log records. The fixture installs a
 * fresh log capture for each test, and the parameterised suite builds on it to run a table of
 * language choices. Results of translate_once last for the whole process, so each helper function
 * that calls it is used by one test only. Where the outcome depends on the order in which keys are
 * visited, a test accepts each possible message or works out the order first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "tessary/basicintl.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/logging.hpp"

namespace fs = std::filesystem;
using tessary::basicintl::Dictionary;
using tessary::basicintl::LanguageSet;
using tessary::logging::Level;
using tessary::logging::testing::Capture;

namespace {

// googletest builds a new fixture object for each test, so neither files in `dir` nor captured
// records pass from one test to the next.
class BasicIntl : public ::testing::Test {
protected:
    // The capture is installed before the test body runs, so records of the very first load are
    // seen too.
    void SetUp() override {
        capture = std::make_shared<Capture>();
        tessary::logging::testing::replace({capture});
    }
    // Takes this test's capture out of the logger again, so that records written later do not land
    // in it.
    void TearDown() override { tessary::logging::testing::replace({}); }

    // Returns the messages of one level in the order they were logged. It also checks the sender:
    // a record of that level from another target fails the test, though its message is still
    // returned.
    std::vector<std::string> records(Level level) const {
        std::vector<std::string> out;
        for (const auto& e : capture->entries()) {
            if (e.level == level) {
                EXPECT_EQ(e.target, "tessary::basicintl");
                out.push_back(e.message);
            }
        }
        return out;
    }

    support::TempDir dir{"basicintl"};
    std::shared_ptr<Capture> capture;
};

// Both keys carry the same two languages, which a load demands of its files. Tests that need an
// incomplete set write their own text.
const char* en_ru = R"({
  "menu.ok": {"en": "OK", "ru": "Ладно"},
  "menu.quit": {"en": "Quit", "ru": "Выход"}
})";

// Adds the quotes and escapes nothing, so the expected messages match only while the file names
// used here stay plain.
std::string quoted_path(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

// ---------------------------------------------------------------------------
// Language choice

struct ChoiceCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters and digits.
    const char* name;
    const char* file;
    // Without a value it stands for a system that reports no locale, which is different from a
    // locale whose language the file lacks.
    std::optional<std::string> locale;
    const char* key;
    // The chosen language's text of `key`; empty: one of `either`.
    std::string expected;
    // Used where several languages are equally right because the file offers none of the default
    // ones.
    std::vector<std::string> either;
    std::vector<std::string> error_records;  // exact, in order; "*" stands for the picked code
};

class LanguageChoice : public BasicIntl, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LanguageChoice, PicksTheExpectedLanguage) {
    const ChoiceCase& c = GetParam();
    const fs::path file = dir.write("menus.json", c.file);
    auto dict = Dictionary::get_translation_for_locale({file}, c.locale);
    ASSERT_TRUE(dict.has_value()) << dict.error().text();
    const std::string text(dict->translate(c.key));
    std::string picked;
    if (!c.expected.empty()) {
        EXPECT_EQ(text, c.expected);
    } else {
        ASSERT_NE(std::find(c.either.begin(), c.either.end(), text), c.either.end()) << text;
    }
    std::vector<std::string> expected_errors;
    for (const auto& r : c.error_records) {
        // The code is worked out from the text, with "Hallo" meaning de and anything else it. That
        // holds only for the de_it file, so a row using "*" with other content would need this
        // step changed.
        if (r == "*") {
            // The picked code is the one whose text came out.
            const std::string code = text == "Hallo" ? "de" : "it";
            expected_errors.push_back("No default language choices available. Picking \"" + code + "\"");
        } else {
            expected_errors.push_back(r);
        }
    }
    // The whole list is compared, so an error record too many fails the case just as a missing one
    // does.
    EXPECT_EQ(records(Level::Error), expected_errors);
    // Every choice reports the locale and what the files offer.
    const auto infos = records(Level::Info);
    ASSERT_FALSE(infos.empty());
    // The log shows an optional value as Some("en-US") or None, and the expected text is built the
    // same way.
    const std::string locale_text = c.locale ? "Some(\"" + *c.locale + "\")" : "None";
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // comparison stops at the opening brace, so the order in which the languages are listed does
    // not matter.
    EXPECT_EQ(infos.front().rfind("System locale: " + locale_text + ".  Available language translations: {", 0), 0u)
        << infos.front();
    EXPECT_EQ(infos.back(), "Loaded translations from " + quoted_path(file));
}

// Has no "en", so it shows which language comes next when the locale's own is not offered.
const char* cn_ru = R"({"k": {"cn": "好", "ru": "Хорошо"}})";
// Has neither "en" nor "cn", so no default applies and the dictionary must take some language and
// log an error naming it.
const char* de_it = R"({"k": {"de": "Hallo", "it": "Ciao"}})";

// Together the rows fix the order of choice: the locale's primary subtag if the file has it, then
// en, then cn, then one of the languages offered, with an error record. For "fr-FR", en_ru gives
// "OK", cn_ru gives the cn text and de_it gives either text. The function at the end names each
// test after its row, as in PicksTheExpectedLanguage/RussianLocale.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    ::testing::Values(ChoiceCase{"LocalePresent", en_ru, "en-US", "menu.ok", "OK", {}, {}},
                      ChoiceCase{"RussianLocale", en_ru, "ru-RU", "menu.quit", "Выход", {}, {}},
                      ChoiceCase{"UnderscoreForm", en_ru, "ru_RU", "menu.ok", "Ладно", {}, {}},
                      // The primary subtag keeps its letter case: EN is not en, and the
                      // default choice (en) applies without a record of its own.
                      ChoiceCase{"LetterCaseCounts", en_ru, "EN-us", "menu.ok", "OK", {}, {}},
                      ChoiceCase{"LetterCaseCountsRu", cn_ru, "RU-ru", "k", "好", {}, {}},
                      ChoiceCase{"MissingLanguageGivesEn", en_ru, "fr-FR", "menu.ok", "OK", {}, {}},
                      ChoiceCase{"OnlyCnAndRuGivesCn", cn_ru, "fr-FR", "k", "好", {}, {}},
                      ChoiceCase{"NoDefaultCode", de_it, "fr-FR", "k", "", {"Hallo", "Ciao"}, {"*"}},
                      ChoiceCase{
                          "NoLocale", en_ru, std::nullopt, "menu.ok", "OK", {}, {"System did not provide a locale."}},
                      ChoiceCase{"NoLocaleNoDefault",
                                 de_it,
                                 std::nullopt,
                                 "k",
                                 "",
                                 {"Hallo", "Ciao"},
                                 {"System did not provide a locale.", "*"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BasicIntl, InvalidLocaleTagFailsWithTheParserErrorAlone) {
    const fs::path file = dir.write("menus.json", en_ru);
    for (const char* locale : {"12345", "en--US", "a"}) {
        auto dict = Dictionary::get_translation_for_locale({file}, std::string(locale));
        ASSERT_FALSE(dict.has_value()) << locale;
        // A chain of one: the file is sound and the fault lies in the locale, so no "Translation
        // file" context may be put over it.
        EXPECT_EQ(dict.error().chain().size(), 1u);
        EXPECT_EQ(dict.error().message().rfind("Invalid language tag", 0), 0u) << dict.error().message();
    }
}

TEST_F(BasicIntl, NoLanguageAtAll) {
    const fs::path empty_object = dir.write("empty.json", "{}");
    const fs::path empty_key = dir.write("emptykey.json", R"({"k": {}})");
    // No files, a file without keys and a key without languages must all end in the same message.
    for (const auto& files : std::vector<std::vector<fs::path>>{{}, {empty_object}, {empty_key}}) {
        auto dict = Dictionary::get_translation_for_locale(files, std::string("en-US"));
        ASSERT_FALSE(dict.has_value());
        EXPECT_EQ(dict.error().text(), "No language translations are available");
    }
    // A bad locale is found first.
    auto dict = Dictionary::get_translation_for_locale({empty_object}, std::string("12345"));
    ASSERT_FALSE(dict.has_value());
    EXPECT_EQ(dict.error().message().rfind("Invalid language tag", 0), 0u);
}

TEST_F(BasicIntl, EmptyFileListGivesAnEmptyDictionary) {
    // create() is given the language code directly, so there is no choice that could fail, and an
    // empty list is a valid load. get_translation_for_locale() refuses the same list, as the test
    // above shows.
    auto dict = Dictionary::create({}, "en");
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->size(), 0u);
    auto langs = Dictionary::get_language_list({});
    ASSERT_TRUE(langs.has_value());
    EXPECT_TRUE(langs->empty());
}

// ---------------------------------------------------------------------------
// Reading failures: each chain with its exact text

TEST_F(BasicIntl, MissingFile) {
    const fs::path missing = dir.path() / "missing.json";
    auto dict = Dictionary::get_translation_for_locale({missing}, std::string("en-US"));
    ASSERT_FALSE(dict.has_value());
    // The text starts with the outermost message and lists the causes below it. Two or more causes
    // are numbered from 0; a single one, as in the directory test below, stands without a number.
    EXPECT_EQ(dict.error().text(), "Translation file: " + quoted_path(missing) +
                                       "\n\nCaused by:\n    0: Failed to open the translations file: " +
                                       quoted_path(missing) + "\n    1: No such file or directory (os error 2)");
}

TEST_F(BasicIntl, InvalidUtf8IsAReadFailure) {
    // The byte 0xFF cannot occur anywhere in UTF-8, so the failure belongs to reading and the JSON
    // parser is not reached.
    const fs::path bad = dir.write("bad.json", "{\"k\": {\"en\": \"\xff\"}}");
    auto dict = Dictionary::get_translation_for_locale({bad}, std::string("en-US"));
    ASSERT_FALSE(dict.has_value());
    EXPECT_EQ(dict.error().text(), "Translation file: " + quoted_path(bad) +
                                       "\n\nCaused by:\n    0: Failed to read the translations file\n"
                                       "    1: stream did not contain valid UTF-8");
    // Overlong forms and encoded surrogates are not UTF-8 either.
    for (const char* bytes : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        // The four inputs are an overlong slash, the surrogate U+D800, U+110000, which is just
        // past the last code point, and a three-byte sequence cut short by the closing quote. Each
        // goes into the same file, replacing the one before.
        const fs::path f = dir.write("bad2.json", std::string("{\"k\": {\"en\": \"") + bytes + "\"}}");
        auto r = Dictionary::read_translation_file(f);
        ASSERT_FALSE(r.has_value());
        // read_translation_file() does not add the "Translation file" context, so the reading
        // stage comes first in the chain. The context appears only when a whole load calls it.
        EXPECT_EQ(r.error().chain().front(), "Failed to read the translations file");
    }
}

TEST_F(BasicIntl, DirectoryIsAReadFailure) {
    // On Linux a directory can be opened for reading and only the read fails, hence the read
    // message and not the one about opening.
    auto r = Dictionary::read_translation_file(dir.path());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Failed to read the translations file\n\nCaused by:\n    Is a directory (os error 21)");
}

// What is no regular file is refused unread, at once: a FIFO without a writer
// would block a read, /dev/zero would never end; an oversized file is
// refused before its bytes are taken.
TEST_F(BasicIntl, NoRegularFileOrTooLargeIsRefusedUnread) {
    // `make` creates the file inside the folder it is given, or names an existing device, and
    // returns the path to read. `cause` is the last message of the chain.
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path&)> make;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"FIFO",
         [](const fs::path& d) {
             const fs::path p = d / "fifo.json";
             EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
             return p;
         },
         "Not a regular file (a FIFO)"},
        {"/dev/zero", [](const fs::path&) { return fs::path("/dev/zero"); }, "Not a regular file (a character device)"},
        {"symlink to /dev/zero",
         [](const fs::path& d) {
             // The refusal must name what the link points to, so the type has to be taken from the
             // target and not from the link itself.
             fs::create_symlink("/dev/zero", d / "zero.json");
             return d / "zero.json";
         },
         "Not a regular file (a character device)"},
        {"65 MiB",
         [](const fs::path& d) {
             const fs::path p = d / "big.json";
             // resize_file needs an existing file, so an empty one is created first. Growing it
             // writes no data, which keeps the case quick: 65 << 20 is 68157440 bytes, one MiB
             // above the limit of 64 << 20 = 67108864.
             std::ofstream(p).close();
             fs::resize_file(p, 65ULL << 20);
             return p;
         },
         "File too large: 68157440 bytes (at most 67108864 bytes are read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.make(dir.path());
        auto r = Dictionary::read_translation_file(file);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text(), "Failed to read the translations file\n\nCaused by:\n    " + c.cause);
        // Through the whole load: the file's context over it.
        auto whole = Dictionary::get_translation_for_locale({file}, "en-US");
        ASSERT_FALSE(whole.has_value());
        EXPECT_EQ(whole.error().chain().front(), "Translation file: " + tessary::debugtext::quoted(file));
    }
}

TEST_F(BasicIntl, ParseFailuresNameLineAndColumn) {
    // The first member of each row also names the file it is written to, and the checks after the
    // loop read "bom" and "second_line" again by those names.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"bom", "\xEF\xBB\xBF{\"k\": {\"en\": \"x\"}}"},
        {"array", "[1, 2]"},
        {"string_top", "\"text\""},
        {"key_not_object", "{\"k\": \"x\"}"},
        {"text_null", "{\"k\": {\"en\": null}}"},
        {"text_number", "{\"k\": {\"en\": 5}}"},
        {"text_object", "{\"k\": {\"en\": {}}}"},
        {"text_array", "{\"k\": {\"en\": [\"x\"]}}"},
        {"trailing", "{\"k\": {\"en\": \"x\"}} {}"},
        {"truncated", "{\"k\": {\"en\": \"x\""},
        {"empty", ""},
        {"second_line", "{\n  \"k\": {\"en\": true}\n}"},
    };
    for (const auto& [name, content] : cases) {
        const fs::path f = dir.write(std::string(name) + ".json", content);
        auto dict = Dictionary::get_translation_for_locale({f}, std::string("en-US"));
        ASSERT_FALSE(dict.has_value()) << name;
        const auto& chain = dict.error().chain();
        // The three links are the file, the stage that failed and the parser's own message, which
        // must carry the position.
        ASSERT_EQ(chain.size(), 3u) << name;
        EXPECT_EQ(chain[0], "Translation file: " + quoted_path(f)) << name;
        EXPECT_EQ(chain[1], "Failed to parse translations file") << name;
        EXPECT_NE(chain[2].find("line "), std::string::npos) << name << ": " << chain[2];
        EXPECT_NE(chain[2].find("column "), std::string::npos) << name << ": " << chain[2];
    }
    // Read directly this time, without the file's context, so the parser's message is at index 1
    // and not 2. A byte-order mark has to be reported at the very first column.
    auto r = Dictionary::read_translation_file(dir.path() / "bom.json");
    EXPECT_NE(r.error().chain()[1].find("line 1, column 1"), std::string::npos) << r.error().chain()[1];
    r = Dictionary::read_translation_file(dir.path() / "second_line.json");
    EXPECT_NE(r.error().chain()[1].find("line 2"), std::string::npos) << r.error().chain()[1];
}

// The JSON reader stops at a NUL byte as at the end of the text; whatever
// follows the value must still be white space only.
TEST_F(BasicIntl, NulByteAfterTheValueFailsTheParse) {
    using namespace std::string_literals;
    // The s suffix builds std::string values with their full length. As plain C strings they would
    // end at the NUL, and the bytes this test is about would never reach the file.
    for (const std::string& content :
         {"{\"k\": {\"en\": \"x\"}}\0"s, "{\"k\": {\"en\": \"x\"}}\0{}"s, "{\"k\": {\"en\": \"x\"}}\n \0 [1]"s}) {
        const fs::path f = dir.write("nul.json", content);
        auto r = Dictionary::read_translation_file(f);
        ASSERT_FALSE(r.has_value()) << testing::PrintToString(content);
        ASSERT_EQ(r.error().chain().size(), 2u);
        EXPECT_EQ(r.error().chain()[0], "Failed to parse translations file");
        EXPECT_NE(r.error().chain()[1].find("line "), std::string::npos) << r.error().chain()[1];
    }
    auto r = Dictionary::read_translation_file(dir.write("nul.json", "{}\n \0"s));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().chain()[1].find("line 2, column 2"), std::string::npos) << r.error().chain()[1];
}

TEST_F(BasicIntl, LaterMemberReplacesEarlierAndEscapesResolve) {
    const fs::path f = dir.write("dup.json", R"({
        "a": {"en": "first", "ru": "x"},
        "a": {"en": "second\u00c4\n"},
        "b": {"en": "b1", "en": "b2"}
    })");
    auto content = Dictionary::read_translation_file(f);
    ASSERT_TRUE(content.has_value()) << content.error().text();
    ASSERT_EQ(content->size(), 2u);
    // Replacing is not merging: the "ru" text of the first "a" is gone as well.
    EXPECT_EQ(content->at("a").size(), 1u);  // the whole translations object was replaced
    EXPECT_EQ(content->at("a").at("en"), "second\xC3\x84\n");
    EXPECT_EQ(content->at("b").at("en"), "b2");
}

// ---------------------------------------------------------------------------
// Language sets

TEST_F(BasicIntl, IncompleteKeyReportsMissingCodesOrEmptyList) {
    // Exactly two keys; which one is visited first decides the message.
    const fs::path f = dir.write("menus.json", R"({"full": {"en": "F", "ru": "Ф"}, "part": {"en": "P"}})");
    auto content = Dictionary::read_translation_file(f);
    ASSERT_TRUE(content.has_value());
    // The file is read once beforehand only to learn the visiting order, which the full load below
    // is expected to repeat. If "full" comes first, the reference is {en, ru} and "part" lacks ru.
    // If "part" comes first, the reference is {en}, and "full" differs by having more, so the list
    // of missing codes is empty.
    const std::string first = content->begin()->first;
    const std::string expected = first == "full"
                                     ? "Translation dictionary is missing a translation to [\"ru\"] for \"part\""
                                     : "Translation dictionary is missing a translation to [] for \"full\"";
    auto dict = Dictionary::get_translation_for_locale({f}, std::string("en-US"));
    ASSERT_FALSE(dict.has_value());
    EXPECT_EQ(dict.error().text(), "Translation file: " + quoted_path(f) + "\n\nCaused by:\n    " + expected);
}

TEST_F(BasicIntl, ValidateTranslationSetFormsTheReferenceSet) {
    // Starts empty. The first key checked fills it with its own languages, and each later key must
    // have exactly the same ones.
    LanguageSet reference;
    ASSERT_TRUE(Dictionary::validate_translation_set("a", {{"en", "A"}, {"ru", "А"}}, reference).has_value());
    EXPECT_EQ(reference, (LanguageSet{"en", "ru"}));
    auto lacking = Dictionary::validate_translation_set("b", {{"en", "B"}}, reference);
    ASSERT_FALSE(lacking.has_value());
    EXPECT_EQ(lacking.error().text(), "Translation dictionary is missing a translation to [\"ru\"] for \"b\"");
    // An extra language is an error too, but only missing codes are listed, so the message shows
    // empty brackets.
    auto larger = Dictionary::validate_translation_set("c", {{"en", "C"}, {"ru", "Ц"}, {"de", "Z"}}, reference);
    ASSERT_FALSE(larger.has_value());
    EXPECT_EQ(larger.error().text(), "Translation dictionary is missing a translation to [] for \"c\"");
    auto other = Dictionary::validate_translation_set("d", {{"de", "D"}}, reference);
    ASSERT_FALSE(other.has_value());
    const std::string msg = other.error().text();
    // The order of codes inside the brackets is not fixed, so both orders are accepted.
    EXPECT_TRUE(msg == "Translation dictionary is missing a translation to [\"en\", \"ru\"] for \"d\"" ||
                msg == "Translation dictionary is missing a translation to [\"ru\", \"en\"] for \"d\"")
        << msg;
}

TEST_F(BasicIntl, EmptyTranslationsAmongCompleteKeysAlwaysFails) {
    const fs::path f = dir.write("menus.json", R"({"a": {"en": "A"}, "e": {}, "b": {"en": "B"}})");
    auto dict = Dictionary::get_translation_for_locale({f}, std::string("en-US"));
    ASSERT_FALSE(dict.has_value());
    const std::string text = dict.error().text();
    // Which message appears depends on the order in which the keys are visited. If "a" comes
    // before "e", for example, the reference set is {en} and "e" lacks it. The test demands only
    // that the load fails with one of these three texts.
    const bool no_language = text == "No language translations are available";
    const bool set_error = text == "Translation file: " + quoted_path(f) +
                                       "\n\nCaused by:\n    Translation dictionary is missing a translation to "
                                       "[\"en\"] for \"e\"";
    const bool no_translation = text == "No translation for key e, language en";
    EXPECT_TRUE(no_language || set_error || no_translation) << text;
}

TEST_F(BasicIntl, KeyWithoutTheChosenLanguage) {
    const fs::path f = dir.write("menus.json", en_ru);
    // Calling create() directly skips the choice of language, the step that would otherwise pick
    // only a code the files offer. That is how a code without any text gets as far as the lookup.
    auto dict = Dictionary::create({f}, "cn");
    ASSERT_FALSE(dict.has_value());
    const std::string text = dict.error().text();
    EXPECT_TRUE(text == "No translation for key menu.ok, language cn" ||
                text == "No translation for key menu.quit, language cn")
        << text;
}

TEST_F(BasicIntl, TwoFiles) {
    const fs::path first = dir.write("a.json", R"({"k": {"en": "one", "ru": "1"}, "only": {"en": "a", "ru": "a"}})");
    const fs::path second = dir.write("b.json", R"({"k": {"en": "two", "ru": "2"}})");
    auto dict = Dictionary::get_translation_for_locale({first, second}, std::string("en-GB"));
    ASSERT_TRUE(dict.has_value()) << dict.error().text();
    // Files are merged in the order given, so the later text of a shared key wins.
    EXPECT_EQ(dict->translate("k"), "two");
    // Files must agree on their languages but not on their keys: "only" is kept although the
    // second file does not have it.
    EXPECT_EQ(dict->translate("only"), "a");
    EXPECT_EQ(dict->size(), 2u);
    const auto infos = records(Level::Info);
    // One record for the choice of language and then one per file, in load order.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[1], "Loaded translations from " + quoted_path(first));
    EXPECT_EQ(infos[2], "Loaded translations from " + quoted_path(second));

    const fs::path different = dir.write("c.json", R"({"k": {"en": "three"}})");
    auto bad = Dictionary::get_translation_for_locale({first, different}, std::string("en-GB"));
    ASSERT_FALSE(bad.has_value());
    // The reference set carries over from file to file. The first file sets it to {en, ru}, so the
    // second fails for lacking ru although it is complete in itself.
    EXPECT_EQ(bad.error().text(), "Translation file: " + quoted_path(different) +
                                      "\n\nCaused by:\n    Translation dictionary is missing a translation to "
                                      "[\"ru\"] for \"k\"");
    // A later file that cannot be opened fails under its own context.
    const fs::path missing = dir.path() / "nope.json";
    auto gone = Dictionary::get_translation_for_locale({first, missing}, std::string("en-GB"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().chain().front(), "Translation file: " + quoted_path(missing));
}

// ---------------------------------------------------------------------------
// Lookups

TEST_F(BasicIntl, TextsOutliveTheDictionary) {
    const fs::path f = dir.write("menus.json", en_ru);
    // Both views are read after the dictionary is destroyed, so translate() must return text whose
    // storage does not belong to the dictionary.
    std::string_view ok, missing;
    {
        auto dict = Dictionary::get_translation_for_locale({f}, std::string("ru-RU"));
        ASSERT_TRUE(dict.has_value());
        ok = dict->translate("menu.ok");
        // The key is a temporary that ends with this statement. A view of the argument itself
        // would dangle, so the text shown for a missing key must be kept elsewhere.
        missing = dict->translate(std::string("no.such.key"));
    }
    EXPECT_EQ(ok, "Ладно");
    EXPECT_EQ(missing, "no.such.key");
}

// translate() logs on every call, so a missing key asked for twice gives two records. The
// translate_once tests below show the contrast.
TEST_F(BasicIntl, MissKeyShowsTheKeyAndLogsEachMiss) {
    Dictionary dict;
    EXPECT_EQ(dict.translate("menu.ok"), "menu.ok");
    EXPECT_EQ(dict.translate("menu.ok"), "menu.ok");
    EXPECT_EQ(records(Level::Error), (std::vector<std::string>{"No translation is available for \"menu.ok\"",
                                                               "No translation is available for \"menu.ok\""}));
}

namespace {
// Each of these functions holds one use site, and a site keeps its first result until the process
// ends. A test calling a site that another test has already used would get the old text and see no
// log record, so new tests need functions of their own.
std::string_view site_drawn_every_frame(const Dictionary& d) { return translate_once("test.site.frame", d); }
std::string_view first_site(const Dictionary& d) { return translate_once("test.site.twice", d); }
std::string_view second_site(const Dictionary& d) { return translate_once("test.site.twice", d); }
std::string_view raced_site(const Dictionary& d) { return translate_once("test.site.race", d); }
std::string_view filled_site(const Dictionary& d) { return translate_once("menu.ok", d); }
}  // namespace

TEST_F(BasicIntl, TranslateOnceLooksUpOncePerUseSite) {
    Dictionary empty;
    for (int frame = 0; frame < 50; ++frame) EXPECT_EQ(site_drawn_every_frame(empty), "test.site.frame");
    EXPECT_EQ(first_site(empty), "test.site.twice");
    EXPECT_EQ(second_site(empty), "test.site.twice");
    EXPECT_EQ(first_site(empty), "test.site.twice");
    // Three records for 53 calls: one for the site drawn in 50 frames and one for each of the two
    // sites sharing a key. The result is thus kept per site and not per key, and the repeated call
    // of first_site adds nothing.
    EXPECT_EQ(records(Level::Error), (std::vector<std::string>{"No translation is available for \"test.site.frame\"",
                                                               "No translation is available for \"test.site.twice\"",
                                                               "No translation is available for \"test.site.twice\""}));
}

TEST_F(BasicIntl, TranslateOnceKeepsItsFirstText) {
    const fs::path f = dir.write("menus.json", en_ru);
    auto en = Dictionary::get_translation_for_locale({f}, std::string("en-US"));
    auto ru = Dictionary::get_translation_for_locale({f}, std::string("ru-RU"));
    ASSERT_TRUE(en && ru);
    // The English dictionary must come first here, since whichever is used first fixes the text
    // for this site.
    EXPECT_EQ(filled_site(*en), "OK");
    // Later evaluations do not consult their dictionary argument.
    EXPECT_EQ(filled_site(*ru), "OK");
}

TEST_F(BasicIntl, TranslateOnceUnderConcurrentFirstUse) {
    Dictionary empty;
    constexpr int thread_count = 16;
    // Holds the threads until all 16 have arrived, so that they reach the site's first evaluation
    // as close together as possible.
    std::barrier start(thread_count);
    std::vector<const char*> seen(thread_count, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes only its own element, so the vector needs no lock. `i` is
            // captured by copy because the loop goes on changing it.
            seen[static_cast<std::size_t>(i)] = raced_site(empty).data();
        });
    }
    // All threads must be joined before `seen` and the log records are read.
    for (auto& t : threads) t.join();
    // Pointers are compared, not texts: every thread must get the same stored string, not an equal
    // copy.
    for (const char* p : seen) EXPECT_EQ(p, seen.front());
    // Only the pointer was kept, so the length is given again: "test.site.race" has 14 characters.
    EXPECT_EQ(std::string_view(seen.front(), 14), "test.site.race");
    EXPECT_EQ(records(Level::Error), (std::vector<std::string>{"No translation is available for \"test.site.race\""}));
}

// Has a suite name of its own because googletest does not allow TEST and TEST_F in the same suite,
// and no log capture is needed here.
TEST(BasicIntlEchoes, LongEchoesInReadErrorsAreCutWithAMarker) {
    const std::string digits(100000, '7');
    // An echo keeps at most 64 bytes. In the first row these are 64 digits; in the second, the
    // opening quote and 63 letters. That echo has 5009 bytes in all: the quote, 5000 letters and
    // the control character written out as the 8 characters <U+0001>. In the third row the quote
    // and 62 letters make 63 bytes, and the two-byte letter after them would end at 65, so the cut
    // falls before it.
    const struct {
        std::string text;
        std::string kept;    // the start of the echo that stays
        std::string marker;  // how the cut says what was cut
    } cases[] = {
        {R"({"k": {"en": )" + digits + "}}", "parsing '" + std::string(64, '7') + "...'", "(cut, 100000 bytes in all)"},
        {R"({"k": {"en": ")" + std::string(5000, 'a') + "\x01\"}}", "last read: '\"" + std::string(63, 'a') + "...'",
         "(cut, 5009 bytes in all)"},
        // A cut never splits a character.
        {R"({"k": {"en": ")" + std::string(62, 'a') + "\xc3\xa9" + std::string(300, 'x') + "\x01\"}}",
         "last read: '\"" + std::string(62, 'a') + "...'", "bytes in all)"},
    };
    for (const auto& c : cases) {
        auto result = Dictionary::parse_translation_text(c.text);
        ASSERT_FALSE(result.has_value());
        const std::string message = result.error().text();
        // The bound covers the whole message, not just the echo, even for input of 100000 bytes.
        // The failure output is cut to the same length, so a broken limit does not flood the test
        // log.
        EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
        EXPECT_NE(message.find(c.kept), std::string::npos) << message.substr(0, 400);
        EXPECT_NE(message.find(c.marker), std::string::npos) << message.substr(0, 400);
    }
    // Short echoes stay whole.
    auto shortish = Dictionary::parse_translation_text(R"({"k": {"en": "x"} zz})");
    ASSERT_FALSE(shortish.has_value());
    EXPECT_NE(shortish.error().text().find("last read: '\"x\"} z'"), std::string::npos) << shortish.error().text();
}
