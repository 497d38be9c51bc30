// The login dialog as the user works it: fields, the remember box, the
// destination list, the login button's branches and the close box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "modes_harness.hpp"
#include "toolkit/ids.hpp"
#include "toolkit/panels.hpp"
#include "velmont/libdialog/dialogs/dialoglogin.hpp"

namespace {

using namespace modes_test;
using tessary::logging::Level;
using velmont::libdialog::dialogs::dialoglogin::destination_name;
using velmont::libdialog::dialogs::dialoglogin::LoginDestination;
using velmont::libdialog::dialogs::dialoglogin::LoginDialogWindow;
using velmont::libdialog::dialogs::dialoglogin::LoginParams;
using velmont::libdialog::dialogs::dialoglogin::SecretString;

// First half of the key under which the tests expect the dialog to use the store; the user name is
// the second half. The grid's names stand in it in lower case: grid() is "Alpha" and "One", the
// key has alpha/one.
constexpr const char* service = "metaverse/alpha/one/pass";
// Digests travel as "$1$" followed by the hex digits, in the store and in the request alike.
// expect_digest_hidden() relies on that prefix being three characters long.
constexpr const char* secret_digest = "$1$5ebe2294ecd0e0f08eab7690d2a6ee69";  // MD5 of "secret"
constexpr const char* empty_digest = "$1$d41d8cd98f00b204e9800998ecf8427e";   // MD5 of ""

// The same grid goes into the app's list, into the LoginTo event and into the comparison with the
// request, so a test can compare whole grids. Changing a name here also changes the dialog title
// and the service key the tests expect.
GridSelectParams grid() { return make_grid("Alpha", "One", "https://login.alpha.invalid/", 101); }

// Fixture that brings the app to the point where one login dialog is open and drawn. Tests set the
// dialog's fields directly or through the GUI, press, and then look at the console, the queued
// events, the store and the window list.
class LoginDialog : public testing::Test {
protected:
    void SetUp() override {
        // The fake store goes in before a press can happen, so each read or write a test counts
        // was caused by that test.
        platform::credentials::set_store_for_testing(store);
        app.post(GuiEvent{GuiEvent::Startup{}});
        // The login request follows Startup in the queue, and drain() works through both. The
        // check after it fixes the result: exactly one temporary window, which must be the login
        // dialog.
        app.post(GuiEvent{GuiEvent::LoginTo{grid()}});
        app.drain();
        ASSERT_EQ(app.state().temporary_windows.size(), 1u);
        link = app.state().temporary_windows[0];
        // This plain pointer owns nothing. It stays usable after the dialog has left the app's
        // list only because link still holds the window.
        dialog = dynamic_cast<LoginDialogWindow*>(link.get());
        ASSERT_NE(dialog, nullptr);
        // Dear ImGui knows a window only once a frame has drawn it, and sizes measured from the
        // content take effect a frame later. The lookup by name and the position checks therefore
        // come after two frames.
        app.frame();
        app.frame();
        const std::string name = toolkit::window_name(dialog->title, dialog->id);
        window = ImGui::FindWindowByName(name.c_str());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->Active);
    }

    // Rebuilds the ID Dear ImGui gives a control in the dialog's table: the window's ID, then the
    // table's, then the label. If the table is renamed or a further ID is pushed around the rows,
    // this path has to follow.
    ImGuiID field(const char* label) const { return IdPath{window->ID}.str("login box").str(label).id; }
    // The button lies outside the table, so its path lacks "login box". Dear ImGui starts the hash
    // afresh at "###", so the words shown on the button do not count towards the ID.
    ImGuiID login_button() const { return IdPath{window->ID}.str("###login").id; }

    // Presses the login button; answers the console lines of the press.
    std::vector<std::string> press_login() {
        // The button is located before the capture starts, so only the output of the click's own
        // frames is returned. GoogleTest allows one stdout capture at a time, so a caller must not
        // have one open when it calls press_login().
        const ImRect button = app.item_rect(window, login_button());
        testing::internal::CaptureStdout();
        app.click(button.GetCenter());
        return lines_of(testing::internal::GetCapturedStdout());
    }

    // Takes the events out of the queue, so a second call returns only what was posted since. The
    // app does not act on events taken here unless a test posts them again.
    std::vector<GuiEvent> posted() {
        std::vector<GuiEvent> out;
        for (auto& e : app.take_queued()) {
            auto* event = e.get_if<GuiEvent>();
            EXPECT_NE(event, nullptr);
            // EXPECT_NE marks the test as failed but does not stop it, so an entry of another type
            // must be skipped before it is dereferenced.
            if (event) out.push_back(std::move(*event));
        }
        return out;
    }

