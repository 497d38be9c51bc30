/*
 * Loads message dictionaries from JSON files shaped {key: {language: text}} and looks texts up by
 * key. get_translation asks for the system locale, one language is chosen from the first file, and
 * create then reads every file again, checks it and merges it. Each text passes a UTF-8 check and
 * then ShapeReader, which builds the content while the JSON is being read. A dictionary holds only
 * string views into a shared arena that lives for the whole run, so the views outlast both the
 * content and the dictionary.
 */
#include "tessary/basicintl.hpp"

#include "tessary/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <streambuf>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include "platform/files.hpp"
#include "platform/locale.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/logging.hpp"

namespace tessary::basicintl {

namespace {

constexpr std::string_view log_target = "tessary::basicintl";

// Texts handed out by dictionaries live for the whole run: they are copied
// once into this arena, which is never released.
std::string_view keep_forever(std::string_view text) {
    // A deque leaves its elements in place when it grows at the end, so views handed out earlier
    // stay valid; a vector would move short strings and break them. The lock covers only the
    // append, as stored texts do not change afterwards.
    static std::mutex mutex;
    static auto* arena = new std::deque<std::string>();
    std::lock_guard lock(mutex);
    return arena->emplace_back(text);
}

std::string os_error_text(int code) {
    return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// Far beyond any real translation file; a larger one is refused unread.
constexpr std::uint64_t max_translation_file_bytes = 64ULL * 1024 * 1024;

std::string file_context(const std::filesystem::path& file) {
    return fmt::format("Translation file: {}", debugtext::quoted(file));
}

// A read-only stream over the text that tells how much of it the JSON reader
// has taken, so that shape errors can name a line and column.
class CountingBuffer final : public std::streambuf {
public:
    explicit CountingBuffer(const std::string& text) {
        // The stream interface wants char*, but only a read area is set up and nothing writes
        // through it. The text must stay alive and unchanged as long as this buffer.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
    [[nodiscard]] std::size_t consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// Line and column (both from 1) of the last byte taken, as the reader counts them.
std::string position_text(const std::string& text, std::size_t consumed) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < consumed && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

// The reader quotes what it read in '...'; a 100,000-digit number would be
// echoed whole. Longer echoes keep their start and say how long they were.
std::string cut_long_echoes(const std::string& what) {
    constexpr std::size_t kept = 64;
    std::string out;
    std::size_t at = 0;
    while (at < what.size()) {
        const std::size_t open = what.find('\'', at);
        const std::size_t close = open == std::string::npos ? open : what.find('\'', open + 1);
        // A quote without a partner ends the loop, and the last append copies the rest as it is.
        if (close == std::string::npos) break;
        const std::size_t length = close - open - 1;
        out.append(what, at, open + 1 - at);
        if (length <= kept) {
            out.append(what, open + 1, length + 1);
        } else {
            // cut is the index of the first byte to drop. If a two-byte letter fills bytes 63 and
            // 64, byte 64 is a continuation byte, so cut falls to 63 and the whole letter goes.
            std::size_t cut = kept;
            // Not inside a UTF-8 sequence.
            while (cut > 0 && (static_cast<unsigned char>(what[open + 1 + cut]) & 0xC0) == 0x80) --cut;
            out.append(what, open + 1, cut);
            out += fmt::format("...' (cut, {} bytes in all)", length);
        }
        at = close + 1;
    }
    out.append(what, std::min(at, what.size()), std::string::npos);
    return out;
}

// Reads exactly the two-level shape: {key: {language: text}}. Later members
// of the same name replace earlier ones.
class ShapeReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    ShapeReader(const std::string& text, const CountingBuffer& buffer) : text_(text), buffer_(buffer) {}

    // None of these values fits at any depth. A handler that returns false stops the parse, so
    // end_array is not reached.
    bool null() override { return wrong("null"); }
    bool boolean(bool) override { return wrong("a boolean"); }
    bool number_integer(number_integer_t) override { return wrong("a number"); }
    bool number_unsigned(number_unsigned_t) override { return wrong("a number"); }
    bool number_float(number_float_t, const string_t&) override { return wrong("a number"); }
    bool binary(binary_t&) override { return wrong("binary data"); }
    bool start_array(std::size_t) override { return wrong("an array"); }
    bool end_array() override { return false; }

    bool string(string_t& value) override {
        // Depth 2 is entered only through start_object at depth 1, so current_ is set by the time
        // it is used below.
        if (depth_ != 2) return wrong("a string");
        (*current_)[language_] = std::move(value);
        return true;
    }
    // For {"hi": {"en": "Hello"}} the outer brace raises depth_ to 1, "hi" goes to key_, the inner
    // brace points current_ at content["hi"] and raises depth_ to 2, and the text is stored under
    // "en". The closing braces bring depth_ back to 0.
    bool start_object(std::size_t) override {
        if (depth_ == 2) return wrong("an object");
        if (depth_ == 1) {
            // A repeated key's later translations object replaces the earlier one.
            current_ = &content[key_];
            current_->clear();
        }
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            key_ = std::move(name);
        } else {
            language_ = std::move(name);
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // Drop the reader's "[json.exception.parse_error.101] " tag.
        if (!what.empty() && what.front() == '[') {
            if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
        }
        error = cut_long_echoes(what);
        return false;
    }

    TranslationFile content;
    std::string error;

private:
    // What was expected follows from depth_: in {"hi": 5} it is 1 at the number, so the message
    // asks for an object of translations.
    bool wrong(std::string_view found) {
        std::string_view expected = depth_ == 0   ? "an object of message keys"
                                    : depth_ == 1 ? "an object of translations"
                                                  : "a string";
        error = fmt::format("invalid type: {}, expected {} at {}", found, expected,
                            position_text(text_, buffer_.consumed()));
        return false;
    }

    // Both are only referred to, so they must outlive the reader.
    const std::string& text_;
    const CountingBuffer& buffer_;
    // Number of open objects: 0 before the outer brace, 1 among message keys, 2 among languages.
    int depth_ = 0;
    std::string key_;
    std::string language_;
    std::unordered_map<std::string, std::string>* current_ = nullptr;
};

Result<TranslationFile> parse_translations(const std::string& text) {
    // The reader would skip a byte-order mark silently; the format does not allow one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("syntax error at line 1, column 1: unexpected byte-order mark");
    }
    // The text goes through a stream and not straight to the reader, so that a shape error can ask
    // buffer how far reading has come.
    CountingBuffer buffer(text);
    std::istream stream(&buffer);
    ShapeReader reader(text, buffer);
    // The true makes anything but white space after the value an error, and the false refuses
    // comments.
    const bool ok = nlohmann::json::sax_parse(stream, &reader, nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        return fail(reader.error.empty() ? std::string("malformed translations") : reader.error);
    }
    // The reader takes a NUL byte for the end of the text. Before the end of the
    // value that is an error of its own; after it, it would hide what follows.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        // For the bytes "{", "}", NUL, "x", nul is 2, and counting 3 bytes names column 3, the NUL
        // itself.
        return fail(fmt::format("syntax error at {}: unexpected NUL byte; expected end of input",
                                position_text(text, nul + 1)));
    }
    return std::move(reader.content);
}

std::string language_list_debug(const std::vector<std::string>& codes) {
    std::string out = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) out += ", ";
        out += debugtext::quoted(codes[i]);
    }
    return out + "]";
}

