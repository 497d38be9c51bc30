/*
 * Turns a JSON grid list plus its picture files into textures for the grid menu, and keeps the
 * GUI's mode, frame statistics and replay-file picker. GridSelectParams::read_grid_select_params
 * drives the loading: it reads the list file, has GridListReader parse it, then opens, decodes and
 * uploads one picture per entry. The parser reports errors by throwing JsonFailure with a byte
 * offset, which from_json turns into a Result with line and column. Pictures pass through a
 * PictureSource, which decode_picture rewinds between passes over the same data. The picker works
 * on a detached thread and answers through the event channel, so the GUI thread does not wait for
 * the dialog.
 */
#include "velmont/libdialog/uiinfo.hpp"

#include "tessary/utf8.hpp"

#include <fmt/format.h>
#include "framework/framework.hpp"
#include "platform/files.hpp"

// The picture decoder, compiled here with no bound on width or height of its
// own: the decoded-size limit below is the only one. STB_IMAGE_STATIC keeps
// it apart from the system's shared copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Compiling the implementation into this unit also makes the library's internal stbi__ functions
// callable, which decode_picture relies on for its header pass. The value is the largest 32-bit
// signed int, so it excludes no side length that an int can hold.
#define STBI_MAX_DIMENSIONS 0x7FFFFFFF
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "tessary/debugtext.hpp"
#include "tessary/guiutil.hpp"
#include "tessary/logging.hpp"

namespace velmont::libdialog::uiinfo {

namespace dt = tessary::debugtext;
using tessary::Error;
using tessary::Result;

// ---------------------------------------------------------------------------
// Debug texts

std::string GridSelectParamsData::debug() const {
    // The four required strings are quoted directly. The other three go through optional_text
    // because they may be absent, which is a different state from holding an empty text.
    return dt::RecordBuilder("GridSelectParamsData")
        .field("metaverse", dt::quoted(metaverse))
        .field("grid", dt::quoted(grid))
        .field("picture_bar", dt::quoted(picture_bar))
        .field("home_url", dt::quoted(home_url))
        .field("join_url", dt::optional_text(join_url))
        .field("login_url", dt::optional_text(login_url))
        .field("comment", dt::optional_text(comment))
        .finish();
}

// Prints the handle's bits as a number with a 0x prefix, so a handle of 255 shows as
// TextureId(0xff). The cast needs ImTextureID to be a type that converts to an integer this way,
// such as a pointer.
std::string texture_id_debug(ImTextureID id) {
    return fmt::format("TextureId({:#x})", reinterpret_cast<std::uintptr_t>(id));
}

// Two different things are called picture_bar here: inside data it is the file name from the list,
// while the outer one is the texture made from that file.
std::string GridSelectParams::debug() const {
    return dt::RecordBuilder("GridSelectParams")
        .field("data", data.debug())
        .field("picture_bar", texture_id_debug(picture_bar))
        .finish();
}

// ---------------------------------------------------------------------------
// The grid list's JSON reader.
//
// A strict RFC 8259 reader that reads the two record shapes directly, so that
// duplicate keys, missing fields and wrong types are reported where they stand
// in the text, in reading order. Positions: line counted from 1, column = bytes
// of that line taken when the reader stopped (the offending byte or token
// included; after the closing bracket for missing fields and wrong lengths).

namespace {

// Counts every open bracket, known or skipped. An entry inside the usual object form already sits
// at depth 3 (top object, grids array, entry), so an unknown field within it may nest 125
// containers deeper.
constexpr int kMaxDepth = 128;

// Thrown by the reader and caught in from_json. The offset is the number of bytes taken from the
// start of the text; it becomes a line and column only when an error is really reported.
struct JsonFailure {
    std::string message;
    std::size_t offset;
};

// The order matters three times over: it is the element order of an entry written as an array, it
// gives the index that required_field and optional_field switch on, and it puts the required names
// first.
constexpr std::array<std::string_view, 7> kFieldNames = {"metaverse", "grid",      "picture_bar", "home_url",
                                                         "join_url",  "login_url", "comment"};
// Indices 0 to 3 must be present in an object entry; indices 4 to 6 may be missing or null. Moving
// a name across this border means changing the two field selectors as well.
constexpr std::size_t kRequiredFields = 4;

// A recursive-descent reader over one text. Each method starts at pos_ and leaves it just behind
// what it took, and a failure leaves by exception, so callers need no error checks between steps.
// After a failure depth_ is not restored, so an instance serves for one document() call.
class GridListReader {
public:
    explicit GridListReader(std::string_view text) : s_(text) {}

    // Accepts the record in two shapes: an object with a grids key, or an array whose single
    // element is the grids list. So {"grids": []} and [[]] both give an empty list.
    GridSelectParamsDataJson document() {
        GridSelectParamsDataJson out;
        skip_ws();
        const int c = peek();
        if (c == '{') {
            open_container();
            out.grids = top_object();
            --depth_;
        } else if (c == '[') {
            open_container();
            bool first = true;
            if (!next_element(first)) {
                fail("invalid length 0, expected struct GridSelectParamsDataJson with 1 element");
            }
            out.grids = grids_value();
            // The array form holds exactly one element, so anything but the closing bracket is an
            // error here.
            end_fixed_sequence();
            --depth_;
        } else {
            invalid_type("struct GridSelectParamsDataJson");
        }
        skip_ws();
        // Only whitespace may follow the record; a second value after it fails with its first byte
        // counted in the position.
        if (pos_ < s_.size()) fail_here("trailing characters");
        return out;
    }

private:
    // --- basic reading -----------------------------------------------------
    [[noreturn]] void fail(std::string message) const { throw JsonFailure{std::move(message), pos_}; }
    // Fails with the byte under the reader taken.
    [[noreturn]] void fail_here(std::string message) {
        // At the end of the text there is no byte to take, so the position stays at the text's
        // length.
        if (pos_ < s_.size()) ++pos_;
        fail(std::move(message));
    }

