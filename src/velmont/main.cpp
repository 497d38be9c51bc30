// The application object and its event hook. The start-up hooks and frame
// drawing live further down in this file.
#include "velmont/main.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/framework.hpp"
#include "framework/gui_routine.hpp"
#include "platform/fonts.hpp"
#include "platform/theme.hpp"
#include "tessary/debugtext.hpp"
#include "tessary/guiutil.hpp"
#include "tessary/logging.hpp"
#include "toolkit/fatal.hpp"
#include "toolkit/input.hpp"
#include "toolkit/text_styles.hpp"
#include "toolkit/visit.hpp"
#include "velmont/buildinfo.hpp"
#include "velmont/examplesupport.hpp"
#include "velmont/icons/move_arrows.h"
#include "velmont/icons/pressed_arrow.h"
#include "velmont/icons/pressed_button.h"
#include "velmont/icons/rot_arrows.h"
#include "velmont/icons/web_icon.h"
#include "velmont/libdialog/dialogs/dialogstats.hpp"
#include "velmont/libdialog/eventswitch.hpp"

namespace velmont::main {

namespace {
constexpr std::string_view log_target = "velmont";
}  // namespace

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
        std::visit(toolkit::Overloaded{
                       [&](const tessary::GuiCommonEvent::Shutdown&) {
                           data->gui_state->app_state.change_mode(libdialog::uiinfo::SystemMode::Shutdown);
                           data->quit = true;
                       },
                       [&](const tessary::GuiCommonEvent::LogMessage& message) { state.add_msg(message.line); },
                       [&](const tessary::GuiCommonEvent::ErrorMessage& message) {
                           state.add_error_window(message.title, message.lines);
                       },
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
        case SDL_WINDOWEVENT_FOCUS_GAINED: state.wake_up_gui(); break;
        default: break;
    }
}

// --- Start-up -------------------------------------------------------------------

namespace {

// Stops the program at once with a message on the error stream.
[[noreturn]] void stop(std::string_view message) { toolkit::fatal_stop(message); }

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

tessary::guistate::ExecutableVersion build_version() {
    return tessary::guistate::ExecutableVersion{trimmed(buildinfo::package_name), trimmed(buildinfo::version_major),
                                                trimmed(buildinfo::version_minor), trimmed(buildinfo::version_patch),
                                                trimmed(buildinfo::git_describe)};
}

}  // namespace

void register_logger(AppUi& app) {
    auto path = tessary::guiutil::get_log_file_name();
    if (!path) stop(fmt::format("Unable to figure out where to put log files.: {}", path.error().text()));
    auto file_logger = tessary::logging::FileLogger::create(*path, tessary::logging::Level::Warn);
    if (!file_logger) stop(fmt::format("Unable to create log file: {}", file_logger.error()));
    auto gui_logger =
        tessary::guistate::MessageLogger::new_logger(tessary::logging::Level::Error, app.event_send_channel);
    // Should a logger be installed already, that one stays.
    (void)tessary::logging::install({std::move(*file_logger), std::move(gui_logger)});
    tessary::logging::warn(log_target, "Logging to {}", tessary::debugtext::quoted(*path));
}

tessary::Result<void> AppUi::setup_with_error(framework::SetupContext& ctx) {
    // 1. The GUI render routine.
    auto gui_routine = std::make_unique<framework::GuiRenderRoutine>(ctx.renderer, ctx.surface_format, ctx.resolution,
                                                                     static_cast<float>(ctx.scale_factor));
    // 2. The scene.
    auto scene = examplesupport::create_scene(*ctx.renderer);
    if (!scene) return tessary::fail(scene.error());

    // 3. The GUI context and its input adapter.
    toolkit::Context context = toolkit::Context::create();
    std::unique_ptr<toolkit::InputAdapter> platform;
    if (ctx.window) {
        platform = std::make_unique<toolkit::SdlInputAdapter>(context, ctx.window->sdl_window(),
                                                              static_cast<float>(ctx.scale_factor));
    }

    // 4. The embedded icons, in the order of their uses.
    using tessary::guiutil::load_canned_icon;
    const ImTextureID web_icon = load_canned_icon(icon_web_icon, *gui_routine);
    UiAppAssets app_assets;
    app_assets.move_arrows_icon = load_canned_icon(icon_move_arrows, *gui_routine);
    app_assets.rot_arrows_icon = load_canned_icon(icon_rot_arrows, *gui_routine);
    app_assets.pressed_arrow_icon = load_canned_icon(icon_pressed_arrow, *gui_routine);
    app_assets.pressed_button_icon = load_canned_icon(icon_pressed_button, *gui_routine);

    // 5. and 6. The asset directory and the translations.
    const std::filesystem::path asset_dir(buildinfo::asset_dir);
    auto lang = tessary::basicintl::Dictionary::get_translation({asset_dir / "locales" / "menus.json"});
    if (!lang) stop(fmt::format("Trouble loading language translation files: {}", lang.error().text()));

    // 7. The theme is only reported; the GUI keeps its own visuals. The query
    // began at entry, so its answer is usually here already.
    const bool dark = platform::prefetched_desktop_theme() == platform::Theme::Dark;
    fmt::print("Dark mode: {} -> false\n", dark ? "Dark" : "Light");
    std::fflush(stdout);

    // 8. and 9. The GPU description and the grid list.
    framework::AdapterInfo gpu_info = ctx.renderer->adapter_info();
    auto grids = libdialog::uiinfo::GridSelectParams::read_grid_select_params("grids.json", asset_dir, *gui_routine);
    if (!grids) return tessary::fail(grids.error());

    // 10. and 11. The version and the parameters.
    tessary::GuiParams params;
    params.executable_version = build_version();
    params.asset_dir = asset_dir;
    params.lang = std::move(*lang);
    params.dark_mode = false;
    params.log_level = tessary::logging::Level::Warn;
    params.menu_display_secs = 3;
    params.gpu_info = std::move(gpu_info);

    // 12. The receiving end moves into the GUI state.
    if (!event_recv_channel) {
        toolkit::fatal_stop("setup ran twice: the event receiver is gone", toolkit::StopReason::Fault);
    }
    tessary::Receiver receiver = std::move(*event_recv_channel);
    event_recv_channel.reset();

    // 13. The application state; without a window there is no input adapter.
    libdialog::uiinfo::UiInfo ui_info(std::move(*grids));
    if (!platform) stop("No platform");

    // 14. The GUI state, with the library's empty menu group installed.
    tessary::guistate::GuiAssets assets;
    assets.web_icon = web_icon;
    auto gui_state = std::make_unique<AppGuiState>(std::move(params), assets, std::move(platform), context,
                                                   event_send_channel, std::move(receiver), std::move(ui_info));

    // 15. Keep everything.
    data = std::make_unique<UiData>(std::make_shared<framework::ObjectHandle>(scene->object),
                                    std::make_shared<framework::MaterialHandle>(scene->material),
                                    std::make_shared<framework::DirectionalLightHandle>(scene->light),
                                    std::move(gui_routine), std::move(gui_state), app_assets);

    // 16. The first event: the start mode.
    auto posted = data->gui_state->common_state.send_boxed_gui_event(
        tessary::BoxedEvent::make(libdialog::uiinfo::GuiEvent{libdialog::uiinfo::GuiEvent::Startup{}}));
    if (!posted) {
        toolkit::fatal_stop("The first Startup event could not be posted: " + posted.error().text(),
                            toolkit::StopReason::Fault);
    }
    return {};
}

void setup(AppUi& app, framework::SetupContext& ctx) {
    auto result = app.setup_with_error(ctx);
    if (result) return;
    const std::string text = result.error().text();
    tessary::guistate::panic_dialog("Start-up failure", text);
    stop("Start up failure: " + text);
}

// --- Frame drawing ----------------------------------------------------------------

void AppUi::frame_statistics_update(UiData& data, std::chrono::steady_clock::time_point now) {
    auto& stats = data.gui_state->app_state.frame_statistics;
    const auto span = stats.frame_update(now);
    if (std::chrono::duration_cast<std::chrono::seconds>(span).count() == 0) return;
    const auto [count, period, longest] = stats.reset();
    auto seconds = [](std::chrono::nanoseconds d) {
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
        const auto nanos = (d - whole).count();
        return static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1e9f;
    };
    const float divisor = static_cast<float>(std::max<std::uint64_t>(count, 1));
    const libdialog::dialogs::dialogstats::StatisticsEvent report{seconds(period) / divisor, seconds(longest)};
    data.gui_state->common_state.pass_event(tessary::BoxedEvent::make(report));
}

void handle_redraw(AppUi& app, framework::RedrawContext& ctx) {
    if (!app.data || !ctx.window) {
        toolkit::fatal_stop("redraw before setup or without a window", toolkit::StopReason::Fault);
    }
    UiData& data = *app.data;
    AppUi::frame_statistics_update(data, std::chrono::steady_clock::now());

    tessary::CommonState& state = data.gui_state->common_state;
    const tessary::guistate::FrameOutput frame = state.draw_all(*ctx.window);
    framework::GuiRenderInput gui_input;
    ImFontAtlas* atlas = nullptr;
    {
        toolkit::ScopedContext scope(state.context);
        atlas = ImGui::GetIO().Fonts;
        gui_input =
            framework::GuiRenderInput{frame.paint_jobs, toolkit::atlas_to_upload(*atlas), toolkit::frame_backdrop()};
    }

    ctx.renderer->swap_instruction_buffers();
    const framework::EvaluationOutput evaluation = ctx.renderer->evaluate_instructions();

    std::lock_guard pbr(ctx.routines.pbr->mutex);
    std::lock_guard tonemapping(ctx.routines.tonemapping->mutex);
    framework::RenderGraph graph;
    const framework::RenderTargetHandle target = graph.add_imported_render_target(*ctx.surface_texture, ctx.resolution);
    const framework::BaseRenderGraphSettings settings{glm::vec4(0.0f, 0.0f, 0.0f, 0.0f),
                                                      glm::vec4(0.10f, 0.05f, 0.10f, 1.0f)};
    ctx.base_graph->add_to_graph(graph, evaluation, {&ctx.routines.pbr->routine, &ctx.routines.tonemapping->routine},
                                 target, ctx.resolution, settings);
    data.gui_routine->add_to_graph(graph, gui_input, target);
    graph.execute(*ctx.renderer, evaluation);
    // The atlas is uploaded: its CPU pixels (tens of MiB) are not needed again
    // unless it is rebuilt, which makes new ones.
    if (gui_input.font_atlas) toolkit::release_uploaded_atlas(*atlas);
    if (data.quit) ctx.event_loop->exit();
    // The locks are released in the opposite order as they go out of scope.
}

// --- Entry ------------------------------------------------------------------------

namespace {

// Hands the framework's hooks to the application.
class Hooks final : public framework::App {
public:
    explicit Hooks(AppUi& app) : app_(app) {}
    void register_logger() override { main::register_logger(app_); }
    void setup(framework::SetupContext& ctx) override { main::setup(app_, ctx); }
    void handle_event(framework::EventContext& ctx, const framework::Event& event) override {
        main::handle_event(app_, ctx.window, event.kind == framework::EventKind::Window ? &event.sdl : nullptr);
    }
    void handle_redraw(framework::RedrawContext& ctx) override { main::handle_redraw(app_, ctx); }

private:
    AppUi& app_;
};

}  // namespace

int run() {
    // Asked now, both are answered while the window and the GPU device are
    // made: the theme is only printed during set-up, the font file is read
    // when the GUI state is made.
    platform::prefetch_desktop_theme();
    platform::prefetch_proportional_font();
    AppUi app;
    framework::WindowDescription description;
    description.title = tessary::guiutil::get_executable_name();
    description.maximized = true;
    description.visible = true;
    Hooks hooks(app);
    framework::start(hooks, std::move(description));
    return 0;
}

}  // namespace velmont::main
