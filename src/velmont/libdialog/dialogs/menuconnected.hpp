// The connected mode's menu group: an auto-hiding menu bar and bottom panel
// with the two navigation pads, the message window and the temporary windows.
#pragma once

#include <any>
#include <string_view>

#include "tessary/guistate.hpp"
#include "tessary/lib.hpp"
#include "tessary/navarrows.hpp"
#include "velmont/libdialog/uidata.hpp"

namespace velmont::libdialog::dialogs::menuconnected {

class MenuConnected final : public tessary::MenuGroup {
public:
    explicit MenuConnected(const main::UiAppAssets& assets);
    static tessary::MenuLink new_link(const main::UiAppAssets& assets);

    // Answers whether the pointer is over any part of the GUI.
    bool draw(tessary::CommonState& state) override;
    [[nodiscard]] std::string_view get_name() const override { return "Connected"; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const MenuConnected*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    tessary::navarrows::NavArrows move_arrows;
    tessary::navarrows::NavArrows rot_arrows;

private:
    void draw_menu_bar(tessary::CommonState& state);
    void draw_bottom_panel(tessary::CommonState& state);
};

}  // namespace velmont::libdialog::dialogs::menuconnected