    // The result points into the caller's vector. That is why the tests keep posted() in a local
    // variable; request_of(posted()) would leave a dangling pointer.
    const LoginParams* request_of(const std::vector<GuiEvent>& events) const {
        // Anything but exactly one event gives null, so a login posted twice or alongside another
        // event fails the caller's ASSERT_NE.
        if (events.size() != 1) return nullptr;
        const auto* start = std::get_if<GuiEvent::LoginStart>(&events[0].value);
        return start ? &start->params : nullptr;
    }

    // The digest must show nowhere but in the request and the store.
    void expect_digest_hidden(const std::vector<std::string>& console, const std::string& digest) const {
        // Drops the "$1$" prefix and searches for the bare hex digits, which also finds a digest
        // printed without its prefix. The argument must have at least three characters, or
        // substr() throws.
        const std::string hex = digest.substr(3);
        for (const auto& line : console) EXPECT_EQ(line.find(hex), std::string::npos) << line;
        for (const auto& e : app.capture->entries()) EXPECT_EQ(e.message.find(hex), std::string::npos) << e.message;
    }

    // Opens the list and clicks one entry: 0 is the last location, 1 home, 2 region. The label
    // only names the entry in failure messages; the index alone decides what is clicked.
    void choose_destination(int entry, const char* label) {
        app.click_item(window, field("##destination"));
        // Dear ImGui names combo popups by their nesting depth, and 00 is a list opened directly
        // from a window. An ASSERT that fails here leaves this helper only; the calling test runs
        // on, already marked as failed.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Active);
        SCOPED_TRACE(label);
        // Each entry is drawn under its index as a number ID with the same "###destination" label,
        // so the number is what tells the entries apart.
        app.click_item(popup, IdPath{popup->ID}.num(entry).str("###destination").id);
    }

    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    App app{{grid()}};
    // Declared after app, so it is destroyed first and gives up its hold on the dialog while the
    // app still exists.
    tessary::WindowLink link;  // keeps the dialog to look at after it has left the list
    LoginDialogWindow* dialog = nullptr;
    ImGuiWindow* window = nullptr;
};

TEST_F(LoginDialog, OpensWithItsStartValuesCentredOnTheFreeArea) {
    EXPECT_EQ(dialog->title, "Alpha -- One");
    EXPECT_TRUE(dialog->is_open);
    EXPECT_TRUE(dialog->remember_password);
    EXPECT_TRUE(dialog->login_dialog_input.user_name.empty());
    EXPECT_TRUE(dialog->login_dialog_input.password.empty());
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::last());
    EXPECT_TRUE(window->HasCloseButton);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMove);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoCollapse);

    // Centred on what the login group's top panel leaves free.
    const std::string panel_name = toolkit::window_name("", toolkit::id_from_text("grid_login_container"));
    // The panel has an empty title, so its window name is built from its ID alone.
    const ImGuiWindow* panel = ImGui::FindWindowByName(panel_name.c_str());
    ASSERT_NE(panel, nullptr);
    const float free_top = panel->Pos.y + panel->Size.y;
    // The expected centre is x = 800 and, vertically, halfway between the panel's lower edge and y
    // = 1000. A panel ending at 100 would give (100 + 1000) / 2 = 550. The tolerance of one point
    // leaves room for rounding to whole pixels.
    EXPECT_NEAR(window->Pos.x + window->Size.x / 2, 800.0f, 1.0f);
    EXPECT_NEAR(window->Pos.y + window->Size.y / 2, (free_top + 1000.0f) / 2, 1.0f);

    // Each of the three rows as the user reads it; the shown choice is the
    // destination's name.
    const auto text = window_text(window);
    // Compares whole lines, not parts of them, so a label and its value must come out together as
    // one row.
    auto has = [&](const std::string& s) { return std::find(text.begin(), text.end(), s) != text.end(); };
    EXPECT_TRUE(has("User name")) << testing::PrintToString(text);
    EXPECT_TRUE(has("Password Remember")) << testing::PrintToString(text);
    EXPECT_TRUE(has("Destination Last location")) << testing::PrintToString(text);
    EXPECT_TRUE(has("Log in")) << testing::PrintToString(text);
    // The columns are at least 200 points wide.
    const ImRect remember = app.item_rect(window, field("###remember"));
    // The box sits in the second column, so its left edge shows how much room the first column
    // takes.
    EXPECT_GE(remember.Min.x - window->Pos.x, 200.0f);
}

