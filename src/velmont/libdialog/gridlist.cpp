/*
 * Loads the list of selectable grids: reads a size-limited JSON file, parses it into records, then
 * decodes each record's picture and pairs the record with its texture. read_grid_select_params
 * drives the whole path and calls from_json, which runs a GridListReader over the text. The reader
 * reports trouble by throwing a JsonFailure with a byte offset; from_json catches it and turns the
 * offset into a line and column. Outside the reader, failures travel as Result values with context
 * added, and the first one ends the load without a partial list.
 */
#include "velmont/libdialog/gridlist.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <system_error>

#include "framework/framework.hpp"
#include "platform/files.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/guiutil.hpp"
#include "tessary/utf8.hpp"
#include "velmont/libdialog/pictures.hpp"

namespace velmont::libdialog::uiinfo {

namespace dt = tessary::debugtext;
using tessary::Error;
using tessary::Result;

// ---------------------------------------------------------------------------
// Debug texts

std::string GridSelectParamsData::debug() const {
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

// Shows the handle in hexadecimal, so a value of 255 reads TextureId(0xff).
std::string texture_id_debug(ImTextureID id) {
    return fmt::format("TextureId({:#x})", reinterpret_cast<std::uintptr_t>(id));
}

// Both levels have a field called picture_bar: the one inside data is the picture's file name, the
// outer one the texture made from that file.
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

// With 128 containers open, the next opening bracket fails. Nested values are read by recursion,
// so this also bounds the stack a deeply nested text can use.
constexpr int max_depth = 128;

// Thrown to leave the reader from whatever depth it has reached. The offset counts the bytes taken
// so far, and with_position makes the line and column from it.
struct JsonFailure {
    std::string message;
    std::size_t offset;
};

// The order carries meaning: an entry written as an array lists its values in this order, and
// required_field and optional_field map the same indexes to members. A change here has to be made
// in those two as well.
constexpr std::array<std::string_view, 7> field_names = {"metaverse", "grid",      "picture_bar", "home_url",
                                                         "join_url",  "login_url", "comment"};
// The first four names must be present and hold strings; the remaining three may be null, and may
// be left out of an entry written as an object.
constexpr std::size_t required_fields = 4;

// A recursive-descent reader that goes through the text once. pos_ never moves back and depth_ is
// not restored after a failure, so an instance serves a single document() call. It keeps a view,
// so the text must outlive it.
class GridListReader {
public:
    explicit GridListReader(std::string_view text) : s_(text) {}

    // The outer record may be an object with the key "grids" or an array whose one element is the
    // list, so {"grids":[]} and [[]] both give an empty list. After it only whitespace may follow.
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
            end_fixed_sequence();
            --depth_;
        } else {
            invalid_type("struct GridSelectParamsDataJson");
        }
        skip_ws();
        if (pos_ < s_.size()) fail_here("trailing characters");
        return out;
    }

private:
    // --- basic reading -----------------------------------------------------
    [[noreturn]] void fail(std::string message) const { throw JsonFailure{std::move(message), pos_}; }
    // Fails with the byte under the reader taken.
    [[noreturn]] void fail_here(std::string message) {
        // At the end of the text there is no byte to take, and the offset stays at the text's
        // size.
        if (pos_ < s_.size()) ++pos_;
        fail(std::move(message));
    }