    // Going through unsigned char keeps bytes from 0x80 up positive, so -1 can stand for the end
    // of the text without clashing with a real byte.
    [[nodiscard]] int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
    // Takes the byte it returns. At the end it returns -1 without moving, so repeated calls there
    // are harmless to pos_.
    int next() { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_++]) : -1; }
    void skip_ws() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            // These four bytes are the whole of JSON's whitespace. Others, such as a form feed or
            // a leading byte-order mark, are left for the caller to reject.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    // The bracket is taken before the depth check, so the reported position includes it. Depth 128
    // still passes and the 129th open container fails. Each caller lowers depth_ again once its
    // closing bracket is read.
    void open_container() {
        ++pos_;
        if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
    }

    // The text after the opening double quote, up to and including the closing one.
    // A string that is only skipped is checked for its syntax alone: any four
    // hexadecimal digits make an escape there, paired surrogates or not.
    std::string string_body(bool skipping = false) {
        std::string out;
        while (true) {
            const int c = next();
            // This test must come before the control-character test, since -1 is also below 0x20
            // and would get the wrong message.
            if (c < 0) fail("EOF while parsing a string");
            if (c == '"') return out;
            if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                // Bytes from 0x80 up are copied unchanged and not checked as UTF-8 here;
                // read_grid_select_params validates the whole text before parsing.
                out += static_cast<char>(c);
                continue;
            }
            const int e = next();
            switch (e) {
                // No break is needed, because fail does not return.
                case -1: fail("EOF while parsing a string");
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    if (skipping) {
                        // Called for its checks and for moving past the digits; the value is
                        // dropped, since a skipped string's content is not used.
                        hex4();
                    } else {
                        append_code_point(out, unicode_escape());
                    }
                    break;
                default: fail("invalid escape");
            }
        }
    }

    // After "\u": four hexadecimal digits, and for a leading surrogate the
    // trailing "\uXXXX" as well.
    char32_t unicode_escape() {
        const char32_t first = hex4();
        if (first >= 0xDC00 && first <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (first < 0xD800 || first > 0xDBFF) return first;
        const int backslash = next();
        if (backslash < 0) fail("EOF while parsing a string");
        if (backslash != '\\') fail("unexpected end of hex escape");
        const int u = next();
        if (u < 0) fail("EOF while parsing a string");
        if (u != 'u') fail("unexpected end of hex escape");
        const char32_t second = hex4();
        if (second < 0xDC00 || second > 0xDFFF) fail("lone leading surrogate in hex escape");
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    // Each digit shifts the earlier ones up by four bits: for 00e9 the value runs 0, 0, 14, 233.
    // Both letter cases are accepted, and four digits cannot exceed 0xFFFF.
    char32_t hex4() {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = next();
            if (c < 0) fail("EOF while parsing a string");
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                fail("invalid escape");
            }
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    // Writes UTF-8, with the length chosen by the size of the code point: U+00E9 becomes C3 A9 and
    // U+20AC becomes E2 82 AC. Lone surrogates do not get here, because unicode_escape either
    // pairs or rejects them.
    static void append_code_point(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The rest of true, false or null after its first letter.
    void literal_rest(std::string_view rest) {
        // Compares byte by byte, so a wrong letter fails with that letter counted in the position.
        // What follows the word is left to the caller: "nullx" passes here and fails at the next
        // separator check.
        for (const char expected : rest) {
            const int c = next();
            if (c < 0) fail("EOF while parsing a value");
            if (c != static_cast<unsigned char>(expected)) fail("expected ident");
        }
    }

    // A number at the reader; answers how it is told in "invalid type" messages.
    // A number that is only skipped is checked for its syntax alone, so any
    // magnitude passes.
    std::string number(bool skipping = false) {
        // Scans the grammar by hand first and converts afterwards, because from_chars alone would
        // accept forms that JSON forbids, such as a leading zero. Kept strings cannot be numbers,
        // so the result is used just for an error message.
        const std::size_t start = pos_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++pos_;
        }
        auto digit = [this] { return peek() >= '0' && peek() <= '9'; };
        // Guards each place where the grammar demands at least one digit: after the sign, after
        // the point and after the exponent mark. So "-", "1." and "1e+" all fail.
        auto need_digit = [&] {
            if (peek() < 0) fail("EOF while parsing a value");
            if (!digit()) fail_here("invalid number");
        };
        need_digit();
        const std::size_t int_start = pos_;
        if (peek() == '0') {
            ++pos_;
            // A leading zero must stand alone: 0 and 0.5 pass, while 012 fails with the 1 counted
            // in the position.
            if (digit()) fail_here("invalid number");
        } else {
            while (digit()) ++pos_;
        }
        const std::size_t int_digits = pos_ - int_start;
        bool is_float = false;
        if (peek() == '.') {
            is_float = true;
            ++pos_;
            need_digit();
            while (digit()) ++pos_;
        }
        long long exponent = 0;
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            ++pos_;
            bool exp_negative = false;
            if (peek() == '+' || peek() == '-') {
                exp_negative = peek() == '-';
                ++pos_;
            }
            need_digit();
            while (digit()) {
                // Stops growing once it reaches six digits, so a very long exponent cannot
                // overflow. The largest value is 99999 * 10 + 9 = 999999; further digits are still
                // consumed.
                if (exponent < 100000) exponent = exponent * 10 + (peek() - '0');
                ++pos_;
            }
            if (exp_negative) exponent = -exponent;
        }
        if (skipping) return {};
        const std::string_view text = s_.substr(start, pos_ - start);
        // An integer that does not fit 64 bits falls through and is told as a floating point value
        // instead of failing. 18446744073709551615 still fits the unsigned case; one more does
        // not.
        if (!is_float) {
            if (negative) {
                long long value = 0;
                const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
                if (r.ec == std::errc()) return fmt::format("integer `{}`", value);
            } else {
                unsigned long long value = 0;
                const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
                if (r.ec == std::errc()) return fmt::format("integer `{}`", value);
            }
        }
        double value = 0.0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        if (r.ec == std::errc::result_out_of_range) {
            // Too small to hold is zero; too large is an error.
            const bool zero_int = int_digits == 1 && s_[int_start] == '0';
            // The sign of digits plus exponent separates the two kinds of range error. For 1e400
            // it is 1 + 400 = 401, so the number is too large; for 1e-400 it is 1 - 400 = -399, so
            // it is too small and becomes zero.
            if (!zero_int && static_cast<long long>(int_digits) + exponent > 0) fail("number out of range");
            value = negative ? -0.0 : 0.0;
        }
        std::string shown = fmt::format("{}", value);
        // Keeps a whole value recognisable as floating point: 1e2 is formatted as 100 and becomes
        // 100.0. The letters cover exponent forms, inf and nan, which must not get the suffix.
        if (shown.find_first_of(".eni") == std::string::npos) shown += ".0";
        return fmt::format("floating point `{}`", shown);
    }

    // Reads the value at the reader far enough to name it in an "invalid type"
    // message (a container only up to its opening bracket) and fails.
    [[noreturn]] void invalid_type(std::string_view expected) {
        skip_ws();
        std::string found;
        const int c = peek();
        switch (c) {
            case -1: fail("EOF while parsing a value");
            case '{': ++pos_; found = "map"; break;
            case '[': ++pos_; found = "sequence"; break;
            case '"': ++pos_; found = "string " + dt::quoted(string_body()); break;
            case 't': ++pos_; literal_rest("rue"); found = "boolean `true`"; break;
            case 'f': ++pos_; literal_rest("alse"); found = "boolean `false`"; break;
            case 'n': ++pos_; literal_rest("ull"); found = "null"; break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    found = number();
                } else {
                    fail_here("expected value");
                }
        }
        fail(fmt::format("invalid type: {}, expected {}", found, expected));
    }

    // --- containers --------------------------------------------------------
    // Moves to the next element of an array whose "[" is taken; false at its "]".
    bool next_element(bool& first) {
        skip_ws();
        int c = peek();
        // Tested before the flag, so it ends both an empty array and one whose last element has
        // just been read.
        if (c == ']') {
            ++pos_;
            return false;
        }
        if (first) {
            // A first element needs no comma. Whether the byte found here really starts a value is
            // left to the method that reads the element.
            if (c < 0) fail("EOF while parsing a list");
        } else if (c == ',') {
            ++pos_;
            skip_ws();
            c = peek();
            if (c == ']') fail_here("trailing comma");
            if (c < 0) fail("EOF while parsing a value");
        } else if (c < 0) {
            fail("EOF while parsing a list");
        } else {
            fail_here("expected `,` or `]`");
        }
        first = false;
        return true;
    }

    // The end of an array of a fixed number of elements.
    void end_fixed_sequence() {
        // Called after the last expected element has been read. A comma followed by another
        // element fails too, so surplus elements are not dropped quietly.
        skip_ws();
        const int c = peek();
        if (c == ']') {
            ++pos_;
            return;
        }
        if (c == ',') {
            ++pos_;
            skip_ws();
            if (peek() == ']') fail_here("trailing comma");
            fail_here("trailing characters");
        }
        if (c < 0) fail("EOF while parsing a list");
        fail_here("expected `,` or `]`");
    }

    // Moves to the next key of an object whose "{" is taken and reads it; false at its "}".
    bool next_key(bool& first, std::string& key, bool skipping = false) {
        skip_ws();
        int c = peek();
        if (c == '}') {
            ++pos_;
            return false;
        }
        if (first) {
            if (c < 0) fail("EOF while parsing an object");
        } else if (c == ',') {
            ++pos_;
            skip_ws();
            c = peek();
            if (c == '}') fail_here("trailing comma");
            if (c < 0) fail("EOF while parsing a value");
        } else if (c < 0) {
            fail("EOF while parsing an object");
        } else {
            fail_here("expected `,` or `}`");
        }
        first = false;
        // Also catches a first byte that is neither a quote nor a closing brace, such as an
        // unquoted name.
        if (c != '"') fail_here("key must be a string");
        ++pos_;
        // While skipping, the key's escapes are checked just for syntax, so a key with an unpaired
        // surrogate passes inside an ignored value but fails in a record.
        key = string_body(skipping);
        return true;
    }

    void colon() {
        skip_ws();
        const int c = peek();
        if (c == ':') {
            ++pos_;
            return;
        }
        if (c < 0) fail("EOF while parsing an object");
        fail_here("expected `:`");
    }

    // Reads and drops any value; nesting is bounded by kMaxDepth.
    void skip_value() {
        skip_ws();
        const int c = peek();
        switch (c) {
            case -1: fail("EOF while parsing a value");
            case '{': {
                open_container();
                bool first = true;
                std::string key;
                while (next_key(first, key, true)) {
                    colon();
                    skip_value();
                }
                --depth_;
                return;
            }
            case '[': {
                open_container();
                bool first = true;
                while (next_element(first)) skip_value();
                --depth_;
                return;
            }
            case '"': ++pos_; string_body(true); return;
            case 't': ++pos_; literal_rest("rue"); return;
            case 'f': ++pos_; literal_rest("alse"); return;
            case 'n': ++pos_; literal_rest("ull"); return;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    number(true);
                    return;
                }
                fail_here("expected value");
        }
    }

    // --- the records -------------------------------------------------------
    std::vector<GridSelectParamsData> top_object() {
        std::optional<std::vector<GridSelectParamsData>> grids;
        bool first = true;
        std::string key;
        while (next_key(first, key)) {
            if (key == "grids") {
                if (grids) fail("duplicate field `grids`");
                colon();
                grids = grids_value();
            } else {
                colon();
                skip_value();
            }
        }
        if (!grids) fail("missing field `grids`");
        return std::move(*grids);
    }

    // Only an array will do: null in place of the list is an invalid type, not an empty list. One
    // bad entry fails the whole list.
    std::vector<GridSelectParamsData> grids_value() {
        skip_ws();
        if (peek() != '[') invalid_type("a sequence");
        open_container();
        std::vector<GridSelectParamsData> entries;
        bool first = true;
        while (next_element(first)) entries.push_back(entry());
        --depth_;
        return entries;
    }

    // An entry may be written with named fields or as a bare array in the order of kFieldNames.
    // Both forms end in field_value, so the type rules for a field are the same.
    GridSelectParamsData entry() {
        skip_ws();
        const int c = peek();
        if (c == '{') return entry_object();
        if (c == '[') return entry_array();
        invalid_type("struct GridSelectParamsData");
    }

    // The default stands for index 3. Callers must pass an index below kRequiredFields, since a
    // larger one would also land on home_url.
    static std::string* required_field(GridSelectParamsData& d, std::size_t index) {
        switch (index) {
            case 0: return &d.metaverse;
            case 1: return &d.grid;
            case 2: return &d.picture_bar;
            default: return &d.home_url;
        }
    }
    // Indices are the positions in kFieldNames, so counting starts at 4; the default stands for
    // index 6.
    static std::optional<std::string>* optional_field(GridSelectParamsData& d, std::size_t index) {
        switch (index) {
            case 4: return &d.join_url;
            case 5: return &d.login_url;
            default: return &d.comment;
        }
    }

    // The index alone decides whether null is acceptable: string_value rejects it for the first
    // four fields, and optional_string_value maps it to nullopt for the rest.
    void field_value(GridSelectParamsData& d, std::size_t index) {
        if (index < kRequiredFields) {
            *required_field(d, index) = string_value();
        } else {
            *optional_field(d, index) = optional_string_value();
        }
    }

    std::string string_value() {
        skip_ws();
        if (peek() != '"') invalid_type("a string");
        ++pos_;
        return string_body();
    }

    std::optional<std::string> optional_string_value() {
        skip_ws();
        // No other JSON value starts with n, so this one byte settles the choice. Something like
        // nul then fails in literal_rest instead of being taken for a wrong type.
        if (peek() == 'n') {
            ++pos_;
            literal_rest("ull");
            return std::nullopt;
        }
        return string_value();
    }

    GridSelectParamsData entry_object() {
        open_container();
        GridSelectParamsData d;
        // Tracks presence apart from content, so a field given as an empty string counts as
        // present, and an optional field given as null still makes a second one a duplicate.
        std::array<bool, kFieldNames.size()> seen{};
        bool first = true;
        std::string key;
        while (next_key(first, key)) {
            const auto it = std::find(kFieldNames.begin(), kFieldNames.end(), key);
            // Keys are matched exactly, including case. An unknown one is read past, so a list may
            // carry extra fields.
            if (it == kFieldNames.end()) {
                colon();
                skip_value();
                continue;
            }
            const auto index = static_cast<std::size_t>(it - kFieldNames.begin());
            if (seen[index]) fail(fmt::format("duplicate field `{}`", kFieldNames[index]));
            seen[index] = true;
            colon();
            field_value(d, index);
        }
        // Runs after the closing brace is taken and reports the first missing name in table order,
        // whatever order the text used. Optional fields are not checked and stay nullopt.
        for (std::size_t i = 0; i < kRequiredFields; ++i) {
            if (!seen[i]) fail(fmt::format("missing field `{}`", kFieldNames[i]));
        }
        --depth_;
        return d;
    }

    GridSelectParamsData entry_array() {
        open_container();
        GridSelectParamsData d;
        bool first = true;
        // Unlike the object form, all seven positions must be filled; an unused optional field has
        // to be written as null. An array of three strings fails with "invalid length 3".
        for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
            if (!next_element(first)) {
                fail(fmt::format("invalid length {}, expected struct GridSelectParamsData with 7 elements", i));
            }
            field_value(d, i);
        }
        end_fixed_sequence();
        --depth_;
        return d;
    }

    // A view into the caller's text, which must outlive the reader. The strings handed out are
    // copies and do not depend on it.
    std::string_view s_;
    // Number of bytes taken so far. It only moves forward, so on failure it marks how far the
    // reader got.
    std::size_t pos_ = 0;
    // Containers open at present; raised in open_container and lowered by the method that read the
    // closing bracket.
    int depth_ = 0;
};