TEST_F(LoginDialog, BlankUserNameKeepsTheButtonDisabled) {
    // Covers an empty name, plain spaces, and a mix of tab, ideographic space (U+3000) and space.
    // The last one fails if the blank test knows ASCII white space only.
    for (const char* name : {"", "   ", "\t\u3000 "}) {
        dialog->login_dialog_input.user_name = SecretString(name);
        dialog->login_dialog_input.password = SecretString("secret");
        EXPECT_FALSE(dialog->login_dialog_input.is_filled_in()) << name;
        const auto console = press_login();
        EXPECT_TRUE(console.empty()) << name;
        EXPECT_TRUE(posted().empty()) << name;
        EXPECT_TRUE(dialog->is_open);
        // A handled press would have emptied the password, so finding it untouched shows that the
        // click did not reach the login code.
        EXPECT_EQ(dialog->login_dialog_input.password.view(), "secret");
    }
    EXPECT_EQ(store->reads + store->writes, 0);
}

// With no password typed the dialog asks the store, finds no entry and stays open. The second
// round shows that the first press left nothing behind that blocks or changes the next one.
TEST_F(LoginDialog, NoPasswordAndNothingStoredAsksAgainAtEachPress) {
    dialog->login_dialog_input.user_name = SecretString(" bob ");
    dialog->login_dialog_input.destination = LoginDestination::home();
    for (int press = 0; press < 2; ++press) {
        EXPECT_EQ(press_login(), std::vector<std::string>{"Still need password"});
        EXPECT_TRUE(posted().empty());
        EXPECT_TRUE(dialog->is_open);
        ASSERT_EQ(app.state().temporary_windows.size(), 1u);
    }
    // The outer blanks are still there: whatever trimming the login does, it does not write the
    // result back into the field.
    EXPECT_EQ(dialog->login_dialog_input.user_name.view(), " bob ");
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::home());
    EXPECT_TRUE(dialog->remember_password);
    // One read for each of the two presses, so the missing entry is not remembered between them.
    // It is also no error, as the empty error log below shows.
    EXPECT_EQ(store->reads, 2);
    EXPECT_EQ(store->writes, 0);
    EXPECT_TRUE(app.records(Level::Error, "velmont::libdialog::dialogs::dialoglogin").empty());
}

TEST_F(LoginDialog, NoPasswordUsesTheStoredDigestAndWritesNothing) {
    // The entry is stored under "bob" while the user types "Bob". The lookup has to put the name
    // in lower case, yet the request must carry it as typed.
    store->entries[{service, "bob"}] = secret_digest;
    dialog->login_dialog_input.user_name = SecretString("Bob");
    const auto console = press_login();
    EXPECT_EQ(console, std::vector<std::string>{std::string("Attempting login to ") + service});
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    // The stored value is passed on unchanged. Digesting it a second time would give a different
    // text and fail here.
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>(secret_digest));
    EXPECT_EQ(request->user_name, "Bob");
    EXPECT_EQ(request->grid, grid());
    EXPECT_EQ(request->destination, LoginDestination::last());
    EXPECT_FALSE(request->auth_token.has_value());
    EXPECT_EQ(store->writes, 0);
    // Accepted: closed at the end of that draw and gone from the list in that pass.
    EXPECT_FALSE(dialog->is_open);
    EXPECT_TRUE(app.state().temporary_windows.empty());
    expect_digest_hidden(console, secret_digest);
}

TEST_F(LoginDialog, TypedPasswordIsSavedWhenRememberedAndZeroedAtThePress) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    // The blanks around the password are trimmed before digesting: "  secret " must give the
    // digest of "secret", both in the store and in the request.
    dialog->login_dialog_input.password = SecretString("  secret ");
    const auto console = press_login();
    EXPECT_EQ(console, (std::vector<std::string>{"Saving password", std::string("Attempting login to ") + service}));
    EXPECT_EQ(store->entries[(std::pair<std::string, std::string>{service, "bob"})], secret_digest);
    // A typed password takes the place of the stored one, so the store is written but not asked.
    EXPECT_EQ(store->reads, 0);
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>(secret_digest));
    EXPECT_TRUE(dialog->login_dialog_input.password.empty());
    // A capacity of zero shows that the buffer itself was given up. An empty view alone would also
    // be true of a string that had only been cut to length zero.
    EXPECT_EQ(dialog->login_dialog_input.password.capacity(), 0u);
    EXPECT_TRUE(app.state().temporary_windows.empty());
    expect_digest_hidden(console, secret_digest);

    // Nothing is left to press: the next frames post nothing more.
    app.frame();
    app.frame();
    EXPECT_TRUE(posted().empty());
}

TEST_F(LoginDialog, ClearedRememberBoxWritesAndReadsNothing) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    dialog->login_dialog_input.password = SecretString("secret");
    // The box starts out ticked, so one click clears it. The ASSERT after it stops the test if the
    // click missed, as the store counts would then mean nothing.
    app.click_item(window, field("###remember"));
    ASSERT_FALSE(dialog->remember_password);
    const auto console = press_login();
    EXPECT_EQ(console, std::vector<std::string>{std::string("Attempting login to ") + service});
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>(secret_digest));
    EXPECT_EQ(store->reads + store->writes, 0);
}

