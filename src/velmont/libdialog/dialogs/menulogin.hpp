// The login mode's menu group: one way back to the start mode, and the
// temporary windows (the login dialog among them).
#pragma once

#include "tessary/lib.hpp"

namespace velmont::libdialog::dialogs::menulogin {

class MenuLogin final : public tessary::MenuGroup {
public:
    static tessary::MenuLink new_link();

    bool draw(tessary::CommonState& state) override;
    [[nodiscard]] std::string_view get_name() const override { return "Login"; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const MenuLogin*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }
};

}  // namespace velmont::libdialog::dialogs::menulogin
