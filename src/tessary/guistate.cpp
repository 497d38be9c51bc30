/*
 * Holds the GUI's shared state and runs its frames: draw_all feeds input to ImGui, lets the
 * current menu group draw, and returns the finished draw data. Menu groups and temporary windows
 * receive the CommonState while they draw or handle events, so they may change the menu group or
 * the window list in the middle of a call; the code works on copied handles for that reason. Log
 * lines and other events travel as boxed events through the channel. A timestamp renewed by
 * activity decides whether the GUI counts as awake.
 */
#include "tessary/guistate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "platform/message_box.hpp"
#include "tessary/guiutil.hpp"
#include "tessary/menunone.hpp"
#include "toolkit/fatal.hpp"
#include "toolkit/panels.hpp"
#include "toolkit/text_styles.hpp"
#include "toolkit/widget_events.hpp"

namespace tessary::guistate {

namespace {

constexpr std::string_view log_target = "tessary::guistate";
// The message window's identifier is made from this text; no other window uses it.
constexpr std::string_view message_window_id = "tessary message window";

// ImGui counts these fields down over the first frames in which a window takes its size from its
// content. Until they reach zero the window's own size says nothing about the space available.
bool window_auto_fits() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    return window && (window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0);
}

// The space a scroll area may take: what the window leaves, or while the
// window still sizes itself to its content, what the free screen area leaves.
ImVec2 available_space(float reserve_below) {
    if (window_auto_fits()) {
        const ImVec2 room = toolkit::free_room_for_contents();
        return ImVec2(room.x, std::max(room.y - reserve_below, 1.0f));
    }
    ImVec2 avail = ImGui::GetContentRegionAvail();
    avail.y -= reserve_below;
    return ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
}

// A scroll area in both directions that is as small as its rows allow, and
// lays out only the rows in view. Each row is one unwrapped line in the body
// style. With stick_to_bottom it follows new rows while scrolled to the end.
// Answers the number of rows laid out.
template <class RowText>
std::size_t row_layout(const char* id, std::size_t count, RowText&& row_text, float content_width, bool stick_to_bottom,
                       float reserve_below) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_height = toolkit::text_row_height(toolkit::TextStyle::Body);
    const float step = row_height + style.ItemSpacing.y;
    // There is one gap fewer than there are rows: 3 rows of height 20 with spacing 4 give a step
    // of 24 and a height of 3 * 24 - 4 = 68.
    const float content_height = count ? static_cast<float>(count) * step - style.ItemSpacing.y : 0.0f;

    const ImVec2 room = available_space(reserve_below);
    // Each scroll bar takes space from the other direction, so the vertical need is tested twice.
    // With room 200 x 100, content 250 x 95 and a bar of 14, the height fits at first, but the
    // horizontal bar raises it to 109 and a vertical bar is needed as well. No third test is
    // required, since the second can only change need_v when need_h is already true.
    bool need_v = content_height > room.y;
    bool need_h = content_width + (need_v ? style.ScrollbarSize : 0.0f) > room.x;
    need_v = content_height + (need_h ? style.ScrollbarSize : 0.0f) > room.y;
    ImVec2 size(content_width + (need_v ? style.ScrollbarSize : 0.0f),
                content_height + (need_h ? style.ScrollbarSize : 0.0f));
    // In a window of a set size (one the user can resize) the area spans the
    // window's width, so its scroll bar sits at the window's edge rather than
    // beside the longest line.
    if (!window_auto_fits()) size.x = room.x;
    // A zero size would make the child fill the window.
    size.x = std::clamp(size.x, 1.0f, room.x);
    // available_space keeps room.y at 1 or more, so the lower bound cannot exceed the upper one,
    // which std::clamp requires.
    size.y = std::clamp(size.y, 1.0f, room.y);