// Whether a password was typed is decided before trimming. " \t " is not empty, so the stored
// digest is not fetched; it then trims to nothing, and the digest of the empty text is sent and
// also overwrites the stored entry.
TEST_F(LoginDialog, WhiteSpacePasswordCountsAsTypedAndDigestsTheEmptyText) {
    store->entries[{service, "bob"}] = secret_digest;
    dialog->login_dialog_input.user_name = SecretString("bob");
    dialog->login_dialog_input.password = SecretString(" \t ");
    press_login();
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>(empty_digest));
    EXPECT_EQ(store->reads, 0);
    EXPECT_EQ(store->entries[(std::pair<std::string, std::string>{service, "bob"})], empty_digest);
}

TEST_F(LoginDialog, FailingSaveIsReportedAndTheLoginGoesOn) {
    // Only the saving fails. The digest is already at hand, so the request must still go out and
    // the dialog close, with the failure shown on the console and in the error log.
    store->fail_writes = true;
    dialog->login_dialog_input.user_name = SecretString("bob");
    dialog->login_dialog_input.password = SecretString("secret");
    const auto console = press_login();
    // The order counts: the save is announced, its failure reported, and only then does the login
    // begin.
    EXPECT_EQ(console, (std::vector<std::string>{"Saving password", "Saving password failed",
                                                 std::string("Attempting login to ") + service}));
    EXPECT_EQ(app.records(Level::Error, "velmont::libdialog::dialogs::dialoglogin"),
              std::vector<std::string>{"Unable to remember the password: keyring is locked"});
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>(secret_digest));
    EXPECT_FALSE(dialog->is_open);
    EXPECT_TRUE(app.state().temporary_windows.empty());
    expect_digest_hidden(console, secret_digest);
}

TEST_F(LoginDialog, DestinationListReplacesOnlyWhenTheChoiceDiffers) {
    choose_destination(2, "Region");
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::region(""));
    EXPECT_TRUE(app.item_shown(window, field("##region")));

    // This reference points into the variant and is not used once the next choice may have
    // replaced its content. Setting the name directly stands in for typing it.
    auto& region = std::get<LoginDestination::Region>(dialog->login_dialog_input.destination.value);
    region.name = SecretString("Harbour");
    // The window's text comes from what was last drawn, so the new name needs a frame before it
    // can be read.
    app.frame();
    const auto text = window_text(window);
    EXPECT_NE(std::find(text.begin(), text.end(), "Destination Region Harbour"), text.end())
        << testing::PrintToString(text);

    // Region("Harbour") differs from the list's Region(""): the name goes.
    choose_destination(2, "Region");
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::region(""));

    choose_destination(0, "Last location");
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::last());
    EXPECT_FALSE(app.item_shown(window, field("##region")));

    choose_destination(1, "Home");
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::home());
    EXPECT_EQ(destination_name(dialog->login_dialog_input.destination, app.state().get_lang()), "Home");
    // The name of a region is not part of the destination's name: region("x") is called "Region"
    // just as region("") is.
    EXPECT_EQ(destination_name(LoginDestination::region("x"), app.state().get_lang()), "Region");
    EXPECT_EQ(destination_name(LoginDestination::last(), app.state().get_lang()), "Last location");
}

TEST_F(LoginDialog, CloseBoxPostsStartupAndLeavesTheListInThatPass) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    // "#CLOSE" is the ID Dear ImGui gives the close button in a title bar, directly under the
    // window's ID.
    app.click_item(window, IdPath{window->ID}.str("#CLOSE").id);
    const auto events = posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<GuiEvent::Startup>(events[0].value));
    EXPECT_FALSE(dialog->is_open);
    EXPECT_TRUE(app.state().temporary_windows.empty());
    EXPECT_EQ(store->reads + store->writes, 0);
    // The switch answers it by going back to the start mode.
    app.post(std::move(const_cast<GuiEvent&>(events[0])));
    // posted() had taken the event out of the queue, so it has to be put back before drain() can
    // bring the app to the start mode.
    app.drain();
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
}

