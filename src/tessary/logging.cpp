/*
 * Hands log records to the installed members, such as FileLogger, which writes time-stamped lines
 * to a file. install and reinstall publish a member list and its highest level under a mutex; log
 * reads both as atomics, tests the level first, then asks each member whether it takes the record.
 * Records logged before an installation are dropped.
 */
#include "tessary/logging.hpp"

#include "platform/private_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

namespace tessary::logging {

namespace {

using Members = std::vector<std::shared_ptr<Member>>;

// The installed members, swapped whole: a record takes the list that was
// current when it started, without a lock on the way. Empty until installed;
// constant-initialised, so a record logged during static start-up is safe.
std::atomic<std::shared_ptr<const Members>> g_members;
std::atomic<Level> g_max_level{Level::Off};
// Guards g_installed and keeps two list-and-level changes from interleaving; log does not take it.
std::mutex g_install_mutex;
bool g_installed = false;

// Call with g_install_mutex held and no null members. Warn and Debug members give a maximum of
// Debug; an empty list gives Off, which silences everything. A member that raises its level later
// needs a reinstall to be heard.
void set_members_locked(Members members) {
    Level most = Level::Off;
    for (const auto& m : members) {
        if (static_cast<int>(m->level()) > static_cast<int>(most)) most = m->level();
    }
    g_members.store(std::make_shared<const Members>(std::move(members)));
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

// The first call wins; a later one returns false and leaves the current members in place.
bool install(std::vector<std::shared_ptr<Member>> members) {
    std::lock_guard lock(g_install_mutex);
    if (g_installed) return false;
    g_installed = true;
    set_members_locked(std::move(members));
    return true;
}

// Replaces whatever is there and counts as an installation, so a later install returns false.
void reinstall(std::vector<std::shared_ptr<Member>> members) {
    std::lock_guard lock(g_install_mutex);
    g_installed = true;
    set_members_locked(std::move(members));
}

Level max_level() { return g_max_level.load(std::memory_order_relaxed); }

void log(Level level, std::string_view target, std::string_view message) {
    if (level == Level::Off || static_cast<int>(level) > static_cast<int>(max_level())) return;
    // This reference keeps the list and its members alive through the loop, even if reinstall
    // swaps in another meanwhile.
    const std::shared_ptr<const Members> members = g_members.load();
    if (!members) return;
    const Record record{level, target, message};
    for (const auto& member : *members) {
        // A member that fails (out of memory) must not take the caller down with it.
        try {
            if (member->enabled(level, target)) member->log(record);
        } catch (const std::exception&) {
        }
    }
}

std::expected<std::shared_ptr<FileLogger>, std::string> FileLogger::create(const std::filesystem::path& path,
                                                                           Level level) {
    // The log holds user names, region names and paths: the user's alone.
    auto f = platform::create_private_file(path);
    if (!f) return std::unexpected(fmt::format("{} (os error {})", f.error().message(), f.error().value()));
    // The logger now owns the open file and closes it in its destructor.
    return std::shared_ptr<FileLogger>(new FileLogger(*f, level));
}

FileLogger::~FileLogger() {
    if (file_) std::fclose(file_);
}

bool FileLogger::enabled(Level level, std::string_view) const {
    return level != Level::Off && static_cast<int>(level) <= static_cast<int>(level_);
}

std::string FileLogger::format_line(const Record& r, long seconds_of_day) {
    // 45296 seconds give 12:34:56.
    const long h = seconds_of_day / 3600 % 24;
    const long m = seconds_of_day / 60 % 60;
    const long s = seconds_of_day % 60;
    return fmt::format("{:02}:{:02}:{:02} [{}] {}\n", h, m, s, level_name(r.level), r.message);
}

void FileLogger::log(const Record& r) {
    if (!enabled(r.level, r.target)) return;
    const auto now = std::chrono::system_clock::now();
    // Counted from the Unix epoch, so the times written are UTC, not local time.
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
    // The line is built before locking; the lock covers write and flush, so lines from several
    // threads do not mix.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void FileLogger::flush() {
    std::lock_guard lock(mutex_);
    std::fflush(file_);
}

}  // namespace tessary::logging
