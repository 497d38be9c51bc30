#include "velmont/libdialog/dialogs/dialogstats.hpp"

#include <memory>
#include <utility>

#include <imgui.h>

#include "toolkit/panels.hpp"

namespace velmont::libdialog::dialogs::dialogstats {

namespace {
// A graph always shows at least 0 to 100 ms.
constexpr std::pair<float, float> frame_time_range{0.0f, 0.1f};
// About 100 seconds of history at one sample per statistics period.
constexpr std::size_t history_length = 100;
// The graphs take the window's width; ImGui's first-use fit cannot know it, so
// the window starts at this width and fits its height to the graphs.
constexpr float initial_width = 420.0f;
}  // namespace

StatisticsWindow::StatisticsWindow(std::string_view id_text, std::string_view title_text, std::size_t length,
                                   const tessary::CommonState& state)
    : title(title_text),
      id(toolkit::id_from_text(id_text)),
      frame_time_average(std::string(translate_once("dialog.statistics.frame_time", state.get_lang())),
                         frame_time_range, length, "fta"),
      frame_time_longest(std::string(translate_once("dialog.statistics.frame_time_worst", state.get_lang())),
                         frame_time_range, length, "ftl") {}

tessary::WindowLink StatisticsWindow::new_link(std::string_view id_text, std::string_view title_text,
                                               std::size_t length, const tessary::CommonState& state) {
    return std::make_shared<StatisticsWindow>(id_text, title_text, length, state);
}

void StatisticsWindow::open_window(tessary::CommonState& state) {
    auto window = new_link("stats", translate_once("Performance statistics", state.get_lang()), history_length, state);
    // Refused only while the window is open already; that one keeps its samples.
    (void)state.add_window(std::move(window));
}

void StatisticsWindow::draw(const toolkit::Context& /*ctx*/, tessary::CommonState& /*state*/) {
    if (!is_open) return;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(initial_width, 0.0f), ImGuiCond_FirstUseEver);
    toolkit::limit_next_window_to_free_area();
    if (ImGui::Begin(toolkit::frame_window_name(title, id), &open)) {
        ImGui::BeginGroup();
        frame_time_average.ui();
        ImGui::Separator();
        frame_time_longest.ui();
        ImGui::EndGroup();
    }
    // Beside the message window and any other open window, not on top of them.
    toolkit::place_window();
    ImGui::End();
    if (!open) is_open = false;
}

void StatisticsWindow::pass_event(tessary::CommonState& /*state*/, const tessary::BoxedEvent& event) {
    if (const auto* stats = event.get_if<StatisticsEvent>()) {
        frame_time_average.push(stats->frame_time_average);
        frame_time_longest.push(stats->frame_time_longest);
    }
}

}  // namespace velmont::libdialog::dialogs::dialogstats