TEST_F(LoginDialog, TypedTextsLandInTheSecretStringsAndLeaveNoToolkitCopy) {
    // A long name makes the text buffer grow while the field is being edited. Growth that loses or
    // cuts characters would show in the comparison of the whole name.
    const std::string long_name = "a-user-name-long-enough-to-outgrow-the-first-buffer";
    app.click_item(window, field("##user_name"));
    // The characters are only queued here. The field that is active takes them in the next frame,
    // so the click comes before and frame() after.
    ImGui::GetIO().AddInputCharactersUTF8(long_name.c_str());
    app.frame();
    EXPECT_EQ(dialog->login_dialog_input.user_name.view(), long_name);

    app.click_item(window, field("##password"));
    ImGui::GetIO().AddInputCharactersUTF8("hunter2");
    app.frame();
    EXPECT_EQ(dialog->login_dialog_input.password.view(), "hunter2");
    // Masked on screen.
    for (const auto& line : window_text(window)) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;

    app.click_item(window, field("###remember"));
    const auto console = press_login();
    EXPECT_EQ(console, std::vector<std::string>{std::string("Attempting login to metaverse/alpha/one/pass")});
    EXPECT_TRUE(dialog->login_dialog_input.password.empty());

    // Dear ImGui keeps one shared edit state for text fields: the wide text, its UTF-8 form and
    // the initial text used for undoing an edit. Wiping the dialog's own string does not reach
    // these copies.
    const ImGuiInputTextState& edit = ImGui::GetCurrentContext()->InputTextState;
    // Each string spans the whole buffer, past any terminating zero, so remains behind an emptied
    // text are found too. Narrowing the wide characters keeps ASCII as it is.
    const std::string wide(edit.TextW.begin(), edit.TextW.end());
    const std::string a(edit.TextA.begin(), edit.TextA.end());
    const std::string initial(edit.InitialTextA.begin(), edit.InitialTextA.end());
    // Looks for "hunter" without the final digit, so a copy that lacks the last character is
    // caught as well.
    for (const std::string* copy : {&wide, &a, &initial}) EXPECT_EQ(copy->find("hunter"), std::string::npos);
}

}  // namespace

namespace {

// Keys as the input adapter hands them over: one change a frame.
class LoginByKeyboard : public LoginDialog {
protected:
    void SetUp() override {
        // The base set-up opens the dialog first. The key map then tells Dear ImGui which entry of
        // KeysDown stands for which key; without it the keys set by tap() would have no meaning.
        LoginDialog::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
        io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
        io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
        io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
        io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    }
    // One frame with the key down and one with it up. Dear ImGui reacts to the change, so without
    // the second frame two taps of the same key would look like one long press. Shift is held
    // through both frames.
    void tap(SDL_Scancode key, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeysDown[key] = true;
        app.frame();
        io.KeysDown[key] = false;
        app.frame();
        io.KeyShift = false;
    }
    // Text goes to whichever field has the focus, so a tap of Tab usually comes first.
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        app.frame();
    }
};

}  // namespace

TEST_F(LoginByKeyboard, TabReachesEveryControlAndSpaceOrReturnWorksIt) {
    tap(SDL_SCANCODE_TAB);
    type("bob");
    EXPECT_EQ(dialog->login_dialog_input.user_name.view(), "bob");
    tap(SDL_SCANCODE_TAB);
    type("secret");
    EXPECT_EQ(dialog->login_dialog_input.password.view(), "secret");
    // The name is checked again because a Tab that failed to move on would have put "secret" into
    // the first field.
    EXPECT_EQ(dialog->login_dialog_input.user_name.view(), "bob");
    // The remember box: Space clears it, Return sets it again, Space clears it.
    tap(SDL_SCANCODE_TAB);
    tap(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(dialog->remember_password);
    tap(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(dialog->remember_password);
    tap(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(dialog->remember_password);
    EXPECT_EQ(dialog->login_dialog_input.password.view(), "secret") << "Space went to the box, not the field";
    // The destination list: Return opens it, Down moves, Return chooses.
    tap(SDL_SCANCODE_TAB);
    tap(SDL_SCANCODE_RETURN);
    // The list opens on the current choice, the last location at 0. Two steps down lead by Home at
    // 1 to Region at 2.
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_DOWN);
    tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::region(""));
    // The region field exists only once it has been drawn, so a frame passes before Tab can reach
    // it.
    app.frame();
    // The region field comes next, then the button.
    tap(SDL_SCANCODE_TAB);
    type("Plaza");
    ASSERT_TRUE(std::holds_alternative<LoginDestination::Region>(dialog->login_dialog_input.destination.value));
    // Shift+Tab goes back: destination, then the list again: Up to Home.
    tap(SDL_SCANCODE_TAB, true);
    tap(SDL_SCANCODE_SPACE);
    // From Region at 2 one step up is Home at 1. Space opens and chooses here where Return did so
    // before, so both keys are covered.
    tap(SDL_SCANCODE_UP);
    tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(dialog->login_dialog_input.destination, LoginDestination::home());
    // This frame draws the dialog without the region field, so the next Tab goes from the list
    // straight to the button.
    app.frame();
    tap(SDL_SCANCODE_TAB);  // no region now: the button
    // press_login() would click with the mouse, so the test captures the output of the Return key
    // itself.
    testing::internal::CaptureStdout();
    tap(SDL_SCANCODE_RETURN);
    const auto console = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_EQ(console, std::vector<std::string>{"Attempting login to metaverse/alpha/one/pass"});
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->user_name, "bob");
    EXPECT_EQ(request->destination, LoginDestination::home());
    EXPECT_EQ(request->password_md5_opt.value_or(""), secret_digest);
    EXPECT_EQ(store->writes, 0) << "remember was cleared";
    EXPECT_FALSE(dialog->is_open);
}

