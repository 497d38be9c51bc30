// Error values that carry a chain of context messages, outermost first.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace tessary {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error under a new outermost message.
    [[nodiscard]] Error context(std::string outer) const&;
    [[nodiscard]] Error context(std::string outer) &&;

    // The messages, outermost first; never empty.
    [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }
    [[nodiscard]] const std::string& message() const { return chain_.front(); }

    // The outermost message, then "Caused by:" and the causes (the form shown
    // in the start-up failure box and appended to stop messages).
    [[nodiscard]] std::string text() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::vector<std::string> chain_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace tessary
