// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessary::utf8 {

// The length of the valid sequence that starts at text[i] (its code point in
// `cp`), or 0 when no valid sequence starts there.
std::size_t decode(std::string_view text, std::size_t i, char32_t& cp);

bool is_valid(std::string_view text);

}  // namespace tessary::utf8
