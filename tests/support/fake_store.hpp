// An in-memory credential store that counts its calls and fails on request.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/credential_store.hpp"

namespace support {

class FakeStore final : public platform::credentials::Store {
public:
    using Error = platform::credentials::Error;
    using ErrorKind = platform::credentials::ErrorKind;

    std::expected<std::string, Error> get_password(std::string_view service, std::string_view user) override {
        ++reads;
        if (fail_with) return std::unexpected(*fail_with);
        auto it = entries.find({std::string(service), std::string(user)});
        if (it == entries.end())
            return std::unexpected(Error{ErrorKind::NoEntry, "No matching entry found in secure storage"});
        return it->second;
    }
    std::expected<void, Error> set_password(std::string_view service, std::string_view user,
                                            std::string_view secret) override {
        ++writes;
        if (fail_with) return std::unexpected(*fail_with);
        if (fail_writes) return std::unexpected(Error{ErrorKind::NoStorageAccess, "keyring is locked"});
        entries[{std::string(service), std::string(user)}] = std::string(secret);
        return {};
    }
    [[nodiscard]] int calls() const { return reads + writes; }

    // (service, user) -> secret
    std::map<std::pair<std::string, std::string>, std::string> entries;
    int reads = 0;
    int writes = 0;
    // Every call fails with this error.
    std::optional<Error> fail_with;
    // Writes fail as a locked keyring does; reads still answer.
    bool fail_writes = false;
};

}  // namespace support