std::string with_position(std::string_view text, const JsonFailure& failure) {
    const std::size_t offset = std::min(failure.offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
    return fmt::format("{} at line {} column {}", failure.message, line, column);
}

}  // namespace

// The boundary where the reader's exceptions end: callers see a failed Result with the position in
// its text. Other exceptions, such as one for exhausted memory, pass through.
Result<GridSelectParamsDataJson> GridSelectParamsDataJson::from_json(std::string_view text) {
    try {
        return GridListReader(text).document();
    } catch (const JsonFailure& failure) {
        return tessary::fail(with_position(text, failure));
    }
}

// ---------------------------------------------------------------------------
// Files and pictures

namespace {

// Far beyond any real grid list; a larger file is refused unread.
constexpr std::uint64_t kMaxGridListBytes = 64ULL * 1024 * 1024;

std::string os_message(int error_number) {
    if (error_number == 0) return "unknown input/output error";
    return std::generic_category().message(error_number);
}

// A code of zero means the operating system gave no reason, so the description carried by the
// error is used in its place.
std::string file_error_text(const platform::FileError& error) {
    return error.os_code != 0 ? os_message(error.os_code) : error.description;
}

}  // namespace

// Judges by the last extension alone, without opening the file; decode_picture later checks that
// the content agrees. Photo.old.JPG gives jpg and so Jpeg.
std::expected<PictureFormat, std::string> picture_format_from_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A dot at index 0 marks a hidden file, not an extension, so a file named just ".png" has no
    // format.
    if (dot == std::string::npos || dot == 0) return std::unexpected("The image format could not be determined");
    std::string ext = name.substr(dot + 1);
    // Folds ASCII letters by hand, so the result does not change with the locale.
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ext == "png") return PictureFormat::Png;
    if (ext == "jpg" || ext == "jpeg") return PictureFormat::Jpeg;
    struct Known {
        std::string_view ext;
        std::string_view format;
    };
    // Recognised only to give a better message: a .webp file is refused by its format's name,
    // while an extension outside this table gets the general text.
    static constexpr Known kOthers[] = {
        {"gif", "Gif"},  {"bmp", "Bmp"},  {"tif", "Tiff"},     {"tiff", "Tiff"}, {"webp", "WebP"},
        {"ico", "Ico"},  {"tga", "Tga"},  {"pnm", "Pnm"},      {"pbm", "Pnm"},   {"pgm", "Pnm"},
        {"ppm", "Pnm"},  {"pam", "Pnm"},  {"hdr", "Hdr"},      {"exr", "OpenExr"}, {"avif", "Avif"},
        {"qoi", "Qoi"},  {"dds", "Dds"},  {"ff", "Farbfeld"},  {"farbfeld", "Farbfeld"},
    };
    for (const Known& k : kOthers) {
        if (ext == k.ext) return std::unexpected(fmt::format("The image format {} is not supported", k.format));
    }
    return std::unexpected("The image format could not be determined");
}

