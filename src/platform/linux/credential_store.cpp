// Placeholder until the Secret Service backend lands: reports the store as unreachable.
#include "platform/credential_store.hpp"

namespace platform::credentials {

namespace {
class Unavailable final : public Store {
public:
    std::expected<std::string, Error> get_password(std::string_view, std::string_view) override {
        return std::unexpected(Error{ErrorKind::NoStorageAccess, "no credential store"});
    }
    std::expected<void, Error> set_password(std::string_view, std::string_view, std::string_view) override {
        return std::unexpected(Error{ErrorKind::NoStorageAccess, "no credential store"});
    }
};
}  // namespace

std::shared_ptr<Store> system_store() {
    static auto store = std::make_shared<Unavailable>();
    return store;
}

}  // namespace platform::credentials