TEST_F(LoginByKeyboard, ReturnInThePasswordFieldLogsInOnlyWhenTheButtonWould) {
    tap(SDL_SCANCODE_TAB);
    tap(SDL_SCANCODE_TAB);
    type("secret");
    // No user name yet: the button is disabled and Return does nothing.
    testing::internal::CaptureStdout();
    // The password is filled in but the name is empty, so Return must obey the same condition as
    // the button.
    tap(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(lines_of(testing::internal::GetCapturedStdout()).empty());
    EXPECT_TRUE(dialog->is_open);
    // Shift+Tab back to the user name (its text is selected as it is entered).
    tap(SDL_SCANCODE_TAB, true);
    type("bob");
    tap(SDL_SCANCODE_TAB);
    testing::internal::CaptureStdout();
    tap(SDL_SCANCODE_RETURN);
    const auto console = lines_of(testing::internal::GetCapturedStdout());
    // The remember box was not touched and is still ticked, so this login saves the password
    // first.
    EXPECT_EQ(console, (std::vector<std::string>{"Saving password", "Attempting login to metaverse/alpha/one/pass"}));
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->user_name, "bob");
    EXPECT_FALSE(dialog->is_open);
}

TEST_F(LoginDialog, TheRegionFieldShowsWholeAndWidensWithItsText) {
    choose_destination(2, "Region");
    // The new field is measured in one frame and the window grows to fit it in a later one, so the
    // rectangles are read only after both.
    app.frame();
    app.frame();
    const ImRect region = app.item_rect(window, field("##region"));
    EXPECT_GE(region.GetWidth(), 200.0f);
    // An item reaching beyond the window's inner rectangle would be cut off, even though its own
    // width is right.
    EXPECT_LE(region.Max.x, window->InnerRect.Max.x) << "the window grew with the field";
    EXPECT_LE(region.Max.y, window->InnerRect.Max.y);
    // A long name: the field widens, the text stays in view.
    app.click_item(window, field("##region"));
    const std::string name = "A region name that is far longer than the field";
    ImGui::GetIO().AddInputCharactersUTF8(name.c_str());
    app.frame();
    app.frame();
    const float text_width = ImGui::CalcTextSize(name.c_str()).x;
    const ImRect wide = app.item_rect(window, field("##region"));
    // The field must hold the text and the frame padding on both sides; a field only as wide as
    // the text would have to scroll.
    EXPECT_GE(wide.GetWidth(), text_width + 2 * ImGui::GetStyle().FramePadding.x);
    EXPECT_LE(wide.Max.x, window->InnerRect.Max.x);
    const auto text = window_text(window);
    EXPECT_NE(std::find(text.begin(), text.end(), "Destination Region " + name), text.end())
        << testing::PrintToString(text);
}

TEST_F(LoginDialog, BothColumnsAreAtLeastTheMinimumWide) {
    // This is the same ID that field() builds on, so the lookup also confirms that "login box" is
    // the table.
    const ImGuiTable* table = ImGui::TableFindByID(IdPath{window->ID}.str("login box").id);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->ColumnsCount, 2);
    EXPECT_GE(table->Columns[0].WidthGiven, 200.0f);
    EXPECT_GE(table->Columns[1].WidthGiven, 200.0f);
}

