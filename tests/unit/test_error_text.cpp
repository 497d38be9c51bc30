/*
 * Pins exact results for three pieces of the tessary library: the text of an error and its chain
 * of causes, the quoting of strings and paths, and the unbounded channel that carries boxed
 * events. The tests share no state. Each builds its values on the spot, so a change of separator,
 * padding or escape shows up here as a plain text difference.
 */
#include <gtest/gtest.h>

#include "tessary/channel.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/error.hpp"

using tessary::Error;

TEST(ErrorText, ZeroOneAndThreeCauses) {
    EXPECT_EQ(Error("outer").text(), "outer");
    EXPECT_EQ(Error("cause").context("outer").text(), "outer\n\nCaused by:\n    cause");
    // Each context() wraps what is already there, so the last call gives the headline and the
    // constructor's text ends up as the deepest cause, number 2.
    const Error three = Error("c2").context("c1").context("c0").context("outer");
    EXPECT_EQ(three.text(), "outer\n\nCaused by:\n    0: c0\n    1: c1\n    2: c2");
}

TEST(ErrorText, ContinuationLinesAreIndented) {
    EXPECT_EQ(Error("a\nb").context("outer").text(), "outer\n\nCaused by:\n    a\n    b");
    EXPECT_EQ(Error("x\ny").context("c0").context("outer").text(),
              "outer\n\nCaused by:\n    0: c0\n    1: x\n       y");
}

TEST(DebugText, QuotedForms) {
    using tessary::debugtext::quoted;
    EXPECT_EQ(quoted(std::string_view("plain")), "\"plain\"");
    EXPECT_EQ(quoted(std::string_view("a\"b\\c")), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quoted(std::string_view("tab\there\nnl")), "\"tab\\there\\nnl\"");
    EXPECT_EQ(quoted(std::string_view("\x01")), "\"\\u{1}\"");
    EXPECT_EQ(quoted(std::string_view("Ä")), "\"Ä\"");
    EXPECT_EQ(quoted(std::filesystem::path(std::string("/tmp/\xff.json"))), "\"/tmp/\\xFF.json\"");
    EXPECT_EQ(tessary::debugtext::optional_text(std::nullopt), "None");
    EXPECT_EQ(tessary::debugtext::optional_text(std::string("x")), "Some(\"x\")");
}

TEST(Channel, SendFailsOnlyOnceReceiverIsGone) {
    auto [tx, rx] = tessary::unbounded_channel();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(tessary::BoxedEvent::make(i)).has_value());
    auto events = rx.drain();
    ASSERT_EQ(events.size(), 1000u);
    EXPECT_EQ(*events[999].get_if<int>(), 999);
    EXPECT_EQ(events[0].get_if<double>(), nullptr);
    { auto gone = std::move(rx); }
    // The receiver died with the block above, so the send fails and its error hands the event back
    // intact.
    auto failed = tx.send(tessary::BoxedEvent::make(std::string("lost")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(*failed.error().event.get_if<std::string>(), "lost");
}
