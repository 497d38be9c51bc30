#include "velmont/libdialog/dialogs/dialoglogin.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "tessary/guistate.hpp"
#include "tessary/logging.hpp"
#include "toolkit/panels.hpp"
#include "toolkit/visit.hpp"
#include "velmont/libdialog/uiinfo.hpp"

namespace velmont::libdialog::dialogs::dialoglogin {

namespace {

constexpr std::string_view login_log_target = "velmont::libdialog::dialogs::dialoglogin";
constexpr float field_width = 200.0f;
constexpr float min_column_width = 200.0f;
// Room a text field starts with, so that the toolkit always has a buffer.
constexpr std::size_t initial_field_capacity = 31;

void console_line(std::string_view line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
}

// Grows the field's own storage when the toolkit needs more room; the old
// storage is zeroed as it is given back.
int resize_secret(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<SecretString*>(data->UserData);
        text->reserve(static_cast<std::size_t>(data->BufSize) - 1);
        data->Buf = text->data();
    }
    return 0;
}

// The width of a field's text as shown: masked text is one mask per character.
float shown_text_width(std::string_view text, bool masked) {
    if (!masked) return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
    std::size_t chars = 0;
    for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return static_cast<float>(chars) * ImGui::CalcTextSize("*").x;
}

// The width at which a field shows its whole text with room for the caret:
// at least the usual field width, at most a share of the free screen area.
float field_width_for(std::string_view text, bool masked) {
    const float wanted =
        shown_text_width(text, masked) + 2.0f * ImGui::GetStyle().FramePadding.x + ImGui::GetFontSize();
    const float widest = std::max(field_width, toolkit::free_rect().GetWidth() * 0.3f);
    return std::clamp(wanted, field_width, widest);
}

// A single-line text field that edits the secret string in place; it widens
// with its text, so what was typed stays in view. Answers the field's identifier.
ImGuiID secret_field(const char* label, SecretString& text, ImGuiInputTextFlags flags = 0) {
    if (text.data() == nullptr) text.reserve(initial_field_capacity);
    ImGui::SetNextItemWidth(field_width_for(text.view(), (flags & ImGuiInputTextFlags_Password) != 0));
    ImGui::InputText(label, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize, resize_secret,
                     &text);
    const ImGuiID field = ImGui::GetItemID();
    // The toolkit wrote the new text and its end mark into the buffer.
    text.resize(std::strlen(text.data()));
    // The field is as wide as its new text from the next frame on; the
    // toolkit would keep the text scrolled as it was in the narrower field.
    const bool masked = (flags & ImGuiInputTextFlags_Password) != 0;
    if (ImGuiInputTextState* edit = ImGui::GetInputTextState(field)) {
        const float room = field_width_for(text.view(), masked) - 2.0f * ImGui::GetStyle().FramePadding.x;
        if (shown_text_width(text.view(), masked) < room) edit->ScrollX = 0.0f;
    }
    return field;
}

template <class T>
void cleanse_vector(ImVector<T>& v) {
    if (v.Data != nullptr) detail::cleanse(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(T));
}

// A NUL-terminated copy of a translated text for the toolkit's labels.
std::string label_text(std::string_view text) { return std::string(text); }

bool right_aligned_checkbox(const std::string& label, bool& value) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width =
        ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - width);
    return ImGui::Checkbox(label.c_str(), &value);
}

// The toolkit's keyboard-focus frame around the last item.
void keyboard_focus_frame() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    constexpr float thickness = 2.0f;
    constexpr float distance = 3.0f + thickness * 0.5f;
    ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    r.Expand(distance);
    window->DrawList->PushClipRect(window->Rect().Min, window->Rect().Max, false);
    window->DrawList->AddRect(ImVec2(r.Min.x + thickness * 0.5f, r.Min.y + thickness * 0.5f),
                              ImVec2(r.Max.x - thickness * 0.5f, r.Max.y - thickness * 0.5f),
                              ImGui::GetColorU32(ImGuiCol_NavHighlight), ImGui::GetStyle().FrameRounding, 0, thickness);
    window->DrawList->PopClipRect();
}