// Uses no fixture, since each case needs an app built around its own grid names.
TEST(LoginDialogTitle, NamesWithHashMarksShowWholeAndLongNamesFit) {
    struct Case {
        std::string metaverse, grid_name;
    };
    // Dear ImGui hides label text from "##" on and restarts the ID at "###". Names holding these
    // marks would lose part of the title if they were passed on as they are. The third case tests
    // the width.
    const Case cases[] = {
        {"Alpha##Beta", "One"},
        {"Alpha", "###One"},
        {"A very long metaverse name for a title bar", "and an equally long grid name besides it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metaverse + " / " + c.grid_name);
        App app{{make_grid(c.metaverse, c.grid_name, "https://login.alpha.invalid/", 101)}};
        app.post(GuiEvent{GuiEvent::Startup{}});
        app.post(GuiEvent{GuiEvent::LoginTo{make_grid(c.metaverse, c.grid_name, "https://login.alpha.invalid/", 101)}});
        app.drain();
        app.frame();
        app.frame();
        app.frame();
        ASSERT_EQ(app.state().temporary_windows.size(), 1u);
        auto* dialog = dynamic_cast<LoginDialogWindow*>(app.state().temporary_windows[0].get());
        ASSERT_NE(dialog, nullptr);
        const std::string title = c.metaverse + " -- " + c.grid_name;
        EXPECT_EQ(dialog->title, title);
        // The window is found by the ending of its name, which comes from the ID, so the search
        // does not depend on how the marks in the title are written.
        ImGuiWindow* window = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (w->Active && std::string_view(w->Name).ends_with(toolkit::window_name("", dialog->id))) window = w;
        }
        ASSERT_NE(window, nullptr);
        const auto text = window_text(window);
        EXPECT_FALSE(text.empty());
        // EXPECT_FALSE does not stop the test, and front() on an empty vector is undefined, so the
        // guard is needed.
        if (!text.empty()) {
            EXPECT_EQ(text.front(), title) << testing::PrintToString(text);
        }
        // The title bar holds the whole title beside the close box.
        const float needed = ImGui::CalcTextSize(title.c_str(), nullptr, false).x + ImGui::GetFontSize();
        EXPECT_GE(window->Size.x, needed);
    }
}

TEST_F(LoginDialog, TheWindowAfterTheLoginOpensAtTheUsualPlaceNotWhereTheDialogWas) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    dialog->login_dialog_input.password = SecretString("secret");
    // With the box cleared the login is not preceded by a save, so the store plays no part in this
    // test.
    dialog->remember_password = false;
    testing::internal::CaptureStdout();
    app.click(app.item_rect(window, login_button()).GetCenter());
    (void)testing::internal::GetCapturedStdout();
    // The request is left in the queue on purpose: posted() would take it away, and drain() must
    // hand it to the app so that the next window opens.
    app.drain();
    for (int i = 0; i < 5; ++i) app.frame();
    ASSERT_EQ(app.state().temporary_windows.size(), 1u);
    auto* text = dynamic_cast<tessary::guistate::TextWindow*>(app.state().temporary_windows[0].get());
    ASSERT_NE(text, nullptr);
    ImGuiWindow* shown = ImGui::FindWindowByName(toolkit::window_name(text->title, text->id).c_str());
    ASSERT_NE(shown, nullptr);
    // The free area is read after the frames, with the panels as they are now. The new window must
    // sit 60 points in from its top left corner, not at the dialog's centred position.
    const ImRect free = toolkit::free_rect();
    EXPECT_FLOAT_EQ(shown->Pos.x, free.Min.x + 60.0f);
    EXPECT_FLOAT_EQ(shown->Pos.y, free.Min.y + 60.0f);
}

