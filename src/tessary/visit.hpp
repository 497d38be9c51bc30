// Visiting a variant with one handler per alternative.
#pragma once

namespace tessary::visit {

// An overload set built from lambdas, for std::visit:
//
//     std::visit(overloaded{
//                    [](const A& a) { ... },
//                    [](const B& b) { ... },
//                },
//                value);
//
// Give each alternative a handler of its own type, never a generic
// `const auto&` one: then an alternative added to the variant and not handled
// fails to compile instead of falling into a catch-all branch.
template <class... Handlers>
struct overloaded : Handlers... {
    using Handlers::operator()...;
};

template <class... Handlers>
overloaded(Handlers...) -> overloaded<Handlers...>;

}  // namespace tessary::visit
