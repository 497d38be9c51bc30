// The logging facade: records with a level and a target (the module path),
// handed to each member of the process's combining logger; every member
// filters and formats for itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace tessary::logging {

// Filter values; a record's level uses Error..Trace. Smaller is more severe.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
};

// One member of the combining logger.
class Member {
public:
    virtual ~Member() = default;
    [[nodiscard]] virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void log(const Record& record) = 0;
    virtual void flush() = 0;
    [[nodiscard]] virtual Level level() const = 0;
};

// Installs the combining logger made of the members, in order. Answers false and
// keeps the installed one when a logger is installed already. The global
// maximum level becomes the most verbose member level.
bool install(std::vector<std::shared_ptr<Member>> members);

// Installs the members in place of whatever is installed (test harnesses
// that capture records); the global maximum level follows them.
void reinstall(std::vector<std::shared_ptr<Member>> members);

// The global maximum level: records more verbose than it go nowhere.
Level max_level();

void log(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (max_level() >= Level::Error) log(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (max_level() >= Level::Warn) log(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (max_level() >= Level::Info) log(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (max_level() >= Level::Debug) log(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
    if (max_level() >= Level::Trace) log(Level::Trace, target, fmt::format(f, std::forward<Args>(args)...));
}

// The file logger: one line per record, "HH:MM:SS [LEVEL] message" with the
// time of day in UTC; writes under its own lock, so lines from different
// threads never mix. Debug and trace records also name the thread and the
// target, trace records the source location when there is one.
class FileLogger final : public Member {
public:
    // Creates (or empties) the file. On failure answers the OS error text.
    static std::expected<std::shared_ptr<FileLogger>, std::string> create(const std::filesystem::path& path,
                                                                          Level level);
    ~FileLogger() override;
    [[nodiscard]] bool enabled(Level level, std::string_view target) const override;
    void log(const Record& record) override;
    void flush() override;
    [[nodiscard]] Level level() const override { return level_; }

    // The line for a record at a given UTC time of day (seconds since midnight).
    static std::string format_line(const Record& record, long seconds_of_day);

private:
    FileLogger(std::FILE* file, Level level) : file_(file), level_(level) {}
    std::mutex mutex_;
    std::FILE* file_;
    Level level_;
};

}  // namespace tessary::logging
