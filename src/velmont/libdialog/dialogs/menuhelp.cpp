/*
 * Opens the manual page in the browser and fills the about box with version, system and graphics
 * details. menu_help_about takes its system figures through query(), which prefers a replacement
 * function held in one process-wide atomic and otherwise asks the platform. The texts follow the
 * state's current language.
 */
#include "velmont/libdialog/dialogs/menuhelp.hpp"

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framework/adapter_info.hpp"
#include "platform/browser.hpp"
#include "toolkit/ids.hpp"
#include "velmont/buildinfo.hpp"

namespace velmont::libdialog::dialogs::menuhelp {

namespace {
// Null means that the platform's own query is used. Atomic, so a test may swap it while another
// thread reads it.
std::atomic<SystemQuery> system_query{nullptr};

platform::SystemInfo query() {
    // Loaded once, so the null test and the call see the same pointer even if it is replaced in
    // between.
    SystemQuery q = system_query.load();
    return q ? q() : platform::query_system_info();
}

// The six lines of the about box: version, system, memory, processors, GPU, back end.
std::vector<std::string> about_lines(const tessary::CommonState& state, const platform::SystemInfo& info) {
    const auto& lang = state.get_lang();
    const auto& params = *state.params;
    std::vector<std::string> lines;
    lines.reserve(6);
    lines.push_back(
        fmt::format("{}: {}", translate_once("message.version", lang), params.executable_version.to_string()));
    // Either part may be missing on its own and then reads "unknown".
    lines.push_back(fmt::format("{}: {}, {}", translate_once("message.os_version", lang),
                                info.os_name.value_or("unknown"), info.os_long_version.value_or("unknown")));
    // The amount is printed unscaled, without a unit.
    lines.push_back(fmt::format("{}: {}", translate_once("message.system_memory", lang), info.total_memory_bytes));
    lines.push_back(fmt::format("{}: {}", translate_once("message.cpu_count", lang), info.logical_processors));
    lines.push_back(fmt::format("{}: {}, {}", translate_once("message.gpu_name", lang),
                                framework::device_type_name(params.gpu_info.device_type), params.gpu_info.name));
    lines.push_back(fmt::format("{}: {}", translate_once("message.graphics_system", lang),
                                framework::backend_name(params.gpu_info.backend)));
    return lines;
}

}  // namespace

void set_system_query_for_testing(SystemQuery q) { system_query.store(q); }

void menu_help_manual(tessary::CommonState& state) {
    auto opened = platform::open_url(buildinfo::manual_url);
    // Success shows nothing in the GUI; the error window is for a failed launch.
    if (opened) return;
    const auto& lang = state.get_lang();
    state.add_error_window(std::string(translate_once("window.internet_error", lang)),
                           {std::string(translate_once("message.web_error", lang)), opened.error().detailed()});
}

void menu_help_about(tessary::CommonState& state) {
    const auto& lang = state.get_lang();
    // The fixed identifier is what makes a second box collide with the open one. The query has
    // already run by the time add_window can refuse it.
    auto window = tessary::guistate::TextWindow::new_link(
        toolkit::id_from_text("about window"), std::string(translate_once("menu.help.about", lang)),
        about_lines(state, query()), std::string(translate_once("menu.ok", lang)));
    // Refused only while an about box is open already; that one stays as it is.
    (void)state.add_window(std::move(window));
}

}  // namespace velmont::libdialog::dialogs::menuhelp