    // The result is not used to skip the contents, and EndChild must be called whatever BeginChild
    // answers.
    ImGui::BeginChild(id, size, false, ImGuiWindowFlags_HorizontalScrollbar);
    // Scroll values are those of the previous frame's layout.
    const bool was_at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    toolkit::push_text_style(toolkit::TextStyle::Body);
    // A negative position turns wrapping off. A wrapped row would be taller than the fixed step
    // and the clipper would place the rows after it wrongly.
    ImGui::PushTextWrapPos(-1.0f);
    std::size_t laid_out = 0;
    ImGuiListClipper clipper;
    // Passing the step spares the clipper from measuring a first row, so it must equal the real
    // distance between rows: text height plus item spacing.
    clipper.Begin(static_cast<int>(count), step);
    while (clipper.Step()) {
        // The clipper may hand out more than one range in a frame, hence the sum.
        laid_out += static_cast<std::size_t>(clipper.DisplayEnd - clipper.DisplayStart);
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string_view text = row_text(static_cast<std::size_t>(i));
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
        }
    }
    // Ending the clipper leaves the cursor below the last row, even if that row was out of view.
    // The SetScrollHereY call further down relies on this to reach the true end.
    clipper.End();
    // Rows out of view were not laid out; the horizontal extent still covers them.
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    child->DC.CursorMaxPos.x = std::max(child->DC.CursorMaxPos.x, child->DC.CursorStartPos.x + content_width);
    // The position is read before the rows are laid out, so a user who has scrolled up is left
    // there. When nothing overflows, both scroll values are 0 and the area counts as being at the
    // bottom, so following starts by itself.
    if (stick_to_bottom && was_at_bottom) ImGui::SetScrollHereY(1.0f);
    ImGui::PopTextWrapPos();
    toolkit::pop_text_style();
    ImGui::EndChild();
    return laid_out;
}

// Measures with the font that is current at the call, so a caller has to push the text style it
// wants measured first.
float line_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// Content wider than the space gets offset 0 instead of a negative one that would push its start
// out of view. A width of 100 in 300 gives 100.
float centred_offset(float avail, float width) { return std::max(0.0f, (avail - width) * 0.5f); }

}  // namespace

// ---------------------------------------------------------------------------
// ExecutableVersion

std::string ExecutableVersion::get_version_number() const {
    return major_version + "." + minor_version + "." + patch_version;
}

std::string ExecutableVersion::to_string() const {
    return program_name + " " + get_version_number() + ", build " + git_build_id;
}

// ---------------------------------------------------------------------------
// CommonState

CommonState::CommonState(GuiParams start_params, GuiAssets start_assets, std::unique_ptr<toolkit::InputAdapter> input,
                         toolkit::Context gui_context, Sender sender, Receiver receiver, Clock monotonic)
    : assets(std::move(start_assets)),
      platform(std::move(input)),
      context(std::move(gui_context)),
      message_window(message_window_id, std::string(translate_once("window.messages", start_params.lang))),
      event_send_channel(std::move(sender)),
      event_recv_channel(std::move(receiver)),
      clock(monotonic ? std::move(monotonic) : Clock([] { return std::chrono::steady_clock::now(); })) {
    guiutil::set_default_styles(context);
    ImGui::StyleColorsLight(&light_mode_visuals);
    ImGui::StyleColorsDark(&dark_mode_visuals);
    // Has to follow StyleColorsDark, which fills the whole colour table and would overwrite this
    // entry.
    dark_mode_visuals.Colors[ImGuiCol_Text] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    // Reads the dictionary from start_params, so it must come before the next line moves
    // start_params away.
    msg_ok = std::string(translate_once("menu.ok", start_params.lang));
    params = std::make_shared<const GuiParams>(std::move(start_params));
    temporary_windows.clear();
    menu_group = menunone::MenuNone::new_link();
    // Counts start-up as an interaction, so the wake period runs from here.
    last_interaction_time = clock();
    unique_id = 0;
    toolkit::track_widget_events(context.raw());
}

void CommonState::set_menu_group(MenuLink group) {
    // The name is read through the pointer, so the group must not be null, and the read must
    // precede the move below.
    logging::info(log_target, "Displaying menu group {}", group->get_name());
    // The previous group dies here unless draw_all still holds it for its draw.
    menu_group = std::move(group);
}

bool is_at_fullscreen_window_top_bottom(const toolkit::MainWindow& window, const toolkit::Context& ctx) {
    toolkit::ScopedContext scope(ctx);
    const ImVec2 pos = ImGui::GetIO().MousePos;
    // ImGui marks an absent mouse with a hugely negative position, which would otherwise pass the
    // test for the top edge.
    if (!ImGui::IsMousePosValid(&pos)) return false;
    // Physical pixels, deliberately not converted to points.
    const float height = static_cast<float>(window.inner_height());
    // With a height of 1080, positions below 5 or above 1075 count as being at an edge.
    return pos.y < 5.0f || pos.y + 5.0f > height;
}

