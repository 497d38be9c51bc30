/*
 * Covers the file logger from the formatting of one line to a real file on disk. Formatting takes
 * the time as an argument and can be compared exactly, while the file test runs on the real clock
 * and matches a pattern.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tessary/logging.hpp"

using namespace tessary::logging;

TEST(FileLogger, LineFormatPadsTheUtcTimeOfDay) {
    const Record warn{Level::Warn, "velmont", "Logging to \"/x/log.txt\""};
    // The count is 11045 seconds, chosen so that all three fields need a leading zero.
    EXPECT_EQ(FileLogger::format_line(warn, 3 * 3600 + 4 * 60 + 5), "03:04:05 [WARN] Logging to \"/x/log.txt\"\n");
    const Record err{Level::Error, "t", "boom"};
    EXPECT_EQ(FileLogger::format_line(err, 23 * 3600 + 59 * 60 + 59), "23:59:59 [ERROR] boom\n");
}

TEST(FileLogger, WritesWarnAndAboveAndEmptiesAnEarlierFile) {
    const auto path = std::filesystem::temp_directory_path() / "filelogger-test.txt";
    { std::ofstream(path) << "old contents\n"; }
    {
        auto logger = FileLogger::create(path, Level::Warn);
        ASSERT_TRUE(logger.has_value());
        EXPECT_FALSE((*logger)->enabled(Level::Info, "x"));
        (*logger)->log(Record{Level::Info, "x", "not written"});
        (*logger)->log(Record{Level::Warn, "x", "written"});
        (*logger)->log(Record{Level::Error, "x", "also written"});
    }
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    // regex_match must cover the whole text, so leftover old contents or the Info line would fail
    // it.
    const std::regex expected(R"(\d\d:\d\d:\d\d \[WARN\] written\n\d\d:\d\d:\d\d \[ERROR\] also written\n)");
    EXPECT_TRUE(std::regex_match(all.str(), expected)) << all.str();
    std::filesystem::remove(path);
}

TEST(FileLogger, UncreatableFileAnswersTheOsError) {
    auto logger = FileLogger::create("/nonexistent-dir/log.txt", Level::Warn);
    ASSERT_FALSE(logger.has_value());
    EXPECT_NE(logger.error().find("No such file or directory"), std::string::npos);
}
