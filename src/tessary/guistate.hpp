// The GUI state: one per main window. It holds the GUI context, the input
// adapter, the message window, the installed menu group, the temporary
// windows, the wake-up clock and both ends of the GUI event channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "framework/adapter_info.hpp"
#include "tessary/basicintl.hpp"
#include "tessary/channel.hpp"
#include "tessary/error.hpp"
#include "tessary/lib.hpp"
#include "tessary/logging.hpp"
#include "toolkit/context.hpp"
#include "toolkit/ids.hpp"
#include "toolkit/input.hpp"
#include "toolkit/window.hpp"

namespace tessary::guistate {

struct ExecutableVersion {
    std::string program_name;
    std::string major_version;
    std::string minor_version;
    std::string patch_version;
    std::string git_build_id;

    // "major.minor.patch", each as stored.
    [[nodiscard]] std::string get_version_number() const;
    // "<name> <version>, build <git_build_id>"
    [[nodiscard]] std::string to_string() const;
};

struct GuiParams {
    ExecutableVersion executable_version;
    std::filesystem::path asset_dir;
    basicintl::Dictionary lang;
    bool dark_mode = false;
    logging::Level log_level = logging::Level::Warn;
    std::uint64_t menu_display_secs = 3;
    framework::AdapterInfo gpu_info;
};

struct GuiAssets {
    ImTextureID web_icon = nullptr;
};

// The library's own events.
struct GuiCommonEvent {
    struct ErrorMessage {
        std::string title;
        std::vector<std::string> lines;
    };
    struct LogMessage {
        std::string line;
    };
    struct Shutdown {};
    std::variant<ErrorMessage, LogMessage, Shutdown> value;
};

// A title, lines and an optional dismiss button (error windows, the about box).
class TextWindow final : public GuiWindow {
public:
    TextWindow(toolkit::Id id, std::string title, std::vector<std::string> message,
               std::optional<std::string> dismiss_button);
    static WindowLink new_link(toolkit::Id id, std::string title, std::vector<std::string> message,
                               std::optional<std::string> dismiss_button);

    void draw(const toolkit::Context& ctx, CommonState& state) override;
    [[nodiscard]] bool retain() const override { return is_open; }
    [[nodiscard]] toolkit::Id get_id() const override { return id; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const TextWindow*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    std::string title;
    toolkit::Id id;
    bool is_open = true;
    std::vector<std::string> message;
    std::optional<std::string> dismiss_button;
};

// The running list of log and report lines; never a temporary window.
class MessageWindow {
public:
    MessageWindow(std::string_view id_text, std::string title);
    void add_line(std::string line);
    void draw(const toolkit::Context& ctx, const std::shared_ptr<const GuiParams>& params);
    // How many rows the last draw laid out (only those in view).
    [[nodiscard]] std::size_t rows_laid_out() const { return rows_laid_out_; }

    std::string title;
    toolkit::Id id;
    std::deque<std::string> lines;

private:
    // Widest line measured so far (lines are only appended), so that the
    // scroll area knows its width without measuring every line each frame.
    float measured_width_ = 0.0f;
    std::size_t measured_lines_ = 0;
    const ImFont* measured_font_ = nullptr;
    std::size_t rows_laid_out_ = 0;
};

// What one GUI frame hands to the GUI render routine.
struct FrameOutput {
    ImDrawData* paint_jobs = nullptr;  // owned by the context; valid until its next frame
    float pixels_per_point = 1.0f;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

class CommonState {
public:
    CommonState(GuiParams params, GuiAssets assets, std::unique_ptr<toolkit::InputAdapter> platform,
                toolkit::Context context, Sender event_send_channel, Receiver event_recv_channel, Clock clock = {});
    CommonState(const CommonState&) = delete;
    CommonState& operator=(const CommonState&) = delete;

    void set_menu_group(MenuLink group);
    FrameOutput draw_all(const toolkit::MainWindow& window);
    void draw(const toolkit::Context& ctx);
    Result<void> add_window(WindowLink window);
    toolkit::Id get_unique_id();
    void pass_event(BoxedEvent event);
    void add_error_window(std::string title, std::vector<std::string> lines);
    void unimplemented_msg();
    void wake_up_gui();
    [[nodiscard]] bool if_gui_awake() const;
    Result<void> send_gui_event(GuiCommonEvent event);
    Result<void> send_boxed_gui_event(BoxedEvent event);
    static Result<void> send_gui_event_on_channel(const Sender& sender, BoxedEvent event);
    void add_msg(std::string line);
    [[nodiscard]] const basicintl::Dictionary& get_lang() const { return params->lang; }

    std::shared_ptr<const GuiParams> params;
    GuiAssets assets;
    std::unique_ptr<toolkit::InputAdapter> platform;
    toolkit::Context context;
    MessageWindow message_window;
    MenuLink menu_group;
    std::vector<WindowLink> temporary_windows;
    std::string msg_ok;
    std::uint64_t unique_id = 0;
    std::chrono::steady_clock::time_point last_interaction_time;
    Sender event_send_channel;
    Receiver event_recv_channel;
    ImGuiStyle light_mode_visuals;
    ImGuiStyle dark_mode_visuals;
    Clock clock;  // the monotonic clock; replaceable in tests
};

// The wake-up rule's edge test: pointer within 5 units of the top or bottom edge.
bool is_at_fullscreen_window_top_bottom(const toolkit::MainWindow& window, const toolkit::Context& ctx);

template <class T>
class GuiState {
public:
    GuiState(GuiParams params, GuiAssets assets, std::unique_ptr<toolkit::InputAdapter> platform,
             toolkit::Context context, Sender send, Receiver recv, T app)
        : common_state(std::move(params), std::move(assets), std::move(platform), std::move(context), std::move(send),
                       std::move(recv)),
          app_state(std::move(app)) {}

    CommonState common_state;
    T app_state;
};

// The GUI logger: a member of the combining logger that sends accepted records
// as LogMessage events.
class MessageLogger final : public logging::Member {
public:
    MessageLogger(logging::Level level_filter, Sender send_channel);
    static std::shared_ptr<MessageLogger> new_logger(logging::Level level_filter, Sender send_channel);

    [[nodiscard]] bool enabled(logging::Level level, std::string_view target) const override;
    void log(const logging::Record& record) override;
    void flush() override {}
    [[nodiscard]] logging::Level level() const override { return level_filter; }

    Sender send_channel;
    logging::Level level_filter;
    bool enabled_ = true;
};

// The first n characters (Unicode scalar values) of text.
std::string_view first_n_chars(std::string_view text, std::size_t n);

// The blocking native error box with a single OK button.
void panic_dialog(std::string_view title, std::string_view message);

}  // namespace tessary::guistate

namespace tessary {
using guistate::CommonState;
using guistate::GuiCommonEvent;
using guistate::GuiParams;
}  // namespace tessary