FrameOutput CommonState::draw_all(const toolkit::MainWindow& window) {
    toolkit::ScopedContext scope(context);
    // Input has to be handed over before NewFrame, which is where ImGui works it into the state
    // that widgets see.
    platform->take_input(window);
    ImGui::NewFrame();

    // A second handle: the group may install another group while it draws.
    const MenuLink group = menu_group;
    const bool busy = group->draw(*this);
    // Either a group that reports itself busy or a mouse resting at an edge keeps the GUI awake,
    // even if no widget is touched.
    if (busy || is_at_fullscreen_window_top_bottom(window, context)) wake_up_gui();

    // The frame is ended explicitly, although Render would do it, so that the frame's widget
    // events are read before the draw data is built.
    ImGui::EndFrame();
    const std::vector<toolkit::WidgetEvent>& events = toolkit::frame_widget_events();
    if (!events.empty()) wake_up_gui();

    const float pixels_per_point = static_cast<float>(window.scale_factor());
    // Must be set before Render, which copies the scale into the draw data.
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    ImGui::Render();
    ImDrawData* draw_data = ImGui::GetDrawData();
    if (!events.empty()) {
        // The frame's shapes are counted as its draw commands.
        int commands = 0;
        for (int i = 0; i < draw_data->CmdListsCount; ++i) commands += draw_data->CmdLists[i]->CmdBuffer.Size;
        logging::debug(log_target, "Platform events: {}, {} shapes.", toolkit::debug_text(events), commands);
    }
    // The draw data belongs to ImGui and is valid only until the next NewFrame, so the caller has
    // to render it before calling draw_all again.
    return FrameOutput{draw_data, pixels_per_point};
}

void CommonState::draw(const toolkit::Context& ctx) {
    // A window may call add_window while it draws, which can reallocate the live list. Iterating
    // over a copy of the handles keeps the loop valid and the windows alive.
    const std::vector<WindowLink> snapshot = temporary_windows;
    for (const auto& window : snapshot) window->draw(ctx, *this);
    // Windows added while drawing are asked too; they are drawn from the next pass on.
    std::erase_if(temporary_windows, [](const WindowLink& w) { return !w->retain(); });
}

// Refuses a second window with an id already in the list. On failure the list is unchanged and
// this handle to the refused window is released.
Result<void> CommonState::add_window(WindowLink window) {
    const toolkit::Id id = window->get_id();
    for (const auto& open : temporary_windows) {
        if (open->get_id() == id) return fail("Duplicate id for window");
    }
    temporary_windows.push_back(std::move(window));
    return {};
}

toolkit::Id CommonState::get_unique_id() {
    // Incremented before use, so the first id is made from 1 and the starting value 0 is not
    // handed out.
    ++unique_id;
    return toolkit::id_from_counter(unique_id);
}

void CommonState::pass_event(BoxedEvent event) {
    // This handle keeps the group alive if it installs another group while handling the event.
    const MenuLink group = menu_group;
    group->pass_event(*this, event);
    // Copied only after the group has run, so a window the group has just opened also gets this
    // event. A window opened by another window during the loop does not.
    const std::vector<WindowLink> snapshot = temporary_windows;
    for (const auto& window : snapshot) window->pass_event(*this, event);
}

void CommonState::add_error_window(std::string title, std::vector<std::string> lines) {
    const toolkit::Id id = get_unique_id();
    // The id comes fresh from the counter, so a clash means the id bookkeeping is broken. That is
    // treated as fatal here, whereas add_window itself just reports it.
    if (!add_window(TextWindow::new_link(id, std::move(title), std::move(lines), msg_ok))) {
        toolkit::fatal_stop("Duplicate error msg ID", toolkit::StopReason::Fault);
    }
}

void CommonState::unimplemented_msg() {
    std::string title(translate_once("menu.unimplemented", get_lang()));
    std::string line(translate_once("menu.unimplemented", get_lang()));
    add_error_window(std::move(title), {std::move(line)});
}

void CommonState::wake_up_gui() { last_interaction_time = clock(); }

bool CommonState::if_gui_awake() const {
    const auto now = clock();
    std::uint64_t elapsed = 0;
    // A clock reading at or before the last interaction counts as 0 seconds; a negative difference
    // cast to an unsigned type would become huge and put the GUI to sleep.
    if (now > last_interaction_time) {
        elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now - last_interaction_time).count());
    }
    // Elapsed time is cut to whole seconds: with a limit of 5, the GUI is awake at 4.9 s (4 < 5)
    // and asleep at 5.0 s. A limit of 0 means it is not awake at all.
    return elapsed < params->menu_display_secs;
}

