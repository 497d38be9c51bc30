/*
 * Turns the typed user name and password into the parts of a login request and keeps the password
 * digest in the platform's credential store. md5_of_trimmed hashes the password, and
 * set_password_md5 writes the digest as text into password_md5_opt. save_password and
 * fetch_password move that text to and from the store, under a service built from the grid's names
 * and a user built from the user name. Those names go through prep_string and lower_case, so
 * spellings that differ only in case or spacing lead to the same entry.
 */
#include "velmont/libdialog/dialogs/loginrequest.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstdlib>

#include "platform/credential_store.hpp"
#include "toolkit/fatal.hpp"

namespace velmont::libdialog::dialogs::dialoglogin {

namespace detail {
void cleanse(void* data, std::size_t size) noexcept {
    // After resize(0) a secret string still owns storage but has no bytes in use, so
    // wipe_and_release can pass a size of zero here.
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}
}  // namespace detail

namespace {

void append_utf8(std::string& out, char32_t c) {
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
    if (!error) out.append(buf, static_cast<std::size_t>(len));
}

// Visits the text's characters; a byte that does not start a valid UTF-8
// sequence comes as a character of its own with `valid` false.
template <class F>
void for_each_char(std::string_view text, F&& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it read and makes c negative where the bytes are
        // ill-formed. For "é" (C3 A9) at the start, i goes from 0 to 2 and the visitor gets U+00E9
        // with both bytes.
        U8_NEXT(bytes, i, length, c);
        visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

tessary::Error store_error(const platform::credentials::Error& error) { return tessary::Error(error.message); }

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    for_each_char(text, [&](UChar32 c, std::string_view bytes) {
        // Ill-formed bytes count as text and stop the trimming. For " ab " first becomes 1 and end
        // becomes 3, so the result is the two bytes from offset 1.
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
            if (first == text.size()) first = offset;
            end = offset + bytes.size();
        }
        offset += bytes.size();
    });
    if (first == text.size()) return text.substr(text.size());
    return text.substr(first, end - first);
}

std::string lower_case(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on every machine: under Turkish rules "I" would
    // become a dotless i, and the store keys built from it would differ.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

Md5Digest md5_of_trimmed(std::string_view password) {
    const std::string_view trimmed = trim_white_space(password);
    Md5Digest digest{};
    unsigned int length = 0;
    // A password of nothing but white space is hashed as zero bytes, not refused; white space
    // inside the password counts.
    if (EVP_Digest(trimmed.data(), trimmed.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != digest.size()) {
        // Without MD5 no password can ever be formed or checked; nothing sensible can follow.
        toolkit::fatal_stop("MD5 is not available from the crypto library", toolkit::StopReason::Fault);
    }
    return digest;
}

LoginParams::LoginParams(uiinfo::GridSelectParams grid_in, LoginDestination destination_in, std::string user_name_in)
    : grid(std::move(grid_in)), destination(std::move(destination_in)), user_name(std::move(user_name_in)) {}

void LoginParams::set_password_md5(const std::optional<Md5Digest>& digest) {
    if (!digest) {
        password_md5_opt.reset();
        return;
    }
    std::string text = "$1$";
    text.reserve(35);
    // The leading zero matters: 0x0a must give "0a", or the text would fall short of 32 digits.
    for (const std::uint8_t byte : *digest) text += fmt::format("{:02x}", byte);
    password_md5_opt = std::move(text);
}

char32_t LoginParams::translate_special_characters(char32_t c) {
    if (c == U'.') return U'#';
    if (c == U'/') return U'|';
    return c;
}

std::string LoginParams::prep_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](UChar32 c, std::string_view bytes) {
        if (c < 0) {
            // There is no character to test or translate here, so the raw bytes are kept as they
            // stand.
            out.append(bytes);
            return;
        }
        const auto ch = static_cast<char32_t>(c);
        // Control characters (DEL among them) are as invisible as white space:
        // a name must not differ from its look by one.
        if (is_white_space(ch) || u_charType(c) == U_CONTROL_CHAR) return;
        append_utf8(out, translate_special_characters(ch));
    });
    return out;
}

std::string LoginParams::get_service(std::string_view suffix) const {
    // prep_string turns "/" into "|", so each name stays one segment: metaverse "My World" and
    // grid "a/b.c" with suffix "pass" give "metaverse/myworld/a|b#c/pass".
    return "metaverse/" + lower_case(prep_string(grid.data.metaverse)) + "/" + lower_case(prep_string(grid.data.grid)) +
           "/" + std::string(suffix);
}

std::string LoginParams::credential_user() const { return lower_case(prep_string(user_name)); }

tessary::Result<void> LoginParams::fetch_password() {
    // Service and user must be built just as in save_password; if the two differed, a remembered
    // digest would not be found again.
    auto entry = platform::credentials::Entry::create(get_service("pass"), credential_user());
    if (!entry) return tessary::fail(store_error(entry.error()));
    auto secret = entry->get_password();
    if (!secret) return tessary::fail(store_error(secret.error()));
    password_md5_opt = std::move(*secret);
    return {};
}

tessary::Result<void> LoginParams::save_password() const {
    if (!password_md5_opt) return tessary::fail("Attempt to save empty password");
    auto entry = platform::credentials::Entry::create(get_service("pass"), credential_user());
    if (!entry) return tessary::fail(store_error(entry.error()));
    auto written = entry->set_password(*password_md5_opt);
    if (!written) return tessary::fail(store_error(written.error()));
    return {};
}

std::string LoginParams::debug() const {
    namespace dt = tessary::debugtext;
    return dt::RecordBuilder("LoginParams")
        .field("grid", grid.debug())
        .field("destination", destination.debug())
        .field("user_name", dt::quoted(user_name))
        .field("password_md5_opt", password_md5_opt ? "Some(<not shown>)" : "None")
        .field("auth_token", dt::optional(auth_token, [](std::uint64_t t) { return fmt::format("{}", t); }))
        .finish();
}

}  // namespace velmont::libdialog::dialogs::dialoglogin
