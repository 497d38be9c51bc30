// The application object and its event hook. The start-up hooks and frame
// drawing live further down in this file.
#include "velmont/main.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "framework/framework.hpp"
#include "framework/gui_routine.hpp"
#include "tessary/logging.hpp"
#include "velmont/libdialog/eventswitch.hpp"

namespace velmont::main {

namespace {
constexpr std::string_view log_target = "velmont";
}  // namespace

// --- Application data ---------------------------------------------------------

UiData::UiData(std::shared_ptr<void> object_handle, std::shared_ptr<void> material_handle,
               std::shared_ptr<void> directional_handle, std::unique_ptr<framework::GuiRenderRoutine> routine,
               std::unique_ptr<AppGuiState> state, UiAppAssets app_assets)
    : _object_handle(std::move(object_handle)),
      _material_handle(std::move(material_handle)),
      _directional_handle(std::move(directional_handle)),
      gui_routine(std::move(routine)),
      gui_state(std::move(state)),
      ui_app_assets(app_assets) {}

// Defined here, where the render routine's type is complete.
UiData::~UiData() = default;

// --- Event intake ---------------------------------------------------------------

AppUi::AppUi() {
    auto [sender, receiver] = tessary::unbounded_channel();
    event_send_channel = std::move(sender);
    event_recv_channel.emplace(std::move(receiver));
}

void AppUi::handle_user_event(const toolkit::MainWindow* window, tessary::BoxedEvent event) {
    if (!data) return;
    // A boxed event has no debug text of its own, so every event prints alike.
    fmt::print("User event: {}\n", tessary::BoxedEvent::debug());
    std::fflush(stdout);

    if (const auto* gui_event = event.get_if<libdialog::uiinfo::GuiEvent>()) {
        tessary::logging::warn(log_target, "GuiEvent: {}", gui_event->debug());
        libdialog::eventswitch::handle_gui_event(*data, window, *gui_event);
    } else if (const auto* common = event.get_if<tessary::GuiCommonEvent>()) {
        tessary::CommonState& state = data->gui_state->common_state;
        std::visit(
            [&](const auto& variant) {
                using T = std::decay_t<decltype(variant)>;
                if constexpr (std::is_same_v<T, tessary::GuiCommonEvent::Shutdown>) {
                    data->gui_state->app_state.change_mode(libdialog::uiinfo::SystemMode::Shutdown);
                    data->quit = true;
                } else if constexpr (std::is_same_v<T, tessary::GuiCommonEvent::LogMessage>) {
                    state.add_msg(variant.line);
                } else {
                    state.add_error_window(variant.title, variant.lines);
                }
            },
            common->value);
    } else {
        tessary::logging::error(log_target, "Invalid non GuiEvent/GuiCommonEvent in handle_user_event: {}",
                                tessary::BoxedEvent::debug());
    }
}

void handle_event(AppUi& app, const toolkit::MainWindow* window, const SDL_Event* window_event) {
    if (!app.data) return;
    tessary::CommonState& state = app.data->gui_state->common_state;

    // Only what is queued now: events posted while these are handled wait
    // for the next call.
    if (!state.event_recv_channel.is_empty()) {
        std::vector<tessary::BoxedEvent> events = state.event_recv_channel.drain();
        for (tessary::BoxedEvent& event : events) app.handle_user_event(window, std::move(event));
    }

    if (window_event == nullptr) return;
    if (state.platform && state.platform->on_event(*window_event)) return;
    if (window_event->type != SDL_WINDOWEVENT) return;

    switch (window_event->window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (app.data->gui_routine) {
                // The event's own size is in window coordinates; the routine
                // needs physical pixels, which the window reports.
                std::uint32_t width = static_cast<std::uint32_t>(std::max(0, window_event->window.data1));
                std::uint32_t height = static_cast<std::uint32_t>(std::max(0, window_event->window.data2));
                float scale = 1.0f;
                if (window) {
                    width = window->inner_width();
                    height = window->inner_height();
                    scale = static_cast<float>(window->scale_factor());
                }
                app.data->gui_routine->resize(width, height, scale);
            }
            break;
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            state.wake_up_gui();
            break;
        default:
            break;
    }
}

}  // namespace velmont::main
