// Debug (quoted) texts of texts, paths, optional values and records.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::debugtext {

// The text between double quotes; backslashes and double quotes get a
// backslash before them, control characters become escapes, bytes that are
// not valid UTF-8 become \xNN.
std::string quoted(std::string_view text);

inline std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }
inline std::string quoted(const char* text) { return quoted(std::string_view(text)); }

// A path's quoted form; its bytes are taken as the operating system gives them.
std::string quoted(const std::filesystem::path& path);

// "None", or "Some(" + the value's debug text + ")".
template <class T, class F>
std::string optional(const std::optional<T>& value, F&& debug) {
    if (!value) return "None";
    return std::string("Some(") + debug(*value) + ")";
}

inline std::string optional_text(const std::optional<std::string>& value) {
    return optional(value, [](const std::string& s) { return quoted(s); });
}

// Builds "Name { a: x, b: y }".
class RecordBuilder {
public:
    explicit RecordBuilder(std::string_view type_name) : out_(type_name) {}
    RecordBuilder& field(std::string_view name, std::string_view debug_value) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += debug_value;
        return *this;
    }
    std::string finish() {
        if (first_) return out_;
        out_ += " }";
        return out_;
    }

private:
    std::string out_;
    bool first_ = true;
};

}  // namespace tessary::debugtext
