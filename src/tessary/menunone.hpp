// The empty menu group installed until the host installs its own.
#pragma once

#include "tessary/lib.hpp"

namespace tessary::menunone {

class MenuNone final : public MenuGroup {
public:
    static MenuLink new_link();
    bool draw(CommonState&) override { return true; }
    [[nodiscard]] std::string_view get_name() const override { return "---"; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const MenuNone*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }
};

}  // namespace tessary::menunone
