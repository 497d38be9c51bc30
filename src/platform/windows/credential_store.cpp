// The credential store on the Windows credential manager: one generic
// credential per pair of names, its secret as UTF-16LE text.
#include "platform/credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <vector>

#include "platform/windows/text.hpp"

#ifndef TESSARY_VERSION
#error "TESSARY_VERSION must hold the library's version (set by the build)"
#endif

namespace platform::credentials {

namespace {

using windows::system_message;
using windows::to_utf8;
using windows::to_wide;

// The credential manager's own limits, tested before every write and read.
constexpr std::size_t max_user_bytes = 513;      // CRED_MAX_USERNAME_LENGTH
constexpr std::size_t max_target_bytes = 32767;  // CRED_MAX_GENERIC_TARGET_NAME_LENGTH
constexpr std::size_t max_string_bytes = 256;    // CRED_MAX_STRING_LENGTH: alias and comment
constexpr std::size_t max_secret_bytes = 2560;   // CRED_MAX_CREDENTIAL_BLOB_SIZE

// The texts of one credential, in UTF-8; the limits are tested on these bytes, before conversion
// to UTF-16.
struct Names {
    std::string target;
    std::string user;
    std::string alias;
    std::string comment;
};

Error too_long(const char* what, std::size_t limit) {
    return Error{ErrorKind::Invalid,
                 std::string("the ") + what + " is longer than " + std::to_string(limit) + " bytes"};
}

// Builds and checks the names for both reading and writing, so the two agree on the target: user
// "ann" and service "mail" give "ann.mail". The comment's limit is tested on reads too. Its fixed
// text takes 38 bytes besides the version, so the two names together must fit in 218 bytes less
// the version's length.
std::expected<Names, Error> names_for(std::string_view service, std::string_view user) {
    if (service.empty()) return std::unexpected(Error{ErrorKind::Invalid, "the service name is empty"});
    if (user.empty()) return std::unexpected(Error{ErrorKind::Invalid, "the user name is empty"});
    Names n;
    // The user name never holds ".", so the first "." of a target separates the two names.
    n.target = std::string(user) + "." + std::string(service);
    n.user = std::string(user);
    n.comment = std::string("tessary " TESSARY_VERSION " entry for service '") + std::string(service) + "', user '" +
                std::string(user) + "'";
    // The order decides which error is reported: a user name of 600 bytes is named as such,
    // although the comment would be too long as well.
    if (n.user.size() > max_user_bytes) return std::unexpected(too_long("user name", max_user_bytes));
    if (n.target.size() > max_target_bytes) return std::unexpected(too_long("target name", max_target_bytes));
    if (n.alias.size() > max_string_bytes) return std::unexpected(too_long("target alias", max_string_bytes));
    if (n.comment.size() > max_string_bytes) return std::unexpected(too_long("comment", max_string_bytes));
    return n;
}

// Takes the code as an argument, since a later system call could overwrite the thread's last
// error. Codes other than the two singled out become PlatformFailure, with the system's text and
// number in the message.
Error from_last_error(DWORD code, const char* what) {
    ErrorKind kind = ErrorKind::PlatformFailure;
    if (code == ERROR_NOT_FOUND) kind = ErrorKind::NoEntry;
    if (code == ERROR_NO_SUCH_LOGON_SESSION) kind = ErrorKind::NoStorageAccess;
    return Error{kind, std::string(what) + ": " + system_message(code) + " (os error " + std::to_string(code) + ")"};
}

// Reads and writes mirror each other: set_password turns UTF-8 into UTF-16LE bytes, and
// get_password turns them back. The class adds no fields, so each call works only from its
// arguments and the credential manager.
class CredentialManagerStore final : public Store {
public:
    std::expected<std::string, Error> get_password(std::string_view service, std::string_view user) override {
        auto names = names_for(service, user);
        if (!names) return std::unexpected(names.error());
        auto target = to_wide(names->target);
        if (!target) return std::unexpected(Error{ErrorKind::Invalid, "the names are not valid UTF-8 text"});

        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            return std::unexpected(from_last_error(GetLastError(), "reading the credential failed"));
        }
        const DWORD size = credential->CredentialBlobSize;
        // Copied out because CredFree releases the whole block, the secret's bytes included;
        // credential must not be touched after it.
        std::vector<unsigned char> blob(credential->CredentialBlob, credential->CredentialBlob + size);
        CredFree(credential);

