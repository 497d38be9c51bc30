// Every window and menu drawn with a translation file whose every text is
// empty: the toolkit must never see an empty identifier, so no label text
// decides a widget's identity.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "modes_harness.hpp"
#include "platform/browser.hpp"
#include "support/temp_dir.hpp"
#include "toolkit/ids.hpp"
#include "velmont/buildinfo.hpp"
#include "velmont/libdialog/dialogs/dialoglogin.hpp"

namespace {

using namespace modes_test;
using velmont::libdialog::dialogs::dialoglogin::LoginDialogWindow;
using velmont::libdialog::dialogs::dialoglogin::SecretString;

// The shipped translation file with every text replaced by "".
tessary::basicintl::Dictionary empty_dictionary() {
    const std::filesystem::path shipped =
        std::filesystem::path(velmont::buildinfo::asset_dir) / "locales" / "menus.json";
    nlohmann::json all = nlohmann::json::parse(std::ifstream(shipped));
    for (auto& [key, languages] : all.items())
        for (auto& [language, text] : languages.items()) text = "";
    auto dict = [&] {
        const support::TempDir dir("velmont-empty-texts");
        return tessary::basicintl::Dictionary::create({dir.write("menus.json", all.dump())}, "en");
    }();
    if (!dict) {
        std::fprintf(stderr, "no dictionary: %s\n", dict.error().text().c_str());
        std::exit(90);
    }
    return std::move(*dict);
}

// A temporary window that draws nothing and runs a test's step inside the frame.
class StepWindow final : public tessary::GuiWindow {
public:
    void draw(const toolkit::Context&, tessary::CommonState&) override {
        if (step) std::exchange(step, nullptr)();
    }
    [[nodiscard]] bool retain() const override { return true; }
    [[nodiscard]] toolkit::Id get_id() const override { return toolkit::id_from_text("test step"); }
    [[nodiscard]] std::any as_any() const override { return static_cast<const StepWindow*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }
    std::function<void()> step;
};

[[noreturn]] void fail(int code, const char* what) {
    std::fprintf(stderr, "walk stopped: %s\n", what);
    std::fflush(stderr);
    std::_Exit(code);
}

ImGuiWindow* named(const std::string& name) { return ImGui::FindWindowByName(name.c_str()); }

bool popup_open() { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }

ImGuiWindow* open_popup() {
    const auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
    return stack.empty() ? nullptr : stack.back().Window;
}

// The walk of every mode, window and menu; exits 0 when it got to the end.
void walk() {
    platform::set_browser_for_testing(
        [](std::string_view) -> std::expected<void, platform::BrowserError> { return {}; });
    auto store = std::make_shared<FakeStore>();
    platform::credentials::set_store_for_testing(store);
    App app(
        {make_grid("Alpha", "One", "https://login.alpha.invalid/", 101), make_grid("Beta", "Two", std::nullopt, 102)},
        texture(7), empty_dictionary());

    // Start mode: the grid-selection window.
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.drain();
    app.frame();
    app.frame();

    // Login mode: the group's button and the login dialog with its list open.
    app.post(GuiEvent{GuiEvent::LoginTo{make_grid("Alpha", "One", "https://login.alpha.invalid/", 101)}});
    app.drain();
    app.frame();
    app.frame();
    if (app.state().temporary_windows.size() != 1) fail(2, "no login dialog");
    // Kept to be looked at after it has left the list.
    const tessary::WindowLink link = app.state().temporary_windows[0];
    auto* dialog = dynamic_cast<LoginDialogWindow*>(link.get());
    if (dialog == nullptr) fail(3, "no login dialog");
    ImGuiWindow* window = named(toolkit::window_name(dialog->title, dialog->id));
    if (window == nullptr || !window->Active) fail(4, "login dialog not drawn");
    const IdPath box = IdPath{window->ID}.str("login box");
    app.click_item(window, box.str("##destination").id);
    app.frame();
    ImGuiWindow* combo = open_popup();
    if (combo == nullptr) fail(5, "destination list not open");
    app.click_item(combo, IdPath{combo->ID}.num(2).str("###destination").id);
    app.frame();
    dialog->login_dialog_input.user_name = SecretString("bob");
    dialog->login_dialog_input.password = SecretString("secret");
    app.click_item(window, IdPath{window->ID}.str("###login").id);
    if (dialog->is_open) fail(6, "the login button did not log in");
    app.drain();  // LoginStart: the unimplemented-feature window
    app.frame();
    app.frame();
    if (app.state().temporary_windows.empty()) fail(7, "no unimplemented-feature window");

    // Connected mode: every menu opened, every entry that opens a window used.
    app.post(GuiEvent{GuiEvent::OpenReplay{std::filesystem::path("/tmp/empty-texts.json")}});
    app.drain();
    if (app.info().get_mode() != SystemMode::Connected) fail(8, "not connected");
    auto step_window = std::make_shared<StepWindow>();
    (void)app.state().add_window(step_window);
    app.frame();
    ImGuiWindow* bar = named(toolkit::window_name("", toolkit::id_from_text("menu_bar")));
    if (bar == nullptr || !bar->Active) fail(9, "no menu bar");
    const IdPath bar_ids = IdPath{bar->ID}.str("##menubar");

    auto open_menu = [&](const char* key) {
        step_window->step = [id = bar_ids.str((std::string("###") + key).c_str()).id] { ImGui::OpenPopupEx(id); };
        app.frame();
        app.frame();
        if (!popup_open() || !open_popup()->Active) fail(10, key);
        return open_popup();
    };
    auto row = [&](ImGuiWindow* menu_window, int n) {
        const float font = menu_window->CalcFontSize();
        const float step = font + ImGui::GetStyle().ItemSpacing.y;
        return ImVec2(menu_window->DC.CursorStartPos.x + 4.0f,
                      menu_window->DC.CursorStartPos.y + static_cast<float>(n) * step + font * 0.5f);
    };
    auto close_menus = [&] {
        step_window->step = [] {
            if (popup_open()) ImGui::ClosePopupToLevel(0, false);
        };
        app.frame();
        app.frame();
    };

    for (const char* key : {"menu.comm", "menu.world", "menu.content"}) {
        ImGuiWindow* menu = open_menu(key);
        app.click(row(menu, 0));
        close_menus();
    }
    app.click(row(open_menu("menu.avatar"), 0));  // preferences: an error window
    close_menus();
    app.click(row(open_menu("menu.help"), 1));  // the about box
    close_menus();
    ImGuiWindow* developer = open_menu("menu.developer");
    app.move_to(row(developer, 0));  // the log-level submenu opens on hover
    app.frame();
    app.frame();
    if (ImGui::GetCurrentContext()->OpenPopupStack.size() < 2) fail(11, "log-level submenu not open");
    close_menus();
    developer = open_menu("menu.developer");
    app.click(row(developer, 2));  // save replay: the placeholder entry for a frame
    app.click(row(developer, 1));  // statistics
    close_menus();
    app.frame();
    app.frame();
    std::size_t text_windows = 0;
    for (const auto& w : app.state().temporary_windows)
        text_windows += dynamic_cast<tessary::guistate::TextWindow*>(w.get()) != nullptr ? 1 : 0;
    if (text_windows < 3) fail(12, "error window, about box or unimplemented window missing");

    // Back in the login mode, its button takes the user to the start mode.
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.drain();
    app.post(GuiEvent{GuiEvent::LoginTo{make_grid("Alpha", "One", "https://login.alpha.invalid/", 101)}});
    app.drain();
    app.frame();
    ImGuiWindow* panel = named(toolkit::window_name("", toolkit::id_from_text("grid_login_container")));
    if (panel == nullptr) fail(13, "no login-mode panel");
    app.click_item(panel, panel->GetID("###back to start"));
    app.drain();
    if (app.info().get_mode() != SystemMode::Startup) fail(14, "the login-mode button did not go back");
    std::_Exit(0);
}

TEST(EmptyTranslations, EveryWindowAndMenuDrawsWithEveryTextEmpty) {
    // A child of its own: the texts are kept once per process, and a failed
    // toolkit assertion ends only the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(walk(), testing::ExitedWithCode(0), "");
}

}  // namespace