namespace {

std::string decoder_message(PictureFormat format, std::string_view reason) {
    const char* name = format == PictureFormat::Png ? "PNG" : "JPEG";
    // The decoder answers this when no format accepts the header it was given.
    if (reason == "unknown image type") reason = "corrupt header";
    return fmt::format("{} decoding failed: {}", name, reason);
}

// The decoder's view of a PictureSource; a read error ends the data and is
// reported instead of the decoder's own complaint about the missing bytes.
struct SourceReader {
    // Held by reference, so the source must outlive the reader. One instance serves several
    // decoding passes, and the source's position carries over between them until it is rewound.
    PictureSource& source;
    std::optional<std::string> error;

    // The decoder's C interface has no way to return an error text, so the first one is kept in
    // error and zero bytes are reported. Later calls then stop at once and cannot overwrite it.
    static int read(void* user, char* data, int size) {
        auto& self = *static_cast<SourceReader*>(user);
        if (self.error || size <= 0) return 0;
        auto got = self.source.read(std::as_writable_bytes(std::span(data, static_cast<std::size_t>(size))));
        if (!got) {
            self.error = std::move(got.error());
            return 0;
        }
        return static_cast<int>(*got);
    }
    static void skip(void* user, int n) {
        auto& self = *static_cast<SourceReader*>(user);
        if (self.error || n <= 0) return;
        if (auto skipped = self.source.skip(static_cast<std::uint64_t>(n)); !skipped) self.error = skipped.error();
    }
    // Reports the end after an error as well, so the decoder stops asking for data that will not
    // come.
    static int eof(void* user) {
        auto& self = *static_cast<SourceReader*>(user);
        return self.error || self.source.at_end() ? 1 : 0;
    }
    // The decoder passes the user pointer back to each of these functions, so it must point to a
    // SourceReader.
    static constexpr stbi_io_callbacks callbacks{&read, &skip, &eof};
};

}  // namespace

