// The operating system's credential store: one secret text per pair of
// service name and user name.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::credentials {

enum class ErrorKind {
    NoEntry,          // nothing stored under these names
    NoStorageAccess,  // the store cannot be reached for this logon (absent, locked)
    BadEncoding,      // the stored secret is not valid text
    Invalid,          // a name or the secret breaks the store's rules (empty, too long)
    PlatformFailure,  // any other refusal of the operating system
};

struct Error {
    ErrorKind kind;
    std::string message;  // human-readable detail
};

class Store {
public:
    virtual ~Store() = default;
    virtual std::expected<std::string, Error> get_password(std::string_view service, std::string_view user) = 0;
    virtual std::expected<void, Error> set_password(std::string_view service, std::string_view user,
                                                    std::string_view secret) = 0;
};

// An entry named by a service name and a user name; naming fails when either is empty.
class Entry {
public:
    static std::expected<Entry, Error> create(std::string service, std::string user);
    std::expected<std::string, Error> get_password() const;
    std::expected<void, Error> set_password(std::string_view secret) const;
    [[nodiscard]] const std::string& service() const { return service_; }
    [[nodiscard]] const std::string& user() const { return user_; }

private:
    Entry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}
    std::string service_;
    std::string user_;
};

// The operating system's store (libsecret on Linux, the credential manager on Windows).
std::shared_ptr<Store> system_store();

// Replaces the store that Entry uses (tests); null restores the system store.
void set_store_for_testing(std::shared_ptr<Store> store);

}  // namespace platform::credentials