bool is_text_field(LoginDialogWindow::Control c) {
    using C = LoginDialogWindow::Control;
    return c == C::UserName || c == C::Password || c == C::Region;
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); }

}  // namespace

LoginDialogInput::~LoginDialogInput() {
    user_name = SecretString();
    password = SecretString();
    if (_auth_token) {
        *_auth_token = 0;
        detail::cleanse(&_auth_token, sizeof _auth_token);
        _auth_token.reset();
    }
}

bool LoginDialogInput::is_filled_in() const { return !trim_white_space(user_name.view()).empty(); }

std::string_view destination_name(const LoginDestination& destination, const tessary::basicintl::Dictionary& lang) {
    return std::visit(toolkit::Overloaded{
                          [&](const LoginDestination::Last&) { return translate_once("menu.last_location", lang); },
                          [&](const LoginDestination::Home&) { return translate_once("menu.home", lang); },
                          [&](const LoginDestination::Region&) { return translate_once("menu.region", lang); },
                      },
                      destination.value);
}

LoginDialogWindow::LoginDialogWindow(toolkit::Id window_id, const uiinfo::GridSelectParams& chosen)
    : title(chosen.data.metaverse + " -- " + chosen.data.grid), id(window_id), grid(chosen) {}

tessary::WindowLink LoginDialogWindow::new_link(toolkit::Id window_id, const uiinfo::GridSelectParams& chosen) {
    return std::make_shared<LoginDialogWindow>(window_id, chosen);
}

void LoginDialogWindow::wipe_field_state() const {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return;
    ImGuiInputTextState& edit = g->InputTextState;
    if (!owns_field(edit.ID)) return;
    if (g->ActiveId == edit.ID) ImGui::ClearActiveID();
    cleanse_vector(edit.TextW);
    cleanse_vector(edit.TextA);
    cleanse_vector(edit.InitialTextA);
    detail::cleanse(&edit.Stb.undostate, sizeof edit.Stb.undostate);
    edit.CurLenW = 0;
    edit.CurLenA = 0;
    edit.TextAIsValid = false;
    edit.ID = 0;
}

// The store call of one press, run off the GUI thread: a store that does not
// answer (a stopped keyring daemon) must not stop the window from answering.
struct LoginDialogWindow::StoreCall {
    enum class Kind { Save, Fetch };
    StoreCall(LoginParams r, Kind k) : request(std::move(r)), kind(k) {}

    void run() {
        tessary::Result<void> outcome = kind == Kind::Save ? request.save_password() : request.fetch_password();
        std::lock_guard lock(mutex);
        result = std::move(outcome);
        done = true;
        finished.notify_all();
    }
    bool wait_for(std::chrono::milliseconds span) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, span, [this] { return done; });
    }
    bool is_done() {
        std::lock_guard lock(mutex);
        return done;
    }

    // Touched by the calling thread only until `done` is set.
    LoginParams request;
    const Kind kind;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    tessary::Result<void> result;
};

namespace {

void post_login(tessary::CommonState& state, LoginParams request) {
    // 7. and 8.
    console_line("Attempting login to " + request.get_service("pass"));
    (void)state.send_boxed_gui_event(
        tessary::BoxedEvent::make(uiinfo::GuiEvent{uiinfo::GuiEvent::LoginStart{std::move(request)}}));
}

// Most stores answer at once: this long the press waits, so that the press
// and its answer usually fall in one frame.
constexpr std::chrono::milliseconds store_answer_wait{200};

}  // namespace

bool LoginDialogWindow::login(tessary::CommonState& state) {
    LoginDialogInput& input = login_dialog_input;

    // 1. Any character counts as a typed password, white space too.
    const bool password_typed = !input.password.empty();
    std::optional<Md5Digest> digest;
    if (password_typed) digest = md5_of_trimmed(input.password.view());

    // 2. The password survives only as its digest, at every press.
    input.password = SecretString();
    wipe_field_state();

    // 3.
    LoginParams request(grid, input.destination, std::string(trim_white_space(input.user_name.view())));

    StoreCall::Kind kind = StoreCall::Kind::Fetch;
    if (password_typed) {
        // 4.
        request.set_password_md5(digest);
        detail::cleanse(&*digest, sizeof *digest);
        if (!remember_password) {
            post_login(state, std::move(request));
            return true;
        }
        console_line("Saving password");
        kind = StoreCall::Kind::Save;
    }

    // 4.2 or 5: the store's answer is taken by finish_login, in this frame or a later one.
    auto call = std::make_shared<StoreCall>(std::move(request), kind);
    try {
        std::thread([call] { call->run(); }).detach();
    } catch (const std::system_error&) {
        call->run();  // no thread to be had: the call waits here
    }
    store_call_ = std::move(call);
    if (!store_call_->wait_for(store_answer_wait)) return false;
    return finish_login(state);
}