// Runs in passes over the source: signature, header size, sample width for PNG, then the pixels.
// Each later pass begins with a rewind, and the size limit is applied before the pixel buffer is
// allocated. Errors come back as plain text, to which the caller adds the file name.
std::expected<tessary::guiutil::DecodedImage, std::string> decode_picture(PictureSource& source,
                                                                         PictureFormat format) {
    // The format's signature: the other decoder is never tried.
    static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Holds a PNG file up to the end of its dimensions: 8 signature bytes, 4 of chunk length, 4 of
    // chunk type, then width at offset 16 and height at offset 20.
    std::array<std::byte, 24> head{};
    std::size_t have = 0;
    // A single read may return fewer bytes than asked for, so it repeats until the buffer is full
    // or the data ends. A shorter file is not an error yet; the checks below look at have.
    while (have < head.size()) {
        auto got = source.read(std::span(head).subspan(have));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        have += *got;
    }
    if (format == PictureFormat::Png) {
        if (have < sizeof kPngSignature || std::memcmp(head.data(), kPngSignature, sizeof kPngSignature) != 0) {
            return std::unexpected(decoder_message(format, "not a PNG file (bad signature)"));
        }
        // The format allows at most 2^31 - 1 a side; the decoder would call
        // more "too large", which is no question of memory.
        const auto be32 = [&](std::size_t at) {
            // PNG stores numbers with the highest byte first: the bytes 00 00 01 00 give 256.
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | std::to_integer<std::uint32_t>(head[at + i]);
            return v;
        };
        // A file shorter than 24 bytes skips this test, since its dimensions were not fully read;
        // the header reader then judges it.
        if (have >= 24 && (be32(16) > 0x7FFFFFFFu || be32(20) > 0x7FFFFFFFu)) {
            return std::unexpected(decoder_message(format, "corrupt header (a side beyond 2^31 - 1 pixels)"));
        }
    } else {
        const auto b = [&](std::size_t i) { return std::to_integer<unsigned>(head[i]); };
        // A JPEG opens with the marker FF D8, and the FF after it starts the next marker. The
        // length test comes first because unread bytes in head are zero.
        if (have < 3 || b(0) != 0xFF || b(1) != 0xD8 || b(2) != 0xFF) {
            return std::unexpected(decoder_message(format, "not a JPEG file (no start-of-image marker)"));
        }
    }

    // The size from the header alone; the limit applies before the rest is read.
    int width = 0, height = 0, channels = 0;
    // The signature check has moved the source forward, so it is rewound before the decoder sees
    // it.
    SourceReader reader{source, std::nullopt};
    if (auto rewound = source.rewind(); !rewound) return std::unexpected(rewound.error());
    // The chosen format's own header reader, so that its reason is not
    // replaced by the other format's refusal.
    stbi__context context;
    // A local copy, because stbi__start_callbacks takes a pointer to non-const callbacks and the
    // shared table is constexpr.
    stbi_io_callbacks callbacks = SourceReader::callbacks;
    stbi__start_callbacks(&context, &callbacks, &reader);
    const int known = format == PictureFormat::Png ? stbi__png_info(&context, &width, &height, &channels)
                                                   : stbi__jpeg_info(&context, &width, &height, &channels);
    if (!known) {
        if (reader.error) return std::unexpected(*reader.error);
        const std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        // These two reasons concern size, not damage, so they get the same text as the limit below
        // instead of being called a decoding failure.
        if (reason == "too large" || reason == "outofmem") return std::unexpected("Insufficient memory");
        return std::unexpected(decoder_message(format, reason));
    }
    bool wide = false;
    if (format == PictureFormat::Png) {
        // The header pass consumed part of the data and the sample-width test starts from the
        // beginning again. Without the rewind it would look for the signature in the middle of the
        // file.
        if (auto rewound = source.rewind(); !rewound) return std::unexpected(rewound.error());
        wide = stbi_is_16_bit_from_callbacks(&SourceReader::callbacks, &reader) != 0;
        if (reader.error) return std::unexpected(*reader.error);
    }
    // The factors are widened before multiplying, because an int product could overflow. A picture
    // of 1000 by 500 pixels with 4 channels needs 2,000,000 bytes, or 4,000,000 when samples are
    // 16 bits wide.
    const std::uint64_t decoded = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                  static_cast<std::uint64_t>(channels) * (wide ? 2U : 1U);
    // A size exactly at the limit is still accepted.
    if (decoded > kMaxDecodedPictureBytes) return std::unexpected("Insufficient memory");

    if (auto rewound = source.rewind(); !rewound) return std::unexpected(rewound.error());
    // The 16-bit loader keeps the full precision of wide samples, which the other one would reduce
    // to 8 bits. The final 0 asks for the file's own channel count, so nothing is expanded to RGBA
    // here.
    void* pixels = wide ? static_cast<void*>(stbi_load_16_from_callbacks(&SourceReader::callbacks, &reader, &width,
                                                                         &height, &channels, 0))
                        : static_cast<void*>(
                              stbi_load_from_callbacks(&SourceReader::callbacks, &reader, &width, &height, &channels, 0));
    if (pixels == nullptr) {
        if (reader.error) return std::unexpected(*reader.error);
        const std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        if (reason == "outofmem" || reason == "too large") return std::unexpected("Insufficient memory");
        return std::unexpected(decoder_message(format, reason));
    }
    tessary::guiutil::DecodedImage image;
    // The decoder's buffer is handed on as it is: no copy of the pixels.
    image.decoder_pixels = std::shared_ptr<const std::uint8_t>(static_cast<const std::uint8_t*>(pixels),
                                                               [](const std::uint8_t* p) {
                                                                   // The buffer belongs to the decoder's allocator, so
                                                                   // it must go back through stbi_image_free and not
                                                                   // delete. The shared_ptr also runs this if creating
                                                                   // its control block throws, so the pixels do not
                                                                   // leak.
                                                                   stbi_image_free(const_cast<std::uint8_t*>(p));
                                                               });
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = channels;
    image.bits_per_sample = wide ? 16 : 8;
    // In bytes, computed from the dimensions the final pass reported, so it describes the buffer
    // that was really returned.
    image.decoder_size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                         static_cast<std::size_t>(channels) * (wide ? 2U : 1U);
    return image;
}

