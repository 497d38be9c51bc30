// The theme query on a thread of its own: the desktop's answer (a D-Bus call,
// the settings schemas) then comes while the window and the GPU device are made.
#include "platform/theme.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace platform {

namespace {

struct Prefetch {
    std::mutex mutex;
    std::condition_variable answered;
    bool started = false;
    std::optional<Theme> answer;
};

// Never destroyed: a query still running at exit must not find it gone.
Prefetch& prefetch() {
    static auto* state = new Prefetch();
    return *state;
}

}  // namespace

void prefetch_desktop_theme() {
    Prefetch& state = prefetch();
    {
        std::lock_guard lock(state.mutex);
        if (state.started) return;
        state.started = true;
    }
    try {
        std::thread([&state] {
            const Theme theme = desktop_theme();
            std::lock_guard lock(state.mutex);
            state.answer = theme;
            state.answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the query runs when its answer is asked for.
        std::lock_guard lock(state.mutex);
        state.started = false;
    }
}

Theme prefetched_desktop_theme() {
    Prefetch& state = prefetch();
    std::unique_lock lock(state.mutex);
    if (!state.started) {
        lock.unlock();
        return desktop_theme();
    }
    state.answered.wait(lock, [&] { return state.answer.has_value(); });
    return *state.answer;
}

}  // namespace platform