std::string language_set_debug(const LanguageSet& codes) {
    std::string out = "{";
    bool first = true;
    for (const auto& code : codes) {
        if (!first) out += ", ";
        first = false;
        out += debugtext::quoted(code);
    }
    return out + "}";
}

// The primary language subtag of a well-formed tag, exactly as written.
Result<std::string> primary_language(std::string_view locale) {
    // ICU only judges whether the tag is well formed; the result is cut from the tag itself.
    // "en_US" becomes "en-US" and yields "en"; a tag without a hyphen is returned whole, since
    // find gives npos.
    std::string tag(locale);
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale parsed = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || parsed.isBogus()) {
        return fail(fmt::format("Invalid language tag {}: {}", debugtext::quoted(tag),
                                U_FAILURE(status) ? u_errorName(status) : "not well-formed"));
    }
    return tag.substr(0, tag.find('-'));
}

}  // namespace

Result<TranslationFile> Dictionary::read_translation_file(const std::filesystem::path& file) {
    auto text = platform::read_bounded_file(file, max_translation_file_bytes);
    if (!text) {
        const platform::FileError& error = text.error().error;
        // An os_code of 0 means there is no system error to look up, so the description is used.
        Error cause(error.os_code != 0 ? os_error_text(error.os_code) : error.description);
        if (text.error().at_open) {
            return fail(std::move(cause).context(
                fmt::format("Failed to open the translations file: {}", debugtext::quoted(file))));
        }
        return fail(std::move(cause).context("Failed to read the translations file"));
    }
    return parse_translation_text(*text);
}

Result<TranslationFile> Dictionary::parse_translation_text(const std::string& text) {
    // Checked before parsing, so that bad bytes are reported as a failed read and not as a syntax
    // error.
    if (!utf8::is_valid(text)) {
        return fail(Error("stream did not contain valid UTF-8").context("Failed to read the translations file"));
    }
    auto parsed = parse_translations(text);
    if (!parsed) return fail(std::move(parsed.error()).context("Failed to parse translations file"));
    return parsed;
}

// Takes the languages of one key in the first file as the languages on offer. Other keys and files
// are not compared here; create does that and fails if they differ.
Result<LanguageSet> Dictionary::get_language_list(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return LanguageSet{};
    auto content = read_translation_file(files.front());
    if (!content) return fail(std::move(content.error()).context(file_context(files.front())));
    LanguageSet languages;
    if (!content->empty()) {
        for (const auto& [language, text] : content->begin()->second) languages.insert(language);
    }
    return languages;
}