namespace {

// A picture file as the decoder reads it: never past the size it had when opened.
class FileSource final : public PictureSource {
public:
    // Takes over the open file, so the handle lives as long as this source. The overrides below
    // pass calls on and turn file errors into the plain text that decode_picture works with.
    explicit FileSource(platform::InputFile file) : file_(std::move(file)) {}
    std::expected<std::size_t, std::string> read(std::span<std::byte> buffer) override {
        auto got = file_.read(buffer);
        if (!got) return std::unexpected(file_error_text(got.error()));
        return *got;
    }
    std::expected<void, std::string> skip(std::uint64_t count) override {
        auto skipped = file_.skip(count);
        if (!skipped) return std::unexpected(file_error_text(skipped.error()));
        return {};
    }
    std::expected<void, std::string> rewind() override {
        auto rewound = file_.rewind();
        if (!rewound) return std::unexpected(file_error_text(rewound.error()));
        return {};
    }
    [[nodiscard]] bool at_end() const override { return file_.at_end(); }

private:
    platform::InputFile file_;
};

// The first control character of a path text (C0, DEL or C1), if any.
std::optional<char32_t> control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = tessary::utf8::decode(text, i, cp);
        if (n == 0) return std::nullopt;  // the reader only hands out valid UTF-8
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return cp;
        i += n;
    }
    return std::nullopt;
}

}  // namespace

