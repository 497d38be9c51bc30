// The start mode's menu group: the grid-selection window over the central
// panel, and the temporary windows.
#pragma once

#include "tessary/lib.hpp"
#include "velmont/libdialog/dialogs/dialoggrid.hpp"

namespace velmont::libdialog::dialogs::menustart {

class MenuStart final : public tessary::MenuGroup {
public:
    explicit MenuStart(dialoggrid::GridSelectWindow window) : grid_select_window(std::move(window)) {}
    static tessary::MenuLink new_link(dialoggrid::GridSelectWindow window);

    bool draw(tessary::CommonState& state) override;
    [[nodiscard]] std::string_view get_name() const override { return "Start"; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const MenuStart*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    dialoggrid::GridSelectWindow grid_select_window;
};

}  // namespace velmont::libdialog::dialogs::menustart