Result<void> CommonState::send_gui_event(GuiCommonEvent event) {
    // Boxed under the type GuiCommonEvent, so a receiver has to ask for that type and not for the
    // alternative inside it.
    return send_gui_event_on_channel(event_send_channel, BoxedEvent::make(std::move(event)));
}

Result<void> CommonState::send_boxed_gui_event(BoxedEvent event) {
    // The event is passed on as it is; boxing it again would hide its type from receivers.
    return send_gui_event_on_channel(event_send_channel, std::move(event));
}

Result<void> CommonState::send_gui_event_on_channel(const Sender& sender, BoxedEvent event) {
    // On failure the result holds the returned event, which is dropped when this function ends, so
    // the caller cannot retry with it.
    auto sent = sender.send(std::move(event));
    if (!sent) return fail("Error sending GUI event on channel: " + SendError::debug());
    return {};
}

void CommonState::add_msg(std::string line) { message_window.add_line(std::move(line)); }

// ---------------------------------------------------------------------------
// TextWindow

TextWindow::TextWindow(toolkit::Id window_id, std::string window_title, std::vector<std::string> lines,
                       std::optional<std::string> dismiss)
    : title(std::move(window_title)), id(window_id), message(std::move(lines)), dismiss_button(std::move(dismiss)) {}

WindowLink TextWindow::new_link(toolkit::Id id, std::string title, std::vector<std::string> message,
                                std::optional<std::string> dismiss_button) {
    return std::make_shared<TextWindow>(id, std::move(title), std::move(message), std::move(dismiss_button));
}

void TextWindow::draw(const toolkit::Context& ctx, CommonState&) {
    if (!is_open) return;
    toolkit::ScopedContext scope(ctx);
    const char* name = toolkit::frame_window_name(title, id);
    // The close box only when there is no dismiss button; it clears is_open itself.
    bool* close_box = dismiss_button ? nullptr : &is_open;
    bool dismissed = false;
    toolkit::limit_next_window_to_free_area();
    if (ImGui::Begin(name, close_box, ImGuiWindowFlags_NoCollapse)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        std::string button_label;
        float button_width = 0.0f, button_height = 0.0f;
        if (dismiss_button) {
            // ImGui derives the button's id from "###dismiss" alone, so the translated label does
            // not affect it.
            button_label = *dismiss_button + "###dismiss";
            toolkit::push_text_style(toolkit::TextStyle::Button);
            // The bare label is measured, since line_width would count the "###dismiss" suffix
            // that ImGui does not show.
            button_width = line_width(*dismiss_button) + style.FramePadding.x * 2.0f;
            button_height = ImGui::GetFrameHeight();
            toolkit::pop_text_style();
        }
        // Height kept free below the text so that a long message scrolls above the button instead
        // of pushing it out of the window.
        const float reserve = dismiss_button ? button_height + style.ItemSpacing.y : 0.0f;
        const bool auto_fit = window_auto_fits();
        // While the window still fits itself to its content there is no settled width to centre
        // in. A width of 0 makes the horizontal offsets below come out as 0.
        const float avail_w = auto_fit ? 0.0f : ImGui::GetContentRegionAvail().x;

        if (message.size() == 1) {
            // One line: a label centred on both axes that wraps at the window's width.
            const std::string& line = message.front();
            const float full = line_width(line);
            // During the fit, the text's own width is used up to 30 font sizes: at size 16 a line
            // of 300 stays whole, and one of 900 wraps at 480. Afterwards the window's width
            // decides.
            float wrap = auto_fit || avail_w <= 1.0f ? std::min(full, ImGui::GetFontSize() * 30.0f) : avail_w;
            wrap = std::max(wrap, 1.0f);
            const ImVec2 text_size = ImGui::CalcTextSize(line.data(), line.data() + line.size(), false, wrap);
            if (!auto_fit) {
                const float avail_h = ImGui::GetContentRegionAvail().y - reserve;
                ImGui::SetCursorPosY(ImGui::GetCursorPosY() + centred_offset(avail_h, text_size.y));
            }
            const float x = ImGui::GetCursorPosX() + centred_offset(avail_w, text_size.x);
            ImGui::SetCursorPosX(x);
            // The wrap position is measured from the window's left edge, not from the cursor, so x
            // is added to get the same line breaks as in the measurement above.
            ImGui::PushTextWrapPos(x + wrap);
            ImGui::TextUnformatted(line.data(), line.data() + line.size());
            ImGui::PopTextWrapPos();
        } else {
            // An empty message also takes this branch, with width 0 and no rows.
            float widest = 0.0f;
            for (const auto& line : message) widest = std::max(widest, line_width(line));
            row_layout(
                "##lines", message.size(), [this](std::size_t i) -> std::string_view { return message[i]; }, widest,
                false, reserve);
        }

        if (dismiss_button) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_offset(avail_w, button_width));
            toolkit::push_text_style(toolkit::TextStyle::Button);
            if (ImGui::Button(button_label.c_str())) dismissed = true;
            toolkit::pop_text_style();
        }
    }
    toolkit::place_window();
    // End is called even when Begin answers false, as ImGui requires the two to be paired.
    ImGui::End();
    if (dismissed) is_open = false;
}