// Returns the textures in list order, or the first error with context; no partial list is handed
// back. The pictures are handled one after another, so one decoded image at a time is held here.
Result<std::vector<GridSelectParams>> GridSelectParams::read_grid_select_params(
    const std::filesystem::path& filename, const std::filesystem::path& asset_dir,
    framework::GuiTextures& gui_routine) {
    // With std::filesystem, joining an absolute filename replaces asset_dir; a relative one is
    // looked up beneath it.
    const std::filesystem::path list_path = asset_dir / filename;
    auto text = platform::read_bounded_file(list_path, kMaxGridListBytes);
    if (!text) {
        // Separates a file that could not be opened, where the name helps, from one that failed
        // while being read.
        if (text.error().at_open) {
            return tessary::fail(Error(file_error_text(text.error().error))
                                     .context(fmt::format("Failed to open the grid select params config file: {}",
                                                          dt::quoted(filename))));
        }
        return tessary::fail(
            Error(file_error_text(text.error().error)).context("Failed to read the grid select params config."));
    }
    // Must come before parsing, because the JSON reader copies high bytes without checking them
    // and control_character depends on valid sequences.
    if (!tessary::utf8::is_valid(*text)) {
        return tessary::fail(
            Error("stream did not contain valid UTF-8").context("Failed to read the grid select params config."));
    }
    auto parsed = GridSelectParamsDataJson::from_json(*text);
    if (!parsed) {
        return tessary::fail(std::move(parsed.error()).context("Failed to parse grid select params config file."));
    }
    // The parsed strings are copies, so the raw text, which may be as large as 64 MiB, can be
    // given up before pictures take memory.
    text->clear();
    text->shrink_to_fit();

    std::vector<GridSelectParams> grids;
    grids.reserve(parsed->grids.size());
    // Not const, because each entry is moved into the result at the end of its turn.
    for (GridSelectParamsData& entry : parsed->grids) {
        // A quit request between pictures ends a long start-up at once.
        framework::end_if_quit_requested();
        const std::filesystem::path picture = asset_dir / entry.picture_bar;
        const std::string shown = dt::quoted(picture);
        // Printed and flushed before the file is opened, so the console names the picture in
        // progress even if loading it fails or takes long.
        fmt::print(stdout, "Metaverse: {} Grid: {} Picture bar image file: {}\n", entry.metaverse, entry.grid,
                   shown);
        std::fflush(stdout);

        const std::string open_context = fmt::format("Unable to open image file {} for grid menu", shown);
        const std::string decode_context = fmt::format("Unable to decode image file {} for grid menu", shown);
        // The operating system would take a NUL for the end of the name and
        // open a shorter one; no file name holds control characters here.
        if (const auto cp = control_character(entry.picture_bar)) {
            // The number is padded to at least four hexadecimal digits: a newline in the name
            // shows as U+000A.
            return tessary::fail(
                Error(fmt::format("The path holds the control character U+{:04X}", static_cast<std::uint32_t>(*cp)))
                    .context(open_context));
        }
        // Opening refuses what is no regular file without reading it; the
        // extension then picks the decoder before a byte is read.
        auto file = platform::InputFile::open(picture);
        if (!file) return tessary::fail(Error(file_error_text(file.error())).context(open_context));
        const auto format = picture_format_from_extension(picture);
        if (!format) return tessary::fail(Error(format.error()).context(decode_context));

        // Memory can also run out outside the decoder, for example while wrapping the pixels or
        // growing a buffer. Catching it here gives the same error as a picture over the limit,
        // with the file named, instead of ending the program.
        try {
            FileSource source(std::move(*file));
            auto image = decode_picture(source, *format);
            if (!image) return tessary::fail(Error(image.error()).context(decode_context));
            const ImTextureID texture = tessary::guiutil::load_image(std::move(*image), gui_routine);
            // The entry is empty of its texts after this move, so everything that needs them,
            // including the messages above, was built earlier in the turn.
            grids.push_back(GridSelectParams{std::move(entry), texture});
        } catch (const std::bad_alloc&) {
            return tessary::fail(Error("Insufficient memory").context(decode_context));
        }
    }
    return grids;
}

// ---------------------------------------------------------------------------
// Modes, events, state

std::string_view mode_name(SystemMode mode) {
    // There is no default case; a value outside the listed enumerators leaves the switch and
    // yields "Unknown".
    switch (mode) {
        case SystemMode::Startup: return "Startup";
        case SystemMode::Login: return "Login";
        case SystemMode::Connecting: return "Connecting";
        case SystemMode::Connected: return "Connected";
        case SystemMode::Replay: return "Replay";
        case SystemMode::Shutdown: return "Shutdown";
    }
    return "Unknown";
}

// Picks the text by the alternative now held in value. std::visit needs a matching overload for
// every alternative, so a new event type must also get one here or the build fails.
std::string GuiEvent::debug() const {
    struct Visitor {
        std::string operator()(const Startup&) const { return "Startup"; }
        std::string operator()(const OpenReplay& e) const {
            return "OpenReplay(" +
                   dt::optional(e.path, [](const std::filesystem::path& p) { return dt::quoted(p); }) + ")";
        }
        std::string operator()(const SaveReplay& e) const { return "SaveReplay(" + dt::quoted(e.path) + ")"; }
        std::string operator()(const LoginTo& e) const { return "LoginTo(" + e.grid.debug() + ")"; }
        std::string operator()(const LoginStart& e) const { return "LoginStart(" + e.params.debug() + ")"; }
    };
    return std::visit(Visitor{}, value);
}

