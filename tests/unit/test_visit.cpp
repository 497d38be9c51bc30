// The overload set that variants are visited with.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/visit.hpp"

namespace {

using toolkit::Overloaded;

struct First {
    int n = 0;
};
struct Second {
    std::string text;
};
struct Third {};

using Value = std::variant<First, Second, Third>;

auto handlers() {
    return Overloaded{
        [](const First& f) { return "First " + std::to_string(f.n); },
        [](const Second& s) { return "Second " + s.text; },
        [](const Third&) { return std::string("Third"); },
    };
}

}  // namespace

TEST(Overloaded, EachAlternativeReachesItsOwnHandler) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {First{7}, "First 7"},
        {Second{"text"}, "Second text"},
        {Third{}, "Third"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(std::visit(handlers(), value), expected);
}

// A set that misses an alternative cannot be called with it, so std::visit
// over the variant does not compile: nothing is dropped silently.
TEST(Overloaded, AMissingAlternativeIsNoCallableCase) {
    auto partial = Overloaded{
        [](const First&) { return 1; },
        [](const Second&) { return 2; },
    };
    using Partial = decltype(partial);
    static_assert(std::is_invocable_v<Partial, const First&>);
    static_assert(std::is_invocable_v<Partial, const Second&>);
    static_assert(!std::is_invocable_v<Partial, const Third&>);
    EXPECT_EQ(partial(First{}), 1);
    EXPECT_EQ(partial(Second{}), 2);
}
