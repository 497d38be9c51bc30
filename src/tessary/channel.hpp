// The GUI event channel: unbounded, many senders, one receiver, carrying boxed
// type-erased events. A send never blocks; it fails only once the receiver is gone.
#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tessary {

// A boxed, type-erased, move-only event. Receivers tell events apart by type.
class BoxedEvent {
public:
    BoxedEvent() = default;
    template <class T>
    static BoxedEvent make(T value) {
        BoxedEvent box;
        box.holder_ = std::make_unique<Holder<T>>(std::move(value));
        return box;
    }

    [[nodiscard]] bool has_value() const { return holder_ != nullptr; }
    // An empty box answers the type of void, which no held value can have, so a comparison with a
    // real event type fails without a separate check for emptiness.
    [[nodiscard]] const std::type_info& type() const { return holder_ ? holder_->type() : typeid(void); }
    template <class T>
    [[nodiscard]] T* get_if() {
        // The match is on the exact type: asking for a base class of the held value answers null.
        // This check is also what makes the static_cast below valid, so the two must stay
        // together.
        if (!holder_ || holder_->type() != typeid(T)) return nullptr;
        return &static_cast<Holder<T>*>(holder_.get())->value;
    }
    template <class T>
    [[nodiscard]] const T* get_if() const {
        if (!holder_ || holder_->type() != typeid(T)) return nullptr;
        return &static_cast<const Holder<T>*>(holder_.get())->value;
    }

    // A boxed type-erased value has no debug text of its own.
    [[nodiscard]] static const char* debug() { return "Any { .. }"; }

private:
    struct Base {
        // The box deletes its holder through a Base pointer, so without a virtual destructor the
        // held value would not be destroyed properly.
        virtual ~Base() = default;
        [[nodiscard]] virtual const std::type_info& type() const = 0;
    };
    template <class T>
    struct Holder final : Base {
        explicit Holder(T v) : value(std::move(v)) {}
        [[nodiscard]] const std::type_info& type() const override { return typeid(T); }
        T value;
    };
    std::unique_ptr<Base> holder_;
};

// A failed send hands the event back; the event is dropped by the caller.
struct SendError {
    BoxedEvent event;
    [[nodiscard]] static std::string debug() { return "SendError { .. }"; }
};

namespace detail {
// Sender copies and the receiver share this state through a shared_ptr. The mutex guards both the
// queue and the flag, so a send cannot slip an event in between the receiver's closing and the
// emptying of the queue.
struct ChannelState {
    std::mutex mutex;
    std::deque<BoxedEvent> queue;
    bool receiver_alive = true;
};
}  // namespace detail

class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

    std::expected<void, SendError> send(BoxedEvent event) const {
        // A default-constructed sender has no channel and fails in the same way as one whose
        // receiver is gone, with the event handed back.
        if (!state_) return std::unexpected(SendError{std::move(event)});
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return std::unexpected(SendError{std::move(event)});
        state_->queue.push_back(std::move(event));
        return {};
    }

private:
    std::shared_ptr<detail::ChannelState> state_;
};

class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    // Copying is ruled out because the destructor closes the channel: a copy going out of scope
    // would cut off the receiver still in use.
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            // The channel held so far is closed first; otherwise its senders would go on queueing
            // events that nobody can take.
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The answer holds only for the moment of the call, as another thread may send right after the
    // lock is released.
    [[nodiscard]] bool is_empty() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty();
    }

    // Takes one event without waiting.
    std::optional<BoxedEvent> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        BoxedEvent event = std::move(state_->queue.front());
        state_->queue.pop_front();
        return event;
    }

    // Takes every event queued at this moment, in sending order.
    std::vector<BoxedEvent> drain() {
        std::vector<BoxedEvent> out;
        if (!state_) return out;
        // One lock covers the whole transfer, so a send from another thread during it waits and
        // its event stays for the next call.
        std::lock_guard lock(state_->mutex);
        out.reserve(state_->queue.size());
        while (!state_->queue.empty()) {
            out.push_back(std::move(state_->queue.front()));
            state_->queue.pop_front();
        }
        return out;
    }

private:
    void close() {
        if (!state_) return;
        // Declared outside the locked block so that the queued events are destroyed after the
        // mutex is released. An event whose destructor sends on this channel would otherwise lock
        // a mutex its own thread already holds.
        std::deque<BoxedEvent> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState> state_;
};

inline std::pair<Sender, Receiver> unbounded_channel() {
    auto state = std::make_shared<detail::ChannelState>();
    return {Sender(state), Receiver(state)};
}

}  // namespace tessary
