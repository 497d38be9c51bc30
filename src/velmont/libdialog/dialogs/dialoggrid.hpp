// The grid-selection window of the start mode: one entry per configured grid,
// its picture bar chooses it and its web button opens its home page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "tessary/guistate.hpp"
#include "toolkit/context.hpp"
#include "toolkit/ids.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace velmont::libdialog::dialogs::dialoggrid {

using uiinfo::GridSelectParams;
using GridList = std::shared_ptr<const std::vector<GridSelectParams>>;

// Display sizes of an entry's two buttons, in points.
inline const ImVec2 picture_bar_size{1024.0f, 128.0f};
inline const ImVec2 web_button_size{128.0f, 128.0f};

class GridSelectWindow {
public:
    GridSelectWindow(std::string_view id_text, std::string_view title, const tessary::guistate::GuiAssets& assets,
                     GridList grids);

    // Shows the window for this frame; answers a copy of the grid whose picture
    // bar was clicked in it.
    [[nodiscard]] std::optional<GridSelectParams> draw(const toolkit::Context& ctx) const;

    std::string title;
    toolkit::Id id;
    ImTextureID web_icon = nullptr;
    GridList grids;
};

}  // namespace velmont::libdialog::dialogs::dialoggrid
