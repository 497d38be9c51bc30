// The login dialog: the window that asks for user name, password and
// destination and sends the login request.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "tessary/basicintl.hpp"
#include "tessary/lib.hpp"
#include "toolkit/context.hpp"
#include "toolkit/ids.hpp"
#include "velmont/libdialog/dialogs/loginrequest.hpp"
#include "velmont/libdialog/gridlist.hpp"

namespace velmont::libdialog::dialogs::dialoglogin {

// The texts and choices the user edits in the login dialog. The typed texts
// are zeroed when the input is dropped.
struct LoginDialogInput {
    SecretString user_name;
    SecretString password;
    std::optional<std::uint64_t> _auth_token;  // never set
    LoginDestination destination = LoginDestination::last();

    LoginDialogInput() = default;
    LoginDialogInput(const LoginDialogInput&) = delete;
    LoginDialogInput& operator=(const LoginDialogInput&) = delete;
    ~LoginDialogInput();

    // The user name holds something besides white space.
    [[nodiscard]] bool is_filled_in() const;
};

// The translated name of a destination, looked up once per variant.
std::string_view destination_name(const LoginDestination& destination, const tessary::basicintl::Dictionary& lang);

// The dialog that asks for user name, password and destination, and sends the
// login request. A temporary window of the GUI state.
class LoginDialogWindow final : public tessary::GuiWindow {
public:
    LoginDialogWindow(toolkit::Id id, const uiinfo::GridSelectParams& grid);
    static tessary::WindowLink new_link(toolkit::Id id, const uiinfo::GridSelectParams& grid);

    void draw(const toolkit::Context& ctx, tessary::CommonState& state) override;
    [[nodiscard]] bool retain() const override { return is_open; }
    [[nodiscard]] toolkit::Id get_id() const override { return id; }
    [[nodiscard]] std::any as_any() const override { return static_cast<const LoginDialogWindow*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    std::string title;
    toolkit::Id id;
    bool is_open = true;
    uiinfo::GridSelectParams grid;
    LoginDialogInput login_dialog_input;
    bool remember_password = true;

    // A credential-store call of a press still under way: the window keeps
    // answering while the store does not.
    [[nodiscard]] bool store_call_pending() const { return store_call_ != nullptr; }
    // Text was refused since the fields were last edited (a character beyond U+FFFF).
    [[nodiscard]] bool input_refused() const { return input_refused_; }

    struct StoreCall;

private:
    // Builds the request and, where the store is needed, starts its call;
    // true when the request was posted.
    bool login(tessary::CommonState& state);
    // Takes the store call's result once it is there; true when the request
    // was posted.
    bool finish_login(tessary::CommonState& state);
    // The toolkit's own copies of the texts being edited.
    void wipe_field_state() const;

public:
    // The dialog's controls in their keyboard order.
    enum class Control { UserName, Password, Remember, Destination, Region, Login };

private:
    // The control that Tab or Shift+Tab moves to from `from`.
    [[nodiscard]] Control next_control(Control from, bool backwards) const;
    // Whether `field` is one of the dialog's own text fields.
    [[nodiscard]] bool owns_field(ImGuiID field) const {
        return field != 0 && (field == user_name_field_ || field == password_field_ || field == region_field_);
    }

    ImGuiID user_name_field_ = 0;
    ImGuiID password_field_ = 0;
    ImGuiID region_field_ = 0;
    // The control that has the keyboard; text fields have it while active.
    std::optional<Control> keyboard_focus_;
    // A text field to activate as it is drawn in the next frame.
    std::optional<Control> activate_field_;
    // The destination entry under the keyboard while the list is open.
    int list_cursor_ = 0;
    bool list_by_keyboard_ = false;
    // The focus frame shows once Tab moved the keyboard, until the next click.
    bool show_focus_ = false;
    std::shared_ptr<StoreCall> store_call_;
    bool input_refused_ = false;
};

}  // namespace velmont::libdialog::dialogs::dialoglogin
