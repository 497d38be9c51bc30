// One way to take a std::variant apart: std::visit over an overload set with
// one case per alternative, so that an alternative added later fails to
// compile where it is not handled, instead of falling into a catch-all.
#pragma once

namespace toolkit {

// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).
// Write a case for every alternative; a generic `auto` case would quietly
// take the ones forgotten.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace toolkit
