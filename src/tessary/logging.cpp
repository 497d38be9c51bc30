#include "tessary/logging.hpp"

#include "platform/private_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>
#include <mutex>
#include <unordered_map>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace tessary::logging {

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Off: return spdlog::level::off;
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
    }
    return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
        case spdlog::level::critical: return Level::Error;
        case spdlog::level::warn: return Level::Warn;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::trace: return Level::Trace;
        default: return Level::Off;
    }
}

// Hands spdlog's records to one member of the combining logger.
class MemberSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit MemberSink(std::shared_ptr<Member> member) : member_(std::move(member)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const Level level = from_spdlog(msg.level);
        const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (!member_->enabled(level, target)) return;
        member_->log(Record{level, target, std::string_view(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override { member_->flush(); }

private:
    std::shared_ptr<Member> member_;
};

struct State {
    std::mutex mutex;
    bool installed = false;
    std::vector<spdlog::sink_ptr> sinks;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

State& state() {
    static State s;
    return s;
}

std::atomic<Level> g_max_level{Level::Off};

void set_members_locked(State& s, std::vector<std::shared_ptr<Member>> members) {
    s.sinks.clear();
    Level most = Level::Off;
    for (auto& m : members) {
        if (static_cast<int>(m->level()) > static_cast<int>(most)) most = m->level();
        s.sinks.push_back(std::make_shared<MemberSink>(std::move(m)));
    }
    // Loggers made earlier keep their own sink lists; rebuild them all.
    for (auto& [name, logger] : s.loggers) {
        logger->sinks() = s.sinks;
    }
    g_max_level.store(most);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Off: return "OFF";
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "OFF";
}

bool install(std::vector<std::shared_ptr<Member>> members) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.installed) return false;
    s.installed = true;
    set_members_locked(s, std::move(members));
    return true;
}

Level max_level() { return g_max_level.load(std::memory_order_relaxed); }

void log(Level level, std::string_view target, std::string_view message) {
    if (level == Level::Off || static_cast<int>(level) > static_cast<int>(max_level())) return;
    std::shared_ptr<spdlog::logger> logger;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        auto it = s.loggers.find(std::string(target));
        if (it == s.loggers.end()) {
            // Not registered with spdlog's global registry: the facade owns its loggers.
            auto made = std::make_shared<spdlog::logger>(std::string(target), s.sinks.begin(), s.sinks.end());
            made->set_level(spdlog::level::trace);
            made->flush_on(spdlog::level::trace);
            it = s.loggers.emplace(std::string(target), std::move(made)).first;
        }
        logger = it->second;
    }
    logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

std::expected<std::shared_ptr<FileLogger>, std::string> FileLogger::create(const std::filesystem::path& path,
                                                                          Level level) {
    // The log holds user names, region names and paths: the user's alone.
    auto f = platform::create_private_file(path);
    if (!f) return std::unexpected(fmt::format("{} (os error {})", f.error().message(), f.error().value()));
    return std::shared_ptr<FileLogger>(new FileLogger(*f, level));
}

FileLogger::~FileLogger() {
    if (file_) std::fclose(file_);
}

bool FileLogger::enabled(Level level, std::string_view) const {
    return level != Level::Off && static_cast<int>(level) <= static_cast<int>(level_);
}

std::string FileLogger::format_line(const Record& r, long seconds_of_day) {
    const long h = seconds_of_day / 3600 % 24;
    const long m = seconds_of_day / 60 % 60;
    const long s = seconds_of_day % 60;
    return fmt::format("{:02}:{:02}:{:02} [{}] {}\n", h, m, s, level_name(r.level), r.message);
}

void FileLogger::log(const Record& r) {
    if (!enabled(r.level, r.target)) return;
    const auto now = std::chrono::system_clock::now();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string line;
    if (r.level == Level::Debug || r.level == Level::Trace) {
        std::ostringstream tid;
        tid << std::this_thread::get_id();
        line = fmt::format("{:02}:{:02}:{:02} [{}] ({}) {}: {}\n", secs / 3600 % 24, secs / 60 % 60, secs % 60,
                           level_name(r.level), tid.str(), r.target, r.message);
    } else {
        line = format_line(r, static_cast<long>(secs % 86400));
    }
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void FileLogger::flush() {
    std::lock_guard lock(mutex_);
    std::fflush(file_);
}

namespace testing {

void replace(std::vector<std::shared_ptr<Member>> members) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.installed = true;
    set_members_locked(s, std::move(members));
}

void Capture::log(const Record& r) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{r.level, std::string(r.target), std::string(r.message)});
}

std::vector<Capture::Entry> Capture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void Capture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace testing

}  // namespace tessary::logging
