// The login request, its destination, the password digest text and the
// credential-store entry that remembers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "tessary/debugtext.hpp"
#include "tessary/error.hpp"
#include "velmont/libdialog/gridlist.hpp"

namespace velmont::libdialog::dialogs::dialoglogin {

namespace detail {
// Zeroes memory in a way the compiler keeps.
void cleanse(void* data, std::size_t size) noexcept;
}  // namespace detail

// A text that overwrites its storage with zero bytes before it gives the
// storage back: when dropped and when replaced by assignment, the bytes in use,
// then the length, then the whole reserved storage. Copies get storage of
// their own. The buffer always ends in a zero byte after the text.
template <class Alloc = std::allocator<char>>
class BasicSecretString {
    using Traits = std::allocator_traits<Alloc>;
    static_assert(Traits::is_always_equal::value, "storage moves between strings without reallocation");

public:
    BasicSecretString() = default;
    explicit BasicSecretString(std::string_view text) { assign_new(text); }
    BasicSecretString(const BasicSecretString& other) { assign_new(other.view()); }
    BasicSecretString(BasicSecretString&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    BasicSecretString& operator=(const BasicSecretString& other) {
        if (this != &other) {
            wipe_and_release();
            assign_new(other.view());
        }
        return *this;
    }
    BasicSecretString& operator=(BasicSecretString&& other) noexcept {
        if (this != &other) {
            wipe_and_release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~BasicSecretString() { wipe_and_release(); }

    [[nodiscard]] std::string_view view() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }
    [[nodiscard]] const char* c_str() const { return data_ ? data_ : ""; }
    [[nodiscard]] char* data() { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }

    // Grows the storage to hold at least `capacity` bytes; the old storage is
    // zeroed before it is given back.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        Alloc alloc;
        char* fresh = Traits::allocate(alloc, capacity + 1);
        for (std::size_t i = 0; i < capacity + 1; ++i) fresh[i] = '\0';
        for (std::size_t i = 0; i < size_; ++i) fresh[i] = data_[i];
        const std::size_t size = size_;
        wipe_and_release();
        data_ = fresh;
        size_ = size;
        capacity_ = capacity;
    }

    // Sets the length (for editors that write into data()); new bytes are zero,
    // dropped bytes are zeroed.
    void resize(std::size_t size) {
        reserve(size);
        if (!data_) return;
        if (size < size_) detail::cleanse(data_ + size, size_ - size);
        size_ = size;
        data_[size_] = '\0';
    }

    friend bool operator==(const BasicSecretString& a, const BasicSecretString& b) { return a.view() == b.view(); }

private:
    void assign_new(std::string_view text) {
        if (text.empty()) return;
        Alloc alloc;
        data_ = Traits::allocate(alloc, text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) data_[i] = text[i];
        data_[text.size()] = '\0';
        size_ = text.size();
        capacity_ = text.size();
    }
    void wipe_and_release() noexcept {
        if (!data_) return;
        detail::cleanse(data_, size_);
        size_ = 0;
        detail::cleanse(data_, capacity_ + 1);
        Alloc alloc;
        Traits::deallocate(alloc, data_, capacity_ + 1);
        data_ = nullptr;
        capacity_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

using SecretString = BasicSecretString<>;

// Where the user wants to arrive after login. A region's name is a secret
// string: it is zeroed when the destination is dropped or replaced.
template <class Alloc = std::allocator<char>>
struct BasicLoginDestination {
    struct Last {
        friend bool operator==(const Last&, const Last&) = default;
    };
    struct Home {
        friend bool operator==(const Home&, const Home&) = default;
    };
    struct Region {
        BasicSecretString<Alloc> name;
        friend bool operator==(const Region&, const Region&) = default;
    };

    std::variant<Last, Home, Region> value;

    static BasicLoginDestination last() { return {Last{}}; }
    static BasicLoginDestination home() { return {Home{}}; }
    static BasicLoginDestination region(std::string_view name) { return {Region{BasicSecretString<Alloc>(name)}}; }

    friend bool operator==(const BasicLoginDestination&, const BasicLoginDestination&) = default;

    // "Last", "Home" or "Region(\"name\")".
    [[nodiscard]] std::string debug() const {
        if (std::holds_alternative<Last>(value)) return "Last";
        if (std::holds_alternative<Home>(value)) return "Home";
        return "Region(" + tessary::debugtext::quoted(std::get<Region>(value).name.view()) + ")";
    }
};

using LoginDestination = BasicLoginDestination<>;

// An MD5 digest (RFC 1321).
using Md5Digest = std::array<std::uint8_t, 16>;

// Whether a character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The Unicode default lower-case mapping of the whole text.
std::string lower_case(std::string_view text);

// The MD5 digest of the password's UTF-8 bytes after trimming white space at
// both ends.
Md5Digest md5_of_trimmed(std::string_view password);

// The login request the login dialog sends with GuiEvent::LoginStart.
struct LoginParams {
    uiinfo::GridSelectParams grid;
    LoginDestination destination;
    std::string user_name;
    std::optional<std::string> password_md5_opt;
    std::optional<std::uint64_t> auth_token;

    // No digest, no token.
    LoginParams(uiinfo::GridSelectParams grid_in, LoginDestination destination_in, std::string user_name_in);

    // The digest text "$1$" + 32 lower-case hexadecimal digits, or absent.
    void set_password_md5(const std::optional<Md5Digest>& digest);

    // "metaverse/<metaverse>/<grid>/<suffix>", both names prepared and lower-cased.
    [[nodiscard]] std::string get_service(std::string_view suffix) const;

    // White space and control characters dropped wherever they stand,
    // "." -> "#", "/" -> "|"; letter case kept.
    static std::string prep_string(std::string_view text);
    static char32_t translate_special_characters(char32_t c);

    // Reads the remembered digest text; on failure the request keeps its digest.
    tessary::Result<void> fetch_password();
    // Remembers the digest text; without one the store is not touched.
    tessary::Result<void> save_password() const;

    // The digest never shows: a present one is "Some(<not shown>)".
    [[nodiscard]] std::string debug() const;

private:
    [[nodiscard]] std::string credential_user() const;
};

}  // namespace velmont::libdialog::dialogs::dialoglogin