    // The cast to unsigned char keeps bytes from 0x80 up positive, so none of them can be mistaken
    // for the -1 that marks the end. next() uses the same convention and does not move at the end.
    [[nodiscard]] int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
    int next() { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_++]) : -1; }
    void skip_ws() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    // The reader must stand on the opening bracket. Whoever calls this lowers depth_ again once
    // the closing bracket is taken; after a failure nobody does, because the exception ends the
    // whole read.
    void open_container() {
        ++pos_;
        if (++depth_ > max_depth) fail("recursion limit exceeded");
    }

    // The text after the opening double quote, up to and including the closing one.
    // A string that is only skipped is checked for its syntax alone: any four
    // hexadecimal digits make an escape there, paired surrogates or not.
    std::string string_body(bool skipping = false) {
        std::string out;
        while (true) {
            const int c = next();
            if (c < 0) fail("EOF while parsing a string");
            if (c == '"') return out;
            // Raw tabs and line breaks inside a string land here too, as JSON wants them escaped.
            // Bytes from 0x80 up are copied unchecked, since read_grid_select_params tests the
            // encoding before it parses.
            if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const int e = next();
            switch (e) {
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
                    // While skipping, the escape adds nothing to the result. That does no harm
                    // because skip_value looks at neither the strings nor the keys it reads this
                    // way.
                    if (skipping) {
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

    // Takes exactly four digits in either case, the most significant first: "00e9" ends as 14 * 16
    // + 9 = 233. A wrong byte is already taken when the failure is thrown, so the column includes
    // it.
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

    // Encodes one code point as UTF-8 in one to four bytes. U+00E9 takes the second branch: 0xC0 |
    // 3 and 0x80 | 0x29 give C3 A9. Surrogates must not arrive here; unicode_escape has joined or
    // refused them.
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
        // Stops at the first byte that differs, so for "trux" the position is just behind the x.
        // Letters after a complete literal are not looked at here; in "truex" the x fails when the
        // enclosing container wants a comma or its closing bracket.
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
        const std::size_t start = pos_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++pos_;
        }
        auto digit = [this] { return peek() >= '0' && peek() <= '9'; };
        auto need_digit = [&] {
            if (peek() < 0) fail("EOF while parsing a value");
            if (!digit()) fail_here("invalid number");
        };
        need_digit();
        const std::size_t int_start = pos_;
        // JSON allows no leading zeros: 0 and 0.5 pass, while 01 fails at the 1.
        if (peek() == '0') {
            ++pos_;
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
                // The stored exponent stops growing once it has six digits, so a very long one
                // cannot overflow: 1234567 is kept as 123456. The remaining digits are still
                // taken. The number's value comes from the text itself, not from this figure.
                if (exponent < 100000) exponent = exponent * 10 + (peek() - '0');
                ++pos_;
            }
            if (exp_negative) exponent = -exponent;
        }
        if (skipping) return {};
        const std::string_view text = s_.substr(start, pos_ - start);
        // Negative integers are tried as signed and others as unsigned, so 18446744073709551615 is
        // still told as an integer. One more no longer fits in 64 bits, falls through to the
        // double below and is told as a floating point number.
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
            if (!zero_int && static_cast<long long>(int_digits) + exponent > 0) fail("number out of range");
            value = negative ? -0.0 : 0.0;
        }
        std::string shown = fmt::format("{}", value);
        // A whole double prints without a decimal point, so 2.0 comes out as "2" and gets ".0" to
        // tell it from an integer. A text such as 1e+20 shows its kind by the exponent and stays
        // as it is.
        if (shown.find_first_of(".eni") == std::string::npos) shown += ".0";
        return fmt::format("floating point `{}`", shown);
    }

    // Reads the value at the reader far enough to name it in an "invalid type"
    // message (a container only up to its opening bracket) and fails.
    [[noreturn]] void invalid_type(std::string_view expected) {
        // Scalars are read to their end before the complaint, which puts the position behind the
        // token. A syntax error inside the token is therefore reported first: an unclosed string
        // gives the string's own failure, not a wrong type.
        skip_ws();
        std::string found;
        const int c = peek();
        switch (c) {
            case -1: fail("EOF while parsing a value");
            case '{':
                ++pos_;
                found = "map";
                break;
            case '[':
                ++pos_;
                found = "sequence";
                break;
            case '"':
                ++pos_;
                found = "string " + dt::quoted(string_body());
                break;
            case 't':
                ++pos_;
                literal_rest("rue");
                found = "boolean `true`";
                break;
            case 'f':
                ++pos_;
                literal_rest("alse");
                found = "boolean `false`";
                break;
            case 'n':
                ++pos_;
                literal_rest("ull");
                found = "null";
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    // number() starts at the sign or first digit, so nothing is taken before the
                    // call, unlike in the cases above.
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
        // The caller starts with first set to true and passes the same flag until false comes
        // back. After true the reader stands at the next value, which the caller must read before
        // calling again. "[ ]" gives false at once, while "[1,]" fails because a comma promises
        // another element.
        skip_ws();
        int c = peek();
        if (c == ']') {
            ++pos_;
            return false;
        }
        if (first) {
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
        // From now on a comma is required before the next element.
        first = false;
        return true;
    }

    // The end of an array of a fixed number of elements.
    void end_fixed_sequence() {
        skip_ws();
        const int c = peek();
        if (c == ']') {
            ++pos_;
            return;
        }
        // With all the expected elements read, a comma is wrong either way: before "]" it is a
        // trailing comma, and before anything else it announces one element too many.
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
        // Works like next_element, but also takes the key and leaves the colon to the caller. That
        // lets the record readers report a duplicate field right behind its key, before the colon
        // or the value is looked at.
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
        if (c != '"') fail_here("key must be a string");
        ++pos_;
        key = string_body(skipping);
        return true;
    }

    // Must follow each successful next_key, since the value readers do not expect a colon.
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

    // Reads and drops any value; nesting is bounded by max_depth.
    void skip_value() {
        // The value is dropped but its syntax is still checked, so a broken value under an unknown
        // key fails the whole list.
        skip_ws();
        const int c = peek();
        switch (c) {
            case -1: fail("EOF while parsing a value");
            case '{': {
                open_container();
                bool first = true;
                // Overwritten by each key and never compared, so repeated keys inside a skipped
                // object pass.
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
            case '"':
                ++pos_;
                string_body(true);
                return;
            case 't':
                ++pos_;
                literal_rest("rue");
                return;
            case 'f':
                ++pos_;
                literal_rest("alse");
                return;
            case 'n':
                ++pos_;
                literal_rest("ull");
                return;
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
        // Optional, so that an empty list can be told from a missing one: after "grids":[] a
        // second "grids" key is still a duplicate, and the field does not count as missing.
        std::optional<std::vector<GridSelectParamsData>> grids;
        bool first = true;
        std::string key;
        while (next_key(first, key)) {
            if (key == "grids") {
                if (grids) fail("duplicate field `grids`");
                colon();
                grids = grids_value();
            } else {
                // Unknown keys are read over, so a list with additional top-level fields still
                // loads.
                colon();
                skip_value();
            }
        }
        if (!grids) fail("missing field `grids`");
        return std::move(*grids);
    }

    std::vector<GridSelectParamsData> grids_value() {
        skip_ws();
        // invalid_type does not return, so below this line the reader stands on "[".
        if (peek() != '[') invalid_type("a sequence");
        open_container();
        std::vector<GridSelectParamsData> entries;
        bool first = true;
        while (next_element(first)) entries.push_back(entry());
        --depth_;
        return entries;
    }

    // An entry may be an object with named fields or an array of values in field order. Both forms
    // may appear in the same list.
    GridSelectParamsData entry() {
        skip_ws();
        const int c = peek();
        if (c == '{') return entry_object();
        if (c == '[') return entry_array();
        invalid_type("struct GridSelectParamsData");
    }

    // Valid for indexes 0 to 3; the default stands for 3. The pointer leads into d and lives no
    // longer than d does.
    static std::string* required_field(GridSelectParamsData& d, std::size_t index) {
        switch (index) {
            case 0: return &d.metaverse;
            case 1: return &d.grid;
            case 2: return &d.picture_bar;
            default: return &d.home_url;
        }
    }
    // Valid for indexes 4 to 6, with the default standing for 6.
    static std::optional<std::string>* optional_field(GridSelectParamsData& d, std::size_t index) {
        switch (index) {
            case 4: return &d.join_url;
            case 5: return &d.login_url;
            default: return &d.comment;
        }
    }

    // The index chooses both the member and the rule for its value: null at index 1 (grid) is a
    // type error, while null at index 5 (login_url) leaves that member empty.
    void field_value(GridSelectParamsData& d, std::size_t index) {
        if (index < required_fields) {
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
        // No string starts with a bare n, so this one byte decides for null. Other wrong types go
        // on to string_value, which names them and says that a string was expected.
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
        // Records that the key has appeared, not that it had a value, so "comment":null followed
        // by another "comment" is a duplicate.
        std::array<bool, field_names.size()> seen{};
        bool first = true;
        std::string key;
        while (next_key(first, key)) {
            const auto it = std::find(field_names.begin(), field_names.end(), key);
            // Unknown keys are skipped with their values and not recorded, so they may repeat.
            if (it == field_names.end()) {
                colon();
                skip_value();
                continue;
            }
            const auto index = static_cast<std::size_t>(it - field_names.begin());
            if (seen[index]) fail(fmt::format("duplicate field `{}`", field_names[index]));
            seen[index] = true;
            colon();
            field_value(d, index);
        }
        // Runs once the closing brace is taken, so the position is behind the whole entry. Just
        // the first missing field is named, in the order of field_names; the last three names are
        // not checked, and those members stay empty.
        for (std::size_t i = 0; i < required_fields; ++i) {
            if (!seen[i]) fail(fmt::format("missing field `{}`", field_names[i]));
        }
        --depth_;
        return d;
    }

    // The array form has no names to show what was left out, so all seven values must be there and
    // an absent optional one is written as null.
    GridSelectParamsData entry_array() {
        open_container();
        GridSelectParamsData d;
        bool first = true;
        for (std::size_t i = 0; i < field_names.size(); ++i) {
            if (!next_element(first)) {
                // The index equals the number of values already read: an array that closes after
                // five of them reports "invalid length 5".
                fail(fmt::format("invalid length {}, expected struct GridSelectParamsData with 7 elements", i));
            }
            field_value(d, i);
        }
        end_fixed_sequence();
        --depth_;
        return d;
    }

    std::string_view s_;
    // The number of bytes taken, which is also the index of the next one. It never exceeds the
    // size of the text.
    std::size_t pos_ = 0;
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

// Turns the reader's exception into an error value. Other exceptions, such as a failed allocation,
// pass through to the caller.
Result<GridSelectParamsDataJson> GridSelectParamsDataJson::from_json(std::string_view text) {
    try {
        return GridListReader(text).document();
    } catch (const JsonFailure& failure) {
        return tessary::fail(with_position(text, failure));
    }
}

// ---------------------------------------------------------------------------
// The list file and its pictures

namespace {

// Far beyond any real grid list; a larger file is refused unread.
constexpr std::uint64_t max_grid_list_bytes = 64ULL * 1024 * 1024;

std::string os_message(int error_number) {
    if (error_number == 0) return "unknown input/output error";
    return std::generic_category().message(error_number);
}

// The system's error code takes precedence; the description serves for failures that carry no
// code.
std::string file_error_text(const platform::FileError& error) {
    return error.os_code != 0 ? os_message(error.os_code) : error.description;
}

// A picture file as the decoder reads it: never past the size it had when opened.
class FileSource final : public PictureSource {
public:
    // Takes over the open file. The methods below pass each call on to it and reduce its errors to
    // the plain texts that the picture decoder's interface expects.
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
        // The second range covers DEL and the C1 controls: U+0085 is reported, while U+00A0, the
        // first code point above it, passes.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return cp;
        // Steps over the whole encoded character, so a continuation byte in the C1 range is not
        // taken for a control character.
        i += n;
    }
    return std::nullopt;
}

}  // namespace

// Reads the list file from asset_dir, then handles its entries one by one in file order. The
// result keeps that order. An entry whose picture cannot be opened, decoded or held in memory
// fails the entire call.
Result<std::vector<GridSelectParams>> GridSelectParams::read_grid_select_params(const std::filesystem::path& filename,
                                                                                const std::filesystem::path& asset_dir,
                                                                                framework::GuiTextures& gui_routine) {
    const std::filesystem::path list_path = asset_dir / filename;
    auto text = platform::read_bounded_file(list_path, max_grid_list_bytes);
    if (!text) {
        // A file that could not be opened is reported with its name; a failure after that point
        // gets the general read message.
        if (text.error().at_open) {
            return tessary::fail(Error(file_error_text(text.error().error))
                                     .context(fmt::format("Failed to open the grid select params config file: {}",
                                                          dt::quoted(filename))));
        }
        return tessary::fail(
            Error(file_error_text(text.error().error)).context("Failed to read the grid select params config."));
    }
    // Must come before parsing: the reader copies bytes outside escapes unchanged, and
    // control_character relies on valid text when it decodes a path.
    if (!tessary::utf8::is_valid(*text)) {
        return tessary::fail(
            Error("stream did not contain valid UTF-8").context("Failed to read the grid select params config."));
    }
    auto parsed = GridSelectParamsDataJson::from_json(*text);
    if (!parsed) {
        return tessary::fail(std::move(parsed.error()).context("Failed to parse grid select params config file."));
    }
    // The records own their strings, so the raw text, which may be up to 64 MiB, can go before the
    // pictures need memory.
    text->clear();
    text->shrink_to_fit();

    std::vector<GridSelectParams> grids;
    grids.reserve(parsed->grids.size());
    for (GridSelectParamsData& entry : parsed->grids) {
        // A quit request between pictures ends a long start-up at once.
        framework::end_if_quit_requested();
        const std::filesystem::path picture = asset_dir / entry.picture_bar;
        const std::string shown = dt::quoted(picture);
        fmt::print(stdout, "Metaverse: {} Grid: {} Picture bar image file: {}\n", entry.metaverse, entry.grid, shown);
        // Flushed for each entry, so the name of the picture being worked on is already visible if
        // loading it takes long or ends the program.
        std::fflush(stdout);

        const std::string open_context = fmt::format("Unable to open image file {} for grid menu", shown);
        const std::string decode_context = fmt::format("Unable to decode image file {} for grid menu", shown);
        // The operating system would take a NUL for the end of the name and
        // open a shorter one; no file name holds control characters here.
        if (const auto cp = control_character(entry.picture_bar)) {
            // The code point is shown with at least four hexadecimal digits, so a NUL reads
            // U+0000.
            return tessary::fail(
                Error(fmt::format("The path holds the control character U+{:04X}", static_cast<std::uint32_t>(*cp)))
                    .context(open_context));
        }
        // Opening refuses what is no regular file without reading it; the
        // extension then picks the decoder before a byte is read.
        auto file = platform::InputFile::open(picture);
        if (!file) return tessary::fail(Error(file_error_text(file.error())).context(open_context));
        // An unsupported extension counts as a decoding failure, although the file itself could be
        // opened.
        const auto format = picture_format_from_extension(picture);
        if (!format) return tessary::fail(Error(format.error()).context(decode_context));

        // A picture can need far more memory decoded than its file takes on disk. Running out of
        // it while decoding, loading the texture or storing the entry becomes an ordinary error
        // that names the picture.
        try {
            FileSource source(std::move(*file));
            auto image = decode_picture(source, *format);
            if (!image) return tessary::fail(Error(image.error()).context(decode_context));
            const ImTextureID texture = tessary::guiutil::load_image(std::move(*image), gui_routine);
            // Moves the strings out of the parsed record, so entry must not be read after this.
            // The messages that name the picture were built beforehand for that reason too.
            grids.push_back(GridSelectParams{std::move(entry), texture});
        } catch (const std::bad_alloc&) {
            return tessary::fail(Error("Insufficient memory").context(decode_context));
        }
    }
    return grids;
}

}  // namespace velmont::libdialog::uiinfo
