// The credential store on the Secret Service (GNOME Keyring, KWallet) through libsecret.
#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace platform::credentials {

namespace {

// Longest wait for the Secret Service, an unlock prompt included; a daemon
// that never answers must not hold the GUI thread for ever.
constexpr auto call_deadline = std::chrono::seconds(60);

// Reads, writes and the search for locked entries share this schema, so they match on the same
// fields. With SECRET_SCHEMA_NONE libsecret compares the schema name too, so changing it or an
// attribute name would leave entries already stored unfound.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        // Zeroing matters: libsecret takes the first attribute with a null name as the end of the
        // list.
        SecretSchema v{};
        v.name = "org.quenlor.velmont.Password";
        v.flags = SECRET_SCHEMA_NONE;
        v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return v;
    }();
    return &s;
}

// Cancels the pending call once the deadline has passed.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new()) {
        // Started in the constructor body, when the mutex, the condition variable and both flags
        // already exist.
        watcher_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and a done_ that was set before the wait
            // began; the result is false only when the time ran out with done_ still unset.
            if (!done_cv_.wait_for(lock, call_deadline, [this] { return done_; })) {
                // Set before the cancel, so that a call which returns as cancelled finds expired()
                // true.
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        // The join has to precede the unref, because the watcher may still be cancelling the
        // object.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    [[nodiscard]] GCancellable* cancellable() const { return cancellable_; }
    // Takes the lock because the watcher writes the flag on its own thread.
    [[nodiscard]] bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

// Takes over `error` and frees it, so the caller must not touch it afterwards; the message is
// copied out first. A null error is accepted and gives "unknown error" with PlatformFailure.
Error from_gerror(GError* error, Deadline& deadline, const char* what) {
    std::string message = std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
    ErrorKind kind = ErrorKind::PlatformFailure;
    if (error) {
        // Has to come before the general G_IO_ERROR branch, which would give the same kind but
        // keep the bare cancellation message.
        if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED && deadline.expired()) {
            kind = ErrorKind::NoStorageAccess;
            message = std::string(what) + ": the Secret Service did not answer in time";
        } else if (error->domain == SECRET_ERROR) {
            // A locked collection that was not unlocked, or no default collection.
            if (error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
                kind = ErrorKind::NoStorageAccess;
            }
        } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) {
            // No session bus, no Secret Service on it, or the bus broke down.
            kind = ErrorKind::NoStorageAccess;
        }
    }
    if (error) g_error_free(error);
    return Error{kind, std::move(message)};
}

// Attribute values travel as D-Bus strings, which must be UTF-8 without NUL.
std::expected<std::string, Error> attribute(std::string_view value, const char* what) {
    if (value.empty()) return std::unexpected(Error{ErrorKind::Invalid, std::string("the ") + what + " is empty"});
    if (value.find('\0') != std::string_view::npos ||
        !g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        return std::unexpected(Error{ErrorKind::Invalid, std::string("the ") + what + " is not valid UTF-8 text"});
    }
    // The copy gives callers the terminating NUL that their c_str() arguments need and a
    // string_view does not promise.
    return std::string(value);
}

// Runs under the deadline of the lookup before it, so both calls together share the 60 seconds.
bool locked_entry_exists(const std::string& service, const std::string& user, Deadline& deadline) {
    GError* error = nullptr;
    // SECRET_SEARCH_ALL asks for every match instead of the first alone; as SECRET_SEARCH_UNLOCK
    // is not given, the search does not try to unlock anything.
    GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, deadline.cancellable(), &error, "service",
                                               service.c_str(), "user", user.c_str(), nullptr);
    g_clear_error(&error);
    bool locked = false;
    for (GList* l = items; l; l = l->next) {
        if (SECRET_IS_ITEM(l->data) && secret_item_get_locked(SECRET_ITEM(l->data))) locked = true;
    }
    // Drops the reference held on each item as well as the list itself; an empty list is a null
    // pointer, which is accepted.
    g_list_free_full(items, g_object_unref);
    return locked;
}

class SecretServiceStore final : public Store {
public:
    std::expected<std::string, Error> get_password(std::string_view service, std::string_view user) override {
        auto svc = attribute(service, "service name");
        if (!svc) return std::unexpected(svc.error());
        auto usr = attribute(user, "user name");
        if (!usr) return std::unexpected(usr.error());

        // Made after the name checks, so that a refused name starts no watcher thread.
        Deadline deadline;
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error, "service",
                                                                svc->c_str(), "user", usr->c_str(), nullptr);
        // Tested before the value, because a null value without an error means that nothing was
        // found.
        if (error) {
            if (value) secret_value_unref(value);
            return std::unexpected(from_gerror(error, deadline, "reading from the Secret Service failed"));
        }
        if (!value) {
            // A lookup whose unlock prompt failed or was dismissed also finds
            // nothing; an entry that is there but locked is no missing entry.
            if (locked_entry_exists(*svc, *usr, deadline)) {
                return std::unexpected(
                    Error{ErrorKind::NoStorageAccess, "the entry's keyring collection is locked and was not unlocked"});
            }
            return std::unexpected(Error{ErrorKind::NoEntry, "no matching entry in the Secret Service"});
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string secret;
        bool valid = false;
        if (bytes) {
            // Validated by length, which also refuses a NUL inside the secret. The bytes belong to
            // `value`, so they are copied before it is released.
            valid = g_utf8_validate_len(bytes, length, nullptr);
            if (valid) secret.assign(bytes, length);
        }
        secret_value_unref(value);
        if (!valid) return std::unexpected(Error{ErrorKind::BadEncoding, "the stored secret is not valid UTF-8 text"});
        return secret;
    }

    std::expected<void, Error> set_password(std::string_view service, std::string_view user,
                                            std::string_view secret) override {
        auto svc = attribute(service, "service name");
        if (!svc) return std::unexpected(svc.error());
        auto usr = attribute(user, "user name");
        if (!usr) return std::unexpected(usr.error());
        // Applies the same test as get_password, so that a secret which could only be read back as
        // BadEncoding is refused before it is stored.
        if (!g_utf8_validate_len(secret.data(), secret.size(), nullptr)) {
            return std::unexpected(Error{ErrorKind::Invalid, "the secret is not valid UTF-8 text"});
        }

        // The label names the entry in keyring managers; it never holds the secret.
        const std::string label = "velmont password for " + *svc;
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        Deadline deadline;
        GError* error = nullptr;
        const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                              deadline.cancellable(), &error, "service", svc->c_str(),
                                                              "user", usr->c_str(), nullptr);
        // Released here for success and failure alike, since neither path below needs it.
        secret_value_unref(value);
        // A failed store without an error object also ends here, which from_gerror allows for.
        if (!ok || error) return std::unexpected(from_gerror(error, deadline, "writing to the Secret Service failed"));
        return {};
    }
};

}  // namespace

// Built on the first call and shared from then on. The store has no fields, and each call makes
// its own Deadline, so concurrent callers share no state of the store's own.
std::shared_ptr<Store> system_store() {
    static auto store = std::make_shared<SecretServiceStore>();
    return store;
}

}  // namespace platform::credentials