// ---------------------------------------------------------------------------
// MessageWindow

MessageWindow::MessageWindow(std::string_view id_text, std::string window_title)
    : title(std::move(window_title)), id(toolkit::id_from_text(id_text)) {}

void MessageWindow::add_line(std::string line) { lines.push_back(std::move(line)); }

void MessageWindow::draw(const toolkit::Context& ctx, const std::shared_ptr<const GuiParams>&) {
    toolkit::ScopedContext scope(ctx);
    const char* name = toolkit::frame_window_name(title, id);
    // It starts empty, so it cannot take its first size from its content.
    ImGui::SetNextWindowSize(ImVec2(480.0f, 240.0f), ImGuiCond_FirstUseEver);
    toolkit::limit_next_window_to_free_area();
    if (ImGui::Begin(name)) {
        toolkit::push_text_style(toolkit::TextStyle::Body);
        const ImFont* font = ImGui::GetFont();
        // Widths are cached across frames, so a long log costs only the measuring of its new
        // lines. A different font, or fewer lines than were measured, makes the cached maximum
        // meaningless and restarts it from zero.
        if (font != measured_font_ || measured_lines_ > lines.size()) {
            measured_font_ = font;
            measured_lines_ = 0;
            measured_width_ = 0.0f;
        }
        for (; measured_lines_ < lines.size(); ++measured_lines_) {
            measured_width_ = std::max(measured_width_, line_width(lines[measured_lines_]));
        }
        toolkit::pop_text_style();
        // Stays at its last value on frames where Begin answers false, because nothing is laid out
        // then.
        rows_laid_out_ = row_layout(
            "##lines", lines.size(), [this](std::size_t i) -> std::string_view { return lines[i]; }, measured_width_,
            true, 0.0f);
    }
    toolkit::place_window();
    ImGui::End();
}

// ---------------------------------------------------------------------------
// The GUI logger and the blocking error box

MessageLogger::MessageLogger(logging::Level filter, Sender sender)
    : send_channel(std::move(sender)), level_filter(filter) {}

std::shared_ptr<MessageLogger> MessageLogger::new_logger(logging::Level level_filter, Sender send_channel) {
    return std::make_shared<MessageLogger>(level_filter, std::move(send_channel));
}

// Level and target are ignored here; filtering by level happens in log.
bool MessageLogger::enabled(logging::Level, std::string_view) const { return enabled_; }

void MessageLogger::log(const logging::Record& record) {
    // A higher numeric level than the filter's is dropped, while an equal one passes.
    if (static_cast<int>(record.level) > static_cast<int>(level_filter)) return;
    const std::string_view level = logging::level_name(record.level);
    const std::string line = fmt::format("[{}] ({}): {}", level, record.target, record.message);
    // The limit of 100 characters covers the whole line, including the level and target in front
    // of the message.
    GuiCommonEvent event{GuiCommonEvent::LogMessage{std::string(first_n_chars(line, 100))}};
    auto sent = CommonState::send_gui_event_on_channel(send_channel, BoxedEvent::make(std::move(event)));
    if (!sent) {
        // Uses the full message, not the shortened line, so a closed channel does not cost any
        // text.
        const std::string fallback = fmt::format("Error {}:{} -- {} could not be sent to GUI: {}\n", level,
                                                 record.target, record.message, sent.error().text());
        std::fwrite(fallback.data(), 1, fallback.size(), stdout);
        std::fflush(stdout);
    }
}

// Cuts only at the start of a character, so no multi-byte sequence is split: "héllo" with n = 2
// gives 3 bytes, "hé". Text of n characters or fewer comes back whole. The result points into the
// argument and must not outlive it.
std::string_view first_n_chars(std::string_view text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

void panic_dialog(std::string_view title, std::string_view message) { platform::show_error_box(title, message); }

}  // namespace tessary::guistate