// Computes later minus earlier without overflow and clamps the answer: equal or reversed times
// give zero, and a gap too wide for the type gives the maximum. The statistics therefore do not
// see a negative span.
FrameStatistics::Span FrameStatistics::span_between(TimePoint earlier, TimePoint later) {
    using Rep = Clock::duration::rep;
    const Rep a = later.time_since_epoch().count();
    const Rep b = earlier.time_since_epoch().count();
    if (a <= b) return Span::zero();
    // Subtracting a negative start adds to a, which could pass the top of the range. With b = -10,
    // a value of a above max - 10 is clamped instead; the test itself cannot overflow because b is
    // negative.
    if (b < 0 && a > std::numeric_limits<Rep>::max() + b) return Span::max();
    const Clock::duration difference(a - b);
    if (difference > std::chrono::duration_cast<Clock::duration>(Span::max())) return Span::max();
    return std::chrono::duration_cast<Span>(difference);
}

// Both times start at the same instant, so the first frame is measured from construction. Passing
// a time makes the results independent of the real clock.
FrameStatistics::FrameStatistics(std::optional<TimePoint> now) {
    const TimePoint start = now ? *now : Clock::now();
    last_frame_time = start;
    last_statistics_time = start;
}

// Call once per frame. It returns the time since the current statistics period began but does not
// end the period; the caller decides from that value when to call reset.
FrameStatistics::Span FrameStatistics::frame_update(TimePoint now) {
    const Span since_period = span_between(last_statistics_time, now);
    // Must be taken before last_frame_time is overwritten, or the interval would come out as zero.
    const Span interval = span_between(last_frame_time, now);
    last_frame_time = now;
    // The counter stays at its maximum instead of wrapping to zero.
    if (frame_count < std::numeric_limits<std::uint64_t>::max()) ++frame_count;
    if (interval >= longest_frame_time) longest_frame_time = interval;
    return since_period;
}

// Closes the period at the last recorded frame, not at the present moment, so no time is lost
// between periods. If a period began at 0 and frames came at 40 and 100, it returns 2 frames, a
// period of 100 and a longest frame of 60, and the next period begins at 100.
std::tuple<std::uint64_t, FrameStatistics::Span, FrameStatistics::Span> FrameStatistics::reset() {
    const Span period = span_between(last_statistics_time, last_frame_time);
    const std::uint64_t count = frame_count;
    const Span longest = longest_frame_time;
    last_statistics_time = last_frame_time;
    longest_frame_time = Span::zero();
    frame_count = 0;
    return {count, period, longest};
}

// The list is moved into a shared, read-only vector, so holders of the pointer can use it without
// copying and cannot alter it.
UiInfo::UiInfo(std::vector<GridSelectParams> grids, std::optional<FrameStatistics::TimePoint> now)
    : grid_select_params(std::make_shared<const std::vector<GridSelectParams>>(std::move(grids))),
      frame_statistics(now) {}

// Records the change, then makes it. The line is built first because it needs the old mode. Which
// transitions make sense is not checked here, and setting the present mode again is reported like
// a change.
void UiInfo::change_mode(SystemMode mode) {
    const std::string line = fmt::format("System state change: {} -> {}", mode_name(system_mode), mode_name(mode));
    tessary::logging::info("velmont::libdialog::uiinfo", "{}", line);
    fmt::print(stdout, "{}\n", line);
    std::fflush(stdout);
    system_mode = mode;
}

}  // namespace velmont::libdialog::uiinfo

// ---------------------------------------------------------------------------
// Replay-file picker

#include <functional>
#include <thread>

#include "platform/file_dialog.hpp"
#include "tessary/basicintl.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/window.hpp"

namespace velmont::libdialog::uiinfo {

namespace pick_replay_file {
// Runs the task on a thread that nobody joins, so the task must own whatever it uses.
// std::function also requires it to be copyable. If the thread cannot be started, the program ends
// with a failure status.
void execute(std::function<void()> task) {
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& e) {
        std::fflush(stdout);
        fmt::print(stderr, "failed to spawn thread: {}\n", e.what());
        std::fflush(stderr);
        std::exit(EXIT_FAILURE);
    }
}
}  // namespace pick_replay_file

// Returns as soon as the thread is started; the outcome arrives later as an OpenReplay event. The
// translated title and the parent window are fetched here, on the calling thread, so the task
// needs neither state nor window. A null window gives a dialog without a parent.
void pick_replay_file_async(tessary::guistate::CommonState& state, const toolkit::MainWindow* window) {
    tessary::Sender sender = state.event_send_channel;
    platform::OpenFileRequest request;
    request.title = std::string(translate_once("title.open_replay", state.get_lang()));
    request.filters.push_back(platform::FileFilter{"json", {"json"}});
    request.parent = window != nullptr ? window->sdl_window() : nullptr;

    // The task owns its sender copy and the request; it shares nothing else
    // with the GUI thread.
    pick_replay_file::execute([sender = std::move(sender), request = std::move(request)] {
        const std::optional<std::filesystem::path> chosen = platform::pick_file_blocking(request);
        // Starts as the answer for "nothing chosen". The event is sent in either case, so the
        // receiver learns that the dialog has ended even when no file was picked.
        GuiEvent event{GuiEvent::OpenReplay{std::nullopt}};
        if (chosen) {
            const std::string shown = dt::quoted(*chosen);
            fmt::print("{}\n", shown);
            std::fflush(stdout);
            tessary::logging::warn("velmont::libdialog::uiinfo", "File picked: {}", shown);
            event = GuiEvent{GuiEvent::OpenReplay{*chosen}};
        }
        // Fails only once the receiving end is gone, while the program ends.
        (void)tessary::guistate::CommonState::send_gui_event_on_channel(sender,
                                                                         tessary::BoxedEvent::make(std::move(event)));
    });
}

}  // namespace velmont::libdialog::uiinfo
