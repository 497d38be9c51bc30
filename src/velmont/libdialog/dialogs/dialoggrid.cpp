#include "velmont/libdialog/dialogs/dialoggrid.hpp"

#include <algorithm>

#include "platform/browser.hpp"
#include "tessary/logging.hpp"
#include "toolkit/ids.hpp"

namespace velmont::libdialog::dialogs::dialoggrid {

namespace {
constexpr std::string_view log_target = "velmont::libdialog::dialogs::dialoggrid";

void open_home_page(const std::string& url) {
    auto opened = platform::open_url(url);
    if (!opened) {
        tessary::logging::error(log_target, "Trouble trying to open web page \"{}\": {}", url, opened.error().debug());
    }
}
}  // namespace

GridSelectWindow::GridSelectWindow(std::string_view id_text, std::string_view title_text,
                                   const tessary::guistate::GuiAssets& assets, GridList grid_list)
    : title(title_text), id(toolkit::id_from_text(id_text)), web_icon(assets.web_icon), grids(std::move(grid_list)) {}

std::optional<GridSelectParams> GridSelectWindow::draw(const toolkit::Context& ctx) const {
    toolkit::ScopedContext scope(ctx);
    std::optional<GridSelectParams> result;

    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Anchored by its top centre to the top centre of the screen; the anchor
    // also keeps it in place.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, 0.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // It does not take the focus when the start mode comes back, so a login
    // dialog or error window left open stays in front and usable.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoFocusOnAppearing;
    const char* name = toolkit::frame_window_name(title, id);
    if (ImGui::Begin(name, nullptr, flags)) {
        const std::size_t count = grids ? grids->size() : 0;

        // One entry: its names line, then the row of the picture bar and the
        // web button. The scroll area steps by whole entries, so it is given
        // an entry's real height: a smaller one makes it lay out the wrong
        // rows once scrolled, and the last entries can never be reached.
        const float entry_width =
            picture_bar_size.x + web_button_size.x + 4.0f * style.FramePadding.x + style.ItemSpacing.x;
        const float entry_height = ImGui::GetTextLineHeightWithSpacing() + web_button_size.y +
                                   2.0f * style.FramePadding.y + style.ItemSpacing.y;
        const float content_height =
            static_cast<float>(count) * entry_height - (count > 0 ? style.ItemSpacing.y : 0.0f);
        // As tall as the entries, up to what the screen can show below the
        // title bar: the toolkit keeps an auto-sized window inside the
        // display's safe area, beyond which the window itself would scroll.
        const float room = io.DisplaySize.y - 2.0f * style.DisplaySafeAreaPadding.y - ImGui::GetFrameHeight() -
                           2.0f * style.WindowPadding.y;
        const float area_height = std::max(ImGui::GetFrameHeightWithSpacing(), std::min(content_height, room));
        // The scroll bar takes its own strip beside the entries, never the web buttons.
        const float scrollbar = content_height > area_height ? style.ScrollbarSize : 0.0f;

        if (ImGui::BeginChild("grid list", ImVec2(entry_width + scrollbar, area_height))) {
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(count), entry_height);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const GridSelectParams& grid = (*grids)[static_cast<std::size_t>(i)];
                    ImGui::PushID(i);
                    ImGui::TextUnformatted(grid.data.metaverse.data(),
                                           grid.data.metaverse.data() + grid.data.metaverse.size());
                    ImGui::SameLine();
                    ImGui::TextUnformatted(" -- ");
                    ImGui::SameLine();
                    ImGui::TextUnformatted(grid.data.grid.data(), grid.data.grid.data() + grid.data.grid.size());

                    ImGui::PushID("picture bar");
                    if (ImGui::ImageButton(grid.picture_bar, picture_bar_size)) result = grid;
                    ImGui::PopID();
                    ImGui::SameLine();
                    ImGui::PushID("web");
                    if (ImGui::ImageButton(web_icon, web_button_size)) open_home_page(grid.data.home_url);
                    ImGui::PopID();
                    ImGui::PopID();
                }
            }
            clipper.End();
        }
        ImGui::EndChild();
    }
    ImGui::End();
    return result;
}

}  // namespace velmont::libdialog::dialogs::dialoggrid
