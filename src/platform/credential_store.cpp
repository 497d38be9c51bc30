/*
 * Refuses empty names when an entry is made, then forwards its reads and writes to the store in
 * force at the time of each call.
 */
#include "platform/credential_store.hpp"

#include <mutex>

namespace platform::credentials {

namespace {
std::mutex g_mutex;
std::shared_ptr<Store> g_override;

// Answers a shared pointer, so a store replaced by another thread stays alive until the call using
// it returns.
std::shared_ptr<Store> current_store() {
    std::lock_guard lock(g_mutex);
    if (g_override) return g_override;
    return system_store();
}
}  // namespace

std::expected<Entry, Error> Entry::create(std::string service, std::string user) {
    if (service.empty()) return std::unexpected(Error{ErrorKind::Invalid, "the service name is empty"});
    if (user.empty()) return std::unexpected(Error{ErrorKind::Invalid, "the user name is empty"});
    return Entry(std::move(service), std::move(user));
}

std::expected<std::string, Error> Entry::get_password() const { return current_store()->get_password(service_, user_); }

std::expected<void, Error> Entry::set_password(std::string_view secret) const {
    return current_store()->set_password(service_, user_, secret);
}

void set_store_for_testing(std::shared_ptr<Store> store) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(store);
}

}  // namespace platform::credentials