        // An entry under this target may have been written by another program, so its bytes need
        // not form whole UTF-16 units.
        if (size % 2 != 0) {
            return std::unexpected(Error{ErrorKind::BadEncoding, "the stored secret has an odd number of bytes"});
        }
        std::wstring units(size / 2, L'\0');
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The bytes AC 20 become the unit 0x20AC, the euro sign.
            units[i] = static_cast<wchar_t>(blob[2 * i] | (blob[2 * i + 1] << 8));  // little-endian
        }
        // Each buffer is wiped as soon as the next form of the secret exists; SecureZeroMemory is
        // not optimised away as a plain memset may be.
        SecureZeroMemory(blob.data(), blob.size());
        auto secret = to_utf8(units);
        SecureZeroMemory(units.data(), units.size() * sizeof(wchar_t));
        if (!secret)
            return std::unexpected(Error{ErrorKind::BadEncoding, "the stored secret is not valid UTF-16 text"});
        return std::move(*secret);
    }

    std::expected<void, Error> set_password(std::string_view service, std::string_view user,
                                            std::string_view secret) override {
        auto names = names_for(service, user);
        if (!names) return std::unexpected(names.error());
        auto target = to_wide(names->target);
        auto user_name = to_wide(names->user);
        auto alias = to_wide(names->alias);
        auto comment = to_wide(names->comment);
        // All four conversions are tested before the secret is converted, so bad names return
        // without a copy of it being made.
        if (!target || !user_name || !alias || !comment) {
            return std::unexpected(Error{ErrorKind::Invalid, "the names are not valid UTF-8 text"});
        }
        auto units = to_wide(secret);
        if (!units) return std::unexpected(Error{ErrorKind::Invalid, "the secret is not valid UTF-8 text"});
        // The limit is the stored blob's: two bytes per UTF-16 code unit.
        std::vector<BYTE> blob;
        // Reserving the full size keeps push_back from reallocating, which would leave parts of
        // the secret in freed memory that no wipe reaches.
        blob.reserve(units->size() * 2);
        for (const wchar_t u : *units) {
            // Low byte first, the order get_password expects: 0x20AC is stored as AC 20.
            blob.push_back(static_cast<BYTE>(u & 0xFF));
            blob.push_back(static_cast<BYTE>((u >> 8) & 0xFF));
        }
        SecureZeroMemory(units->data(), units->size() * sizeof(wchar_t));
        // 2560 bytes hold 1280 UTF-16 units; a character outside the basic plane takes two units,
        // so fewer of those fit.
        if (blob.size() > max_secret_bytes) {
            SecureZeroMemory(blob.data(), blob.size());
            return std::unexpected(too_long("secret", max_secret_bytes));
        }

        CREDENTIALW credential{};
        credential.Flags = 0;
        credential.Type = CRED_TYPE_GENERIC;
        // The structure wants writable, null-terminated strings and only points at them, so the
        // wide strings and blob must outlive CredWriteW.
        credential.TargetName = target->data();
        credential.Comment = comment->data();
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        // An empty secret is written as a null pointer with size 0.
        credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
        // The entry outlasts the logon session and can follow a roaming user to other computers.
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.AttributeCount = 0;
        credential.Attributes = nullptr;
        credential.TargetAlias = alias->data();
        credential.UserName = user_name->data();
        // Replaces an existing credential of the same target and type, so setting a password twice
        // keeps the second.
        const BOOL ok = CredWriteW(&credential, 0);
        // Fetched before the wipe and the message building, either of which might change the last
        // error.
        const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        SecureZeroMemory(blob.data(), blob.size());
        if (!ok) return std::unexpected(from_last_error(code, "writing the credential failed"));
        return {};
    }
};

}  // namespace

// The store is made on the first call, which C++ guards against concurrent callers, and every
// caller shares that one object.
std::shared_ptr<Store> system_store() {
    static auto store = std::make_shared<CredentialManagerStore>();
    return store;
}

}  // namespace platform::credentials