// Tries en, cn and ru in that order, then takes whichever language the set gives first: {"de",
// "ru"} gives "ru", while {"de"} gives "de" and logs an error.
Result<std::string> pick_default_language(const LanguageSet& available) {
    for (const char* code : {"en", "cn", "ru"}) {
        if (available.contains(code)) return std::string(code);
    }
    if (available.empty()) return fail("No language translations are available");
    const std::string& picked = *available.begin();
    logging::error(log_target, "No default language choices available. Picking \"{}\"", picked);
    return picked;
}

Result<Dictionary> Dictionary::get_translation(const std::vector<std::filesystem::path>& files) {
    return get_translation_for_locale(files, platform::system_locale());
}

// A locale that is not a well-formed tag is an error, but a missing locale or one without
// translations falls back to a default: "fr_CA" with {"en", "ru"} looks for "fr" and ends with
// "en". Without files there is no language to pick and the call fails.
Result<Dictionary> Dictionary::get_translation_for_locale(const std::vector<std::filesystem::path>& files,
                                                          const std::optional<std::string>& locale) {
    auto available = get_language_list(files);
    if (!available) return fail(std::move(available.error()));
    logging::info(log_target, "System locale: {}.  Available language translations: {}",
                  debugtext::optional_text(locale), language_set_debug(*available));
    std::string language;
    if (!locale) {
        logging::error(log_target, "System did not provide a locale.");
        auto picked = pick_default_language(*available);
        if (!picked) return fail(std::move(picked.error()));
        language = std::move(*picked);
    } else {
        auto primary = primary_language(*locale);
        if (!primary) return fail(std::move(primary.error()));
        if (available->contains(*primary)) {
            language = std::move(*primary);
        } else {
            auto picked = pick_default_language(*available);
            if (!picked) return fail(std::move(picked.error()));
            language = std::move(*picked);
        }
    }
    return create(files, language);
}

// The first set of languages that is not empty becomes the reference, and later keys must have
// exactly the same set. With reference {"en", "ru"}, a key that has only "en" fails and "ru" is
// named as missing.
Result<void> Dictionary::validate_translation_set(std::string_view key,
                                                  const std::unordered_map<std::string, std::string>& translations,
                                                  LanguageSet& reference) {
    LanguageSet languages;
    for (const auto& [language, text] : translations) languages.insert(language);
    if (reference.empty()) reference = languages;
    if (languages == reference) return {};
    std::vector<std::string> missing;
    for (const auto& code : reference) {
        if (!languages.contains(code)) missing.push_back(code);
    }
    return fail(fmt::format("Translation dictionary is missing a translation to {} for \"{}\"",
                            language_list_debug(missing), key));
}

Result<void> Dictionary::validate_translation_file(const TranslationFile& content, LanguageSet& reference) {
    for (const auto& [key, translations] : content) {
        if (auto ok = validate_translation_set(key, translations, reference); !ok) return ok;
    }
    return {};
}

// Later files win: a key already in the map keeps its stored copy and gets the new text. create
// drops content after each file, so keys and texts are copied into the arena before the map refers
// to them.
Result<void> Dictionary::add_translations(std::unordered_map<std::string_view, std::string_view>& map,
                                          const TranslationFile& content, std::string_view language) {
    for (const auto& [key, translations] : content) {
        auto found = translations.find(std::string(language));
        // Validation only makes the keys agree with each other, so a language that none of them
        // has is caught here.
        if (found == translations.end()) {
            return fail(fmt::format("No translation for key {}, language {}", key, language));
        }
        const std::string_view text = keep_forever(found->second);
        if (auto existing = map.find(key); existing != map.end()) {
            existing->second = text;
        } else {
            map.emplace(keep_forever(key), text);
        }
    }
    return {};
}

Result<Dictionary> Dictionary::create(const std::vector<std::filesystem::path>& files, std::string_view language) {
    Dictionary dictionary;
    // Shared by all files, so the second file is measured against the languages of the first.
    LanguageSet reference;
    for (const auto& file : files) {
        auto content = read_translation_file(file);
        if (!content) return fail(std::move(content.error()).context(file_context(file)));
        // Checked before merging. On a failure the partly filled dictionary is dropped, so the
        // caller gets all files or an error.
        if (auto ok = validate_translation_file(*content, reference); !ok) {
            return fail(std::move(ok.error()).context(file_context(file)));
        }
        if (auto ok = add_translations(dictionary.translations_, *content, language); !ok) {
            return fail(std::move(ok.error()));
        }
        logging::info(log_target, "Loaded translations from {}", debugtext::quoted(file));
    }
    return dictionary;
}

std::string_view Dictionary::translate(std::string_view key) const {
    if (auto found = translations_.find(key); found != translations_.end()) return found->second;
    logging::error(log_target, "No translation is available for \"{}\"", key);
    // The caller's key may be short-lived, so a lasting copy of it is returned in place of the
    // text.
    return keep_forever(key);
}

}  // namespace tessary::basicintl
