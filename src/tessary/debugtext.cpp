/*
 * Turns arbitrary bytes or a path into a quoted, printable text by walking it one code point at a
 * time and copying or escaping each. The path overload only obtains the bytes and hands them to
 * the text overload, so both follow the same escaping rules.
 */
#include "tessary/debugtext.hpp"

#include "tessary/utf8.hpp"

#include <fmt/format.h>

#include <type_traits>

namespace tessary::debugtext {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = utf8::decode(text, i, cp);
        // A length of 0 marks a byte that does not decode. Only that byte is escaped and skipped,
        // so decoding resumes at the very next one.
        if (len == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                } else {
                    out.append(text.substr(i, len));
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string quoted(const std::filesystem::path& path) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return quoted(std::string_view(path.native().data(), path.native().size()));
    } else {
        const auto utf8 = path.u8string();
        return quoted(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
    }
}

}  // namespace tessary::debugtext
