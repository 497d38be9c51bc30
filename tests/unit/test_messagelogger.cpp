/*
 * Checks the cutting of text to a number of characters and the logger that turns log records into
 * GUI events. Most logger tests make a channel, log into its sending end and read the lines back
 * through a helper that empties the receiving end, so a check sees only what was logged since the
 * last one. When the receiving end is gone, the record is looked for on standard output instead.
 * The last test puts the logger into the process-wide logging, so it has to take it out again once
 * its threads have ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "tessary/guistate.hpp"
#include "tessary/logging.hpp"

using tessary::GuiCommonEvent;
using tessary::guistate::first_n_chars;
using tessary::guistate::MessageLogger;
using tessary::logging::Level;
using tessary::logging::Record;

namespace {

// The count is in units, not bytes: 100 times a three-byte character makes a string of 300 bytes.
// A count of zero gives an empty string.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

std::vector<std::string> log_lines(tessary::Receiver& rx) {
    std::vector<std::string> out;
    for (auto& event : rx.drain()) {
        const auto* common = event.get_if<GuiCommonEvent>();
        // The helper returns a value, so gtest's ASSERT macros cannot be used in it. It records a
        // failure and then skips the event itself, which avoids reading through a null pointer.
        EXPECT_NE(common, nullptr);
        if (!common) continue;
        const auto* line = std::get_if<GuiCommonEvent::LogMessage>(&common->value);
        EXPECT_NE(line, nullptr);
        if (line) out.push_back(line->line);
    }
    return out;
}

}  // namespace

TEST(FirstNChars, CutsOnCharacterBoundaries) {
    // One character of one, two, three and four bytes.
    for (std::string_view ch : {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        // For the four-byte character this is 400 bytes long and must still come back uncut, which
        // shows that the limit counts characters and not bytes.
        const std::string hundred = repeat(ch, 100);
        EXPECT_EQ(first_n_chars(hundred, 100), hundred);
        EXPECT_EQ(first_n_chars(repeat(ch, 101), 100), hundred);
        EXPECT_EQ(first_n_chars(repeat(ch, 99), 100), repeat(ch, 99));
        // Mixed with ASCII, the cut still falls between characters.
        EXPECT_EQ(first_n_chars("x" + repeat(ch, 150), 100), "x" + repeat(ch, 99));
    }
    EXPECT_EQ(first_n_chars("", 100), "");
    EXPECT_EQ(first_n_chars("abc", 0), "");
}

TEST(MessageLogger, ErrorFilterPassesErrorsOnly) {
    auto [tx, rx] = tessary::unbounded_channel();
    auto logger = MessageLogger::new_logger(Level::Error, tx);
    EXPECT_EQ(logger->level(), Level::Error);
    // Enabled answers true even for a record that log then drops.
    EXPECT_TRUE(logger->enabled(Level::Warn, "velmont"));
    logger->log(Record{Level::Warn, "velmont", "a warning"});
    logger->log(Record{Level::Info, "velmont", "info"});
    // This read finds nothing, so the next one can only return the line of the error record that
    // follows.
    EXPECT_TRUE(log_lines(rx).empty());
    logger->log(Record{Level::Error, "tessary::basicintl", "No translation is available for \"x\""});
    EXPECT_EQ(log_lines(rx),
              std::vector<std::string>{"[ERROR] (tessary::basicintl): No translation is available for \"x\""});
}

TEST(MessageLogger, LevelsAndTheOffFilter) {
    auto [tx, rx] = tessary::unbounded_channel();
    MessageLogger trace(Level::Trace, tx);
    for (Level l : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) trace.log(Record{l, "t", "m"});
    EXPECT_EQ(log_lines(rx), (std::vector<std::string>{"[ERROR] (t): m", "[WARN] (t): m", "[INFO] (t): m",
                                                       "[DEBUG] (t): m", "[TRACE] (t): m"}));
    MessageLogger off(Level::Off, tx);
    // Even the most severe level is held back when the filter is off.
    off.log(Record{Level::Error, "t", "m"});
    EXPECT_TRUE(log_lines(rx).empty());
}

TEST(MessageLogger, LineIsCutTo100CharactersPrefixIncluded) {
    auto [tx, rx] = tessary::unbounded_channel();
    MessageLogger logger(Level::Error, tx);
    // The limit covers the whole line, so 100 - 19 = 81 characters are left for the message. With
    // 82 the last one is cut, and with 500 the same 81 remain.
    const std::string prefix = "[ERROR] (velmont): ";                         // 19 characters
    logger.log(Record{Level::Error, "velmont", repeat("\xE2\x82\xAC", 81)});  // exactly 100
    logger.log(Record{Level::Error, "velmont", repeat("\xE2\x82\xAC", 82)});  // 101
    logger.log(Record{Level::Error, "velmont", repeat("\xF0\x9F\x98\x80", 500)});
    const auto lines = log_lines(rx);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], prefix + repeat("\xE2\x82\xAC", 81));
    EXPECT_EQ(lines[1], prefix + repeat("\xE2\x82\xAC", 81));
    EXPECT_EQ(lines[2], prefix + repeat("\xF0\x9F\x98\x80", 81));
}

TEST(MessageLogger, FailedSendPrintsTheWholeRecord) {
    auto [tx, rx] = tessary::unbounded_channel();
    MessageLogger logger(Level::Error, tx);
    { auto gone = std::move(rx); }
    // 20 times 13 characters make 260, well past the 100 of a normal line. The printed text must
    // therefore be the full record and not the cut line.
    const std::string message = repeat("long message ", 20);
    testing::internal::CaptureStdout();
    logger.log(Record{Level::Error, "velmont::libdialog", message});
    logger.log(Record{Level::Warn, "velmont", "dropped by the filter, never printed"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error ERROR:velmont::libdialog -- " + message +
                  " could not be sent to GUI: Error sending GUI event on channel: SendError { .. }\n");
}

TEST(MessageLogger, AsAMemberOfTheCombiningLoggerOnManyThreads) {
    auto [tx, rx] = tessary::unbounded_channel();
    // Puts this logger in as the only member, so the threads reach it through the ordinary logging
    // functions.
    tessary::logging::testing::replace({MessageLogger::new_logger(Level::Error, tx)});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                tessary::logging::error("velmont", "thread {} record {}", t, i);
                tessary::logging::warn("velmont", "not passed");
            }
        });
    }
    // The threads have to finish before the logger is taken out and the channel is read; otherwise
    // records could be missing from the count.
    for (auto& th : threads) th.join();
    tessary::logging::testing::replace({});
    const auto lines = log_lines(rx);
    // Four threads with 100 errors each make 400. The warnings in between must not add to that.
    ASSERT_EQ(lines.size(), 400u);
    // The order in which the threads' lines arrive is not fixed, so only the start of each line is
    // compared. Finding the text at position 0 means that the line begins with it, so no line was
    // mixed with another.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("[ERROR] (velmont): thread ", 0), 0u) << line;
}