bool LoginDialogWindow::finish_login(tessary::CommonState& state) {
    const std::shared_ptr<StoreCall> call = std::exchange(store_call_, nullptr);
    if (call->kind == StoreCall::Kind::Save) {
        if (!call->result) {
            // The request carries the digest all the same; only the
            // remembering failed, so the login goes on.
            console_line("Saving password failed");
            tessary::logging::error(login_log_target, "Unable to remember the password: {}",
                                    call->result.error().message());
        }
    } else if (!call->result) {
        // 5. Nothing stored (or the store cannot be reached): the dialog
        // waits for a typed password.
        console_line("Still need password");
        return false;
    }
    post_login(state, std::move(call->request));
    return true;
}

LoginDialogWindow::Control LoginDialogWindow::next_control(Control from, bool backwards) const {
    constexpr Control order[] = {Control::UserName,    Control::Password, Control::Remember,
                                 Control::Destination, Control::Region,   Control::Login};
    constexpr int count = static_cast<int>(std::size(order));
    const bool has_region = std::holds_alternative<LoginDestination::Region>(login_dialog_input.destination.value);
    const auto available = [&](Control c) {
        if (c == Control::Region) return has_region;
        if (c == Control::Login) return login_dialog_input.is_filled_in();
        return true;
    };
    int at = static_cast<int>(std::find(std::begin(order), std::end(order), from) - std::begin(order));
    for (int step = 0; step < count; ++step) {
        at = (at + (backwards ? count - 1 : 1)) % count;
        if (available(order[at])) return order[at];
    }
    return from;
}

