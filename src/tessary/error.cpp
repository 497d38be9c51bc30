/*
 * Builds and prints the chain of messages an error gathers as it passes up through callers. Each
 * added context goes to the front, so the printed form starts with the broadest message and ends
 * with the root cause.
 */
#include "tessary/error.hpp"

#include <fmt/format.h>

namespace tessary {

Error Error::context(std::string outer) const& {
    // The copy is turned into an rvalue so that the other overload does the work; without the move
    // this call would recurse forever.
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
}

namespace {

// Appends a cause's message, indenting every line after its first.
void append_indented(std::string& out, const std::string& message, std::string_view indent) {
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t end = message.find('\n', start);
        std::string_view line(message.data() + start, (end == std::string::npos ? message.size() : end) - start);
        if (!first) {
            out += '\n';
            out += indent;
        }
        out += line;
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

std::string Error::text() const {
    std::string out = chain_.front();
    if (chain_.size() == 1) return out;
    out += "\n\nCaused by:";
    // A single cause is printed without a number. With the chain A, B, C the causes read "    0:
    // B" and "    1: C".
    const bool numbered = chain_.size() > 2;
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        out += '\n';
        if (numbered) {
            // The number padded to five columns plus the colon and space takes seven columns, the
            // same as the indent passed below, so later lines of a cause align with its first.
            out += fmt::format("{:>5}: ", i - 1);
            append_indented(out, chain_[i], "       ");
        } else {
            out += "    ";
            append_indented(out, chain_[i], "    ");
        }
    }
    return out;
}

}  // namespace tessary
