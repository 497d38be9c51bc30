// Catching the program's log records in tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/logging.hpp"

namespace tessary::logging::testing {

// Replaces the installed members; the global level follows them.
inline void replace(std::vector<std::shared_ptr<Member>> members) { reinstall(std::move(members)); }

// A member that keeps every record it is given.
class Capture final : public Member {
public:
    struct Entry {
        Level level;
        std::string target;
        std::string message;
    };
    explicit Capture(Level level = Level::Trace) : level_(level) {}
    [[nodiscard]] bool enabled(Level, std::string_view) const override { return true; }
    void log(const Record& r) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{r.level, std::string(r.target), std::string(r.message)});
    }
    void flush() override {}
    [[nodiscard]] Level level() const override { return level_; }
    [[nodiscard]] std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    Level level_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace tessary::logging::testing
