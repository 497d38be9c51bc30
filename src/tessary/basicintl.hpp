// Translations: message key -> text of one language chosen from the system locale.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tessary/error.hpp"

namespace tessary::basicintl {

using LanguageSet = std::unordered_set<std::string>;
// key -> (language code -> text)
using TranslationFile = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

class Dictionary {
public:
    Dictionary() = default;

    // Chooses the language from the system locale and builds the dictionary.
    static Result<Dictionary> get_translation(const std::vector<std::filesystem::path>& files);
    // As above with the locale given (absent: the system gave none).
    static Result<Dictionary> get_translation_for_locale(const std::vector<std::filesystem::path>& files,
                                                         const std::optional<std::string>& locale);
    // Builds the dictionary for one language ("new").
    static Result<Dictionary> create(const std::vector<std::filesystem::path>& files, std::string_view language);

    // The key's text; a missing key logs an error and answers a copy of the key.
    // The text lives for the whole run.
    [[nodiscard]] std::string_view translate(std::string_view key) const;

    static Result<LanguageSet> get_language_list(const std::vector<std::filesystem::path>& files);
    static Result<TranslationFile> read_translation_file(const std::filesystem::path& file);
    // The reading steps after the file's bytes are in memory: the UTF-8 check and
    // the parse, with read_translation_file's error values.
    static Result<TranslationFile> parse_translation_text(const std::string& text);
    static Result<void> validate_translation_file(const TranslationFile& content, LanguageSet& reference);
    static Result<void> validate_translation_set(std::string_view key,
                                                 const std::unordered_map<std::string, std::string>& translations,
                                                 LanguageSet& reference);
    static Result<void> add_translations(std::unordered_map<std::string_view, std::string_view>& map,
                                         const TranslationFile& content, std::string_view language);

    [[nodiscard]] std::size_t size() const { return translations_.size(); }

private:
    // Keys and texts point into storage that is never released.
    std::unordered_map<std::string_view, std::string_view> translations_;
};

Result<std::string> pick_default_language(const LanguageSet& available);

}  // namespace tessary::basicintl

// Translates `key` once per use site: the site's own process-wide cell is
// filled at its first evaluation (exactly once, even when threads race) and
// answered unchanged afterwards, without consulting the dictionary again.
#define translate_once(key, dict)                                  \
    ([&]() -> std::string_view {                                   \
        static const std::string_view MSG = (dict).translate(key); \
        return MSG;                                                \
    }())