void LoginDialogWindow::draw(const toolkit::Context& ctx, tessary::CommonState& state) {
    if (!is_open) return;
    toolkit::ScopedContext scope(ctx);
    const tessary::basicintl::Dictionary& lang = state.get_lang();

    bool accepted = false;
    bool open = true;

    // Centred on what the panels leave free; the anchor keeps it in place.
    // It grows with its contents, so a field that appears is shown whole.
    ImGui::SetNextWindowPos(toolkit::free_rect().GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const char* name = toolkit::frame_window_name(toolkit::shown_title(title), id);
    if (ImGui::Begin(name, &open,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        toolkit::draw_window_title(title);
        LoginDialogInput& input = login_dialog_input;
        const ImGuiIO& io = ImGui::GetIO();
        // While the store has not answered a press, the press's texts stay as they were sent.
        const bool pending = store_call_ != nullptr;
        bool edited = false;

        // The keyboard: Tab and Shift+Tab go through every control, Space or
        // Return works the one that has the keyboard, Return in the password
        // field logs in. The toolkit's own Tab only knows text fields, so the
        // dialog keeps the order itself.
        const ImGuiID table_id = ImGui::GetID("login box");
        const ImGuiID list_id = ImHashStr("##ComboPopup", 0, ImHashStr("##destination", 0, table_id));
        // The first Tab goes to the user name.
        if (ImGui::IsWindowAppearing()) {
            keyboard_focus_.reset();
            activate_field_.reset();
            show_focus_ = false;
        }
        const ImGuiID active = ImGui::GetActiveID();
        if (active != 0 && active == user_name_field_) keyboard_focus_ = Control::UserName;
        if (active != 0 && active == password_field_) keyboard_focus_ = Control::Password;
        if (active != 0 && active == region_field_) keyboard_focus_ = Control::Region;
        const bool has_region = std::holds_alternative<LoginDestination::Region>(input.destination.value);
        if (!has_region && keyboard_focus_ == Control::Region) keyboard_focus_ = Control::Destination;
        const bool keys_here = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                               !ImGui::IsPopupOpen(list_id, ImGuiPopupFlags_None);
        const bool enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
        const bool space = key_pressed(ImGuiKey_Space);
        const bool in_own_field = owns_field(active);
        const bool login_by_key =
            keys_here && enter && active != 0 && active == password_field_ && input.is_filled_in();
        if (keys_here && key_pressed(ImGuiKey_Tab) && !io.KeyCtrl && !io.KeyAlt) {
            const Control next = keyboard_focus_ ? next_control(*keyboard_focus_, io.KeyShift) : Control::UserName;
            keyboard_focus_ = next;
            show_focus_ = true;
            if (in_own_field) ImGui::ClearActiveID();
            if (is_text_field(next)) activate_field_ = next;
        }
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
            (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))) {
            show_focus_ = false;
        }
        const bool on_control = keys_here && keyboard_focus_ && !is_text_field(*keyboard_focus_);
        const bool activate = on_control && !in_own_field && !pending && (space || enter);
        // Space and Return on a control are the dialog's, not the program's.
        if (on_control) ImGui::CaptureKeyboardFromApp(true);
        const auto focus_frame_on = [&](Control c) {
            if (show_focus_ && keys_here && keyboard_focus_ == c) keyboard_focus_frame();
        };
        const auto field_focus = [&](Control c) {
            if (activate_field_ == c) {
                ImGui::SetKeyboardFocusHere();
                activate_field_.reset();
            }
        };

        // The dialog's own order replaces the toolkit's Tab between text fields.
        ImGui::BeginDisabled(pending);
        ImGui::PushAllowKeyboardFocus(false);
        if (ImGui::BeginTable("login box", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            static const std::string user_label = label_text(translate_once("menu.username", lang));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(user_label.c_str());
            ImGui::SameLine();
            field_focus(Control::UserName);
            user_name_field_ = secret_field("##user_name", input.user_name);
            edited |= ImGui::IsItemEdited();
            // Both columns are at least the minimum wide, whatever they hold.
            ImGui::TableSetColumnIndex(1);
            ImGui::Dummy(ImVec2(min_column_width, 0.0f));

            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            static const std::string password_label = label_text(translate_once("menu.password", lang));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(password_label.c_str());
            ImGui::SameLine();
            field_focus(Control::Password);
            password_field_ = secret_field("##password", input.password,
                                           ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo);
            edited |= ImGui::IsItemEdited();
            ImGui::TableSetColumnIndex(1);
            static const std::string remember_label =
                toolkit::widget_label(translate_once("menu.remember", lang), "remember");
            if (right_aligned_checkbox(remember_label, remember_password)) keyboard_focus_ = Control::Remember;
            if (activate && keyboard_focus_ == Control::Remember) remember_password = !remember_password;
            focus_frame_on(Control::Remember);

            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            static const std::string destination_label = label_text(translate_once("menu.destination_region", lang));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(destination_label.c_str());
            ImGui::SameLine();
            const std::string shown = label_text(destination_name(input.destination, lang));
            static const std::string last_label =
                toolkit::widget_label(translate_once("menu.last_location", lang), "destination");
            static const std::string home_label =
                toolkit::widget_label(translate_once("menu.home", lang), "destination");
            static const std::string region_label =
                toolkit::widget_label(translate_once("menu.region", lang), "destination");
            // The list's entries stand in the order of the destination's alternatives.
            const int current = static_cast<int>(input.destination.value.index());
            if (activate && keyboard_focus_ == Control::Destination) {
                ImGui::OpenPopupEx(list_id);
                list_by_keyboard_ = true;
                list_cursor_ = current;
            }
            ImGui::SetNextItemWidth(field_width);
            const bool list_open = ImGui::BeginCombo("##destination", shown.c_str());
            if (ImGui::IsItemClicked()) {
                keyboard_focus_ = Control::Destination;
                list_by_keyboard_ = false;
            }
            focus_frame_on(Control::Destination);
            if (list_open) {
                // In the open list: Up and Down move, Space or Return chooses, Escape closes.
                int chosen = -1;
                if (list_by_keyboard_) {
                    if (key_pressed(ImGuiKey_UpArrow)) list_cursor_ = std::max(0, list_cursor_ - 1);
                    if (key_pressed(ImGuiKey_DownArrow)) list_cursor_ = std::min(2, list_cursor_ + 1);
                    if ((key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter) ||
                         key_pressed(ImGuiKey_Space)) &&
                        !ImGui::IsWindowAppearing()) {
                        chosen = list_cursor_;
                    }
                    ImGui::CaptureKeyboardFromApp(true);
                }
                if (key_pressed(ImGuiKey_Escape)) ImGui::CloseCurrentPopup();
                int index = 0;
                auto entry = [&](const std::string& label, LoginDestination value) {
                    const int this_entry = index++;
                    ImGui::PushID(this_entry);
                    const bool selected = input.destination == value;
                    // The old destination is dropped, which zeroes a typed region name.
                    const bool clicked = ImGui::Selectable(label.c_str(), selected);
                    if (list_by_keyboard_ && list_cursor_ == this_entry) keyboard_focus_frame();
                    if ((clicked || chosen == this_entry) && !selected) input.destination = std::move(value);
                    if (chosen == this_entry) ImGui::CloseCurrentPopup();
                    ImGui::PopID();
                };
                entry(last_label, LoginDestination::last());
                entry(home_label, LoginDestination::home());
                entry(region_label, LoginDestination::region(""));
                ImGui::EndCombo();
            } else {
                list_by_keyboard_ = false;
            }
            if (auto* region = std::get_if<LoginDestination::Region>(&input.destination.value)) {
                ImGui::TableSetColumnIndex(1);
                field_focus(Control::Region);
                region_field_ = secret_field("##region", region->name);
                edited |= ImGui::IsItemEdited();
            }
            ImGui::EndTable();
        }
        ImGui::PopAllowKeyboardFocus();
        ImGui::EndDisabled();

        // Text the toolkit would have changed (a character beyond U+FFFF) was
        // refused whole; until the user edits again the press would send
        // other text than was meant, so it waits.
        const bool editing = owns_field(ImGui::GetActiveID());
        if (edited) input_refused_ = false;
        if (editing && state.platform && state.platform->refused_text_input()) input_refused_ = true;
        if (input_refused_ || pending) {
            static const std::string refused_text(translate_once("message.unsupported_character", lang));
            static const std::string waiting_text(translate_once("message.waiting_for_store", lang));
            const std::string& text = pending ? waiting_text : refused_text;
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 2.0f * min_column_width + ImGui::GetFontSize() * 4.0f);
            if (!pending) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            if (!pending) ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
        }

        // The login button, centred below the fields.
        static const std::string login_label = toolkit::widget_label(translate_once("menu.login", lang), "login");
        const float button_width =
            ImGui::CalcTextSize(login_label.c_str(), nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
        const float avail = ImGui::GetContentRegionAvail().x;
        if (avail > button_width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - button_width) * 0.5f);
        const bool enabled = input.is_filled_in() && !input_refused_ && !pending;
        ImGui::BeginDisabled(!enabled);
        bool pressed = ImGui::Button(login_label.c_str());
        ImGui::EndDisabled();
        if (enabled) focus_frame_on(Control::Login);
        if (activate && keyboard_focus_ == Control::Login && enabled) pressed = true;
        if (pressed || (login_by_key && enabled)) accepted = login(state);
        // The answer of an earlier press's store call.
        if (!accepted && store_call_ && store_call_->is_done()) accepted = finish_login(state);
        // The title bar shows the whole title.
        toolkit::fit_contents_to_title(title);
    }
    ImGui::End();

    if (accepted || !open) {
        is_open = false;
        // A store call still under way ends unheeded.
        store_call_.reset();
        wipe_field_state();
    }
    if (!open) {
        // Back to the start mode; a failed send is dropped.
        (void)state.send_boxed_gui_event(tessary::BoxedEvent::make(uiinfo::GuiEvent{uiinfo::GuiEvent::Startup{}}));
    }
}

}  // namespace velmont::libdialog::dialogs::dialoglogin
