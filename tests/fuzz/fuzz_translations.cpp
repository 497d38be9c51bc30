// Arbitrary bytes as a translation file: the reader, the language choice for a
// fixed locale (en-US) and the dictionary build behind it. Every input must end
// in a dictionary or in an error value.
//
// Two checks beyond "no crash, no leak, no undefined behaviour":
// - the in-memory reading steps and the real file path give the same outcome;
// - a general JSON reader agrees on which texts have the two-level shape, and
//   on their content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"
#include "tessary/basicintl.hpp"
#include "tessary/logging.hpp"

namespace fs = std::filesystem;
using tessary::basicintl::Dictionary;
using tessary::basicintl::LanguageSet;
using tessary::basicintl::TranslationFile;

namespace {

[[noreturn]] void broken(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_translations: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Takes every record so that the formatting of logged texts runs too.
class NullMember final : public tessary::logging::Member {
public:
    [[nodiscard]] bool enabled(tessary::logging::Level, std::string_view) const override { return true; }
    void log(const tessary::logging::Record& record) override { bytes_ += record.message.size(); }
    void flush() override {}
    [[nodiscard]] tessary::logging::Level level() const override { return tessary::logging::Level::Trace; }

private:
    std::size_t bytes_ = 0;
};

fs::path g_dir;
fs::path g_file;

const std::string fuzz_locale = "en-US";

// What the byte-order-mark rule and the UTF-8 rule leave for a JSON reader to decide.
std::optional<TranslationFile> reference_shape(const std::string& text) {
    // JSON has no place for a raw NUL byte; the general reader stops at one.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    // Every member's value counts, also one that a later member of the same name replaces.
    bool shape = true;
    const auto check = [&shape](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
            case E::array_start: shape = false; break;
            case E::object_start: shape = shape && depth < 2; break;
            case E::value: shape = shape && (depth == 2 ? parsed.is_string() : parsed.is_object()); break;
            default: break;
        }
        return true;
    };
    const nlohmann::json doc = nlohmann::json::parse(text, check, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object() || !shape) return std::nullopt;
    TranslationFile out;
    for (const auto& [key, translations] : doc.items()) {
        if (!translations.is_object()) return std::nullopt;
        auto& texts = out[key];
        for (const auto& [language, value] : translations.items()) {
            if (!value.is_string()) return std::nullopt;
            texts[language] = value.get<std::string>();
        }
    }
    return out;
}

void check_reader(const std::string& text, const tessary::Result<TranslationFile>& content) {
    if (content) {
        if (text.starts_with("\xEF\xBB\xBF")) broken("a byte-order mark was accepted");
    } else {
        const auto& chain = content.error().chain();
        if (chain.size() != 2) broken("reader error without exactly one cause", content.error().text());
        if (chain[0] != "Failed to read the translations file" && chain[0] != "Failed to parse translations file") {
            broken("unexpected reader error", content.error().text());
        }
        if (chain[1].empty()) broken("reader error with an empty cause", content.error().text());
    }
    if (text.starts_with("\xEF\xBB\xBF")) return;
    const auto expected = reference_shape(text);
    if (content.has_value() != expected.has_value()) {
        broken(content ? "accepted a text that is not the two-level shape" : "refused a text of the two-level shape",
               content ? std::string_view("") : std::string_view(content.error().text()));
    }
    if (content && *content != *expected) broken("content differs from the JSON reader's");
}

// The error text of a failure, or the dictionary's size: the two roads must agree.
struct Outcome {
    bool ok = false;
    std::string error;
    std::size_t size = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The dictionary build of Dictionary::get_translation_for_locale for one file,
// step by step over the in-memory content.
Outcome build_in_memory(const tessary::Result<TranslationFile>& content) {
    const std::string context = "Translation file: \"" + g_file.string() + "\"";
    if (!content) return {false, content.error().context(context).text(), 0};
    LanguageSet available;
    if (!content->empty()) {
        for (const auto& [language, text] : content->begin()->second) available.insert(language);
    }
    std::string language;
    if (available.contains("en")) {
        language = "en";
    } else {
        auto picked = tessary::basicintl::pick_default_language(available);
        if (!picked) return {false, picked.error().text(), 0};
        language = *picked;
    }
    LanguageSet reference;
    if (auto ok = Dictionary::validate_translation_file(*content, reference); !ok) {
        return {false, ok.error().context(context).text(), 0};
    }
    // The whole file shares one language set, which holds the chosen language.
    for (const auto& [key, translations] : *content) {
        if (translations.size() != reference.size()) broken("validation passed with unequal language sets");
        if (!translations.contains(language)) broken("validation passed without the chosen language");
    }
    std::unordered_map<std::string_view, std::string_view> map;
    if (auto ok = Dictionary::add_translations(map, *content, language); !ok) return {false, ok.error().text(), 0};
    if (map.size() != content->size()) broken("dictionary size differs from the file's key count");
    for (const auto& [key, translations] : *content) {
        const auto found = map.find(key);
        if (found == map.end() || found->second != translations.at(language)) broken("dictionary text differs");
    }
    return {true, {}, map.size()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessary::logging::install({std::make_shared<NullMember>()});
    // Removed at exit with the static holding it.
    static const support::TempDir dir("fuzz-translations", support::memory_temp_base());
    g_dir = dir.path();
    g_file = g_dir / "menus.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto content = Dictionary::parse_translation_text(text);
    check_reader(text, content);
    const Outcome in_memory = build_in_memory(content);

    {
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) broken("cannot write the input file");
    }
    const auto dictionary = Dictionary::get_translation_for_locale({g_file}, fuzz_locale);
    const Outcome from_file =
        dictionary ? Outcome{true, {}, dictionary->size()} : Outcome{false, dictionary.error().text(), 0};
    if (!(from_file == in_memory)) {
        broken("the file road and the in-memory road disagree",
               (from_file.ok ? std::string("file: ok") : "file: " + from_file.error) + "\n" +
                   (in_memory.ok ? std::string("memory: ok") : "memory: " + in_memory.error));
    }
    if (dictionary && content) {
        for (const auto& [key, translations] : *content) {
            const auto en = translations.find("en");
            if (en != translations.end() && dictionary->translate(key) != en->second) {
                broken("lookup differs from the file's en text");
            }
        }
    }
    return 0;
}