namespace {

// A store that does not answer until the test lets it (or, so that a store
// that blocks the caller cannot hang the test, until a safety limit passes).
class StalledStore final : public platform::credentials::Store {
public:
    using Error = platform::credentials::Error;
    std::expected<std::string, Error> get_password(std::string_view, std::string_view) override {
        stall();
        // Once let go, a read ends in an error, not in a missing entry. A save in set_password()
        // succeeds instead, so the two calls lead the dialog down different paths.
        return std::unexpected(Error{platform::credentials::ErrorKind::NoStorageAccess, "no answer"});
    }
    std::expected<void, Error> set_password(std::string_view, std::string_view, std::string_view) override {
        stall();
        return {};
    }
    // The flag is set under the mutex, so a waiting thread cannot miss it. It stays set, so later
    // calls return at once and calling release() again does no harm.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    ~StalledStore() override { release(); }

private:
    void stall() {
        std::unique_lock lock(mutex_);
        // The predicate covers stray wake-ups and a release that came before the wait. The result
        // is ignored: after five seconds the call goes on as if it had been released.
        cv_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

class LoginDialogWithStalledStore : public LoginDialog {
protected:
    void SetUp() override {
        // The order matters: the base set-up installs its FakeStore, which would replace the
        // stalled one if it ran second.
        LoginDialog::SetUp();
        platform::credentials::set_store_for_testing(stalled);
    }
    // Runs even when an ASSERT has ended the test early, so a call that is still waiting need not
    // sit out its five seconds.
    void TearDown() override { stalled->release(); }

    // Frames until the store call of a press has been answered.
    void frames_until_answered() {
        // Frames and pauses alternate so that the dialog keeps being drawn while the store works.
        // 500 rounds of 10 ms make at least five seconds, as long as the store's own limit, and
        // the ASSERT then reports a call that never ended.
        for (int i = 0; i < 500 && dialog->store_call_pending(); ++i) {
            app.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(dialog->store_call_pending());
    }

    std::shared_ptr<StalledStore> stalled = std::make_shared<StalledStore>();
};

TEST_F(LoginDialogWithStalledStore, AStoreThatDoesNotAnswerLeavesTheWindowAnsweringAndWaiting) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    // An empty password sends the press to the store for reading. press_login() returning with no
    // output shows that the wait does not take place in the frame.
    const auto console = press_login();
    // The frames of the press came back although the store has not answered.
    EXPECT_TRUE(console.empty()) << testing::PrintToString(console);
    ASSERT_TRUE(dialog->store_call_pending());
    EXPECT_TRUE(dialog->is_open);
    app.frame();
    const auto text = window_text(window);
    EXPECT_NE(std::find(text.begin(), text.end(), "message.waiting_for_store"), text.end())
        << testing::PrintToString(text);
    // No second press while the first waits.
    press_login();
    EXPECT_TRUE(posted().empty());

    // The answer (no access) ends the press as a failed fetch does.
    testing::internal::CaptureStdout();
    // The capture is opened before the release, because the line is printed when the answer is
    // handled, somewhere in the frames that follow.
    stalled->release();
    frames_until_answered();
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStdout()), std::vector<std::string>{"Still need password"});
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(dialog->is_open);
    EXPECT_EQ(dialog->login_dialog_input.user_name.view(), "bob");
}

TEST_F(LoginDialogWithStalledStore, ASlowSaveStillPostsTheRequestWithTheTypedDigest) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    dialog->login_dialog_input.password = SecretString("secret");
    // Only the announcement belongs to the press. The line about the login attempt must wait for
    // the store's answer and is captured separately below.
    EXPECT_EQ(press_login(), std::vector<std::string>{"Saving password"});
    ASSERT_TRUE(dialog->store_call_pending());
    EXPECT_TRUE(dialog->login_dialog_input.password.empty()) << "zeroed at the press, not at the answer";
    testing::internal::CaptureStdout();
    stalled->release();
    frames_until_answered();
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{std::string("Attempting login to ") + service});
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    // The field is already empty by now, so the digest must have been kept from the press until
    // the answer arrived.
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>(secret_digest));
    EXPECT_FALSE(dialog->is_open);
}

TEST_F(LoginDialogWithStalledStore, TheCloseBoxIsHonouredWhileTheStoreWaits) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    press_login();
    ASSERT_TRUE(dialog->store_call_pending());
    app.click_item(window, IdPath{window->ID}.str("#CLOSE").id);
    const auto events = posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<GuiEvent::Startup>(events[0].value));
    EXPECT_FALSE(dialog->is_open);
    // The store has not been released yet, so the dialog must let go of the call on closing and
    // not wait for it.
    EXPECT_FALSE(dialog->store_call_pending());
    // The late answer changes nothing.
    stalled->release();
    // This frame gives a late answer the chance to post a login after the dialog was closed; none
    // may appear.
    app.frame();
    EXPECT_TRUE(posted().empty());
}

TEST_F(LoginDialog, RefusedTextShowsWhyAndHoldsTheLoginUntilTheNextEdit) {
    dialog->login_dialog_input.user_name = SecretString("bob");
    app.click_item(window, field("##password"));
    ImGui::GetIO().AddInputCharactersUTF8("pw");
    app.frame();
    // A pasted or typed character beyond U+FFFF: the adapter refused it.
    app.input->refused = true;
    app.frame();
    // The adapter's mark lasts for one frame only. The dialog has to remember the refusal itself,
    // which the next frame and the check after it show.
    app.input->refused = false;
    app.frame();
    EXPECT_TRUE(dialog->input_refused());
    const auto text = window_text(window);
    EXPECT_NE(std::find(text.begin(), text.end(), "message.unsupported_character"), text.end())
        << testing::PrintToString(text);
    // Name and password are both filled in, so only the refusal can be holding this press back.
    EXPECT_TRUE(press_login().empty());
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(dialog->is_open);

    // The user edits the text again: the press goes with what is typed.
    app.click_item(window, field("##password"));
    // The click leaves the caret behind the short text, so "d" is added to "pw" and gives "pwd".
    // This edit is what lifts the refusal.
    ImGui::GetIO().AddInputCharactersUTF8("d");
    app.frame();
    EXPECT_FALSE(dialog->input_refused());
    EXPECT_EQ(dialog->login_dialog_input.password.view(), "pwd");
    press_login();
    const auto events = posted();
    const LoginParams* request = request_of(events);
    ASSERT_NE(request, nullptr);
    // The request carries the digest of the text as it now stands, "pwd"; the refused character
    // has left nothing in it.
    EXPECT_EQ(request->password_md5_opt, std::optional<std::string>("$1$9003d1df22eb4d3820015070385194c8"));
}

}  // namespace
