// A query of the platform started ahead on a thread of its own, so that its
// answer (a D-Bus call, a font-configuration scan) comes while start-up does
// other work, and is waited for only where it is used.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace platform {

template <typename T>
class Prefetched {
public:
    explicit Prefetched(T (*query)()) : query_(query) {}

    // Starts the query (once; later calls do nothing).
    void start() {
        {
            std::lock_guard lock(mutex_);
            if (started_) return;
            started_ = true;
        }
        try {
            std::thread([this] {
                T value = query_();
                std::lock_guard lock(mutex_);
                answer_.emplace(std::move(value));
                answered_.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the query runs when its answer is asked for.
            std::lock_guard lock(mutex_);
            started_ = false;
        }
    }

    // The answer, waiting while the query runs; without a start, asked now.
    T get() {
        std::unique_lock lock(mutex_);
        if (!started_) {
            lock.unlock();
            return query_();
        }
        answered_.wait(lock, [this] { return answer_.has_value(); });
        return *answer_;
    }

private:
    T (*query_)();
    std::mutex mutex_;
    std::condition_variable answered_;
    bool started_ = false;
    std::optional<T> answer_;
};

}  // namespace platform
