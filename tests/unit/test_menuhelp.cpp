// The Help and Avatar menu actions: about box, manual page, preferences, quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser.hpp"
#include "platform/sysinfo.hpp"
#include "tessary/guistate.hpp"
#include "toolkit/ids.hpp"
#include "unit/headless.hpp"
#include "velmont/buildinfo.hpp"
#include "velmont/libdialog/dialogs/menuavatar.hpp"
#include "velmont/libdialog/dialogs/menuhelp.hpp"

namespace {

namespace menuhelp = velmont::libdialog::dialogs::menuhelp;
namespace menuavatar = velmont::libdialog::dialogs::menuavatar;
using tessary::guistate::TextWindow;

// What the fake system-information query reports next.
platform::SystemInfo next_info;
// Global like next_info, because the query hook is given a plain function that has no fixture to
// reach. The fixture's constructor sets both anew, so nothing carries over from an earlier test.
int queries = 0;
platform::SystemInfo fake_query() {
    ++queries;
    return next_info;
}

// Fixed version and GPU values, so the lines of the about box can be compared as whole strings.
// The parts "velmont", "0", "1", "7" come out as "velmont 0.1.7", and the last part follows as the
// build.
tessary::GuiParams about_params() {
    tessary::GuiParams p;
    p.executable_version = {"velmont", "0", "1", "7", "v0.1.7-3-gabc1234"};
    p.gpu_info.name = "llvmpipe";
    p.gpu_info.device_type = framework::DeviceType::Cpu;
    p.gpu_info.backend = framework::Backend::Vulkan;
    return p;
}

struct MenuGui : headless::Gui {
    MenuGui() : headless::Gui(about_params()) {
        state->set_menu_group(headless::windows_menu());
        // Installed before a test can open an about box, so the machine's real values never get
        // into the expected lines.
        menuhelp::set_system_query_for_testing(&fake_query);
        queries = 0;
        // The second field, the system's version, is left out on purpose so that the normal case
        // also covers the "unknown" text. The memory size does not fit in 32 bits, so a narrower
        // type on the way to the box would show.
        next_info = platform::SystemInfo{"Debian GNU/Linux", std::nullopt, 8589934592ULL, 8};
    }
    // Both hooks outlive the fixture. Some tests install a browser hook that refers to their local
    // variables, so leaving it in place would let a later test call into variables that no longer
    // exist.
    ~MenuGui() {
        menuhelp::set_system_query_for_testing(nullptr);
        platform::set_browser_for_testing({});
    }
    // A copy's destructor would clear the hooks while the first fixture still needs them, so
    // copying is ruled out.
    MenuGui(const MenuGui&) = delete;
    MenuGui& operator=(const MenuGui&) = delete;

    // The pointers belong to the state's window list. They hold only while the windows stay in it,
    // so tests ask again after a frame that may drop one.
    [[nodiscard]] std::vector<TextWindow*> text_windows() const {
        std::vector<TextWindow*> out;
        for (const auto& w : state->temporary_windows) {
            if (auto* t = dynamic_cast<TextWindow*>(w.get())) out.push_back(t);
        }
        return out;
    }
};

bool ends_with(const std::string& text, const std::string& tail) {
    // The size check comes first because the subtraction is unsigned and would wrap around for a
    // text shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(AboutBox, ShowsVersionSystemAndGpuLines) {
    MenuGui gui;
    menuhelp::menu_help_about(*gui.state);
    gui.frame();

    auto windows = gui.text_windows();
    ASSERT_EQ(windows.size(), 1u);
    const TextWindow& box = *windows[0];
    // The about box has one fixed id, which is how a second pick can find out that a box is
    // already open. The error windows further down get a different id each time.
    EXPECT_EQ(box.get_id(), toolkit::id_from_text("about window"));
    EXPECT_EQ(box.title, "menu.help.about");
    EXPECT_EQ(box.dismiss_button, std::optional<std::string>("menu.ok"));
    const std::vector<std::string> expected{
        "message.version: velmont 0.1.7, build v0.1.7-3-gabc1234",
        "message.os_version: Debian GNU/Linux, unknown",
        "message.system_memory: 8589934592",
        "message.cpu_count: 8",
        "message.gpu_name: Cpu, llvmpipe",
        "message.graphics_system: Vulkan",
    };
    // Compares the whole list, so the order of the lines and their number are checked along with
    // the text.
    EXPECT_EQ(box.message, expected);
    // Drawing the box must not ask again; the one query happens when the box is opened.
    EXPECT_EQ(queries, 1);
    ASSERT_NE(gui.find_window(box.title, box.id), nullptr);
    EXPECT_TRUE(gui.find_window(box.title, box.id)->Active);
}

TEST(AboutBox, MissingSystemNamesShowUnknown) {
    MenuGui gui;
    // Only the two names can be missing. A memory size of 0 and a count of 1 are ordinary values
    // and are shown as numbers, not as "unknown".
    next_info = platform::SystemInfo{std::nullopt, std::nullopt, 0, 1};
    menuhelp::menu_help_about(*gui.state);
    auto windows = gui.text_windows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(windows[0]->message.size(), 6u);
    EXPECT_TRUE(ends_with(windows[0]->message[1], ": unknown, unknown")) << windows[0]->message[1];
    EXPECT_TRUE(ends_with(windows[0]->message[2], ": 0"));
    EXPECT_TRUE(ends_with(windows[0]->message[3], ": 1"));
}

TEST(AboutBox, SecondPickWhileOpenKeepsTheFirstBoxAndItsValues) {
    MenuGui gui;
    menuhelp::menu_help_about(*gui.state);
    gui.frame();
    // Changed while the first box is open: if the second pick replaced or refreshed the box,
    // "Other OS" would appear in the lines checked below.
    next_info = platform::SystemInfo{"Other OS", "2.0", 1024, 2};
    menuhelp::menu_help_about(*gui.state);
    gui.frame();

    auto windows = gui.text_windows();
    ASSERT_EQ(windows.size(), 1u) << "no second box and no error window";
    EXPECT_EQ(windows[0]->message[1], "message.os_version: Debian GNU/Linux, unknown");
    EXPECT_EQ(windows[0]->message[3], "message.cpu_count: 8");

    // Once dismissed, the next pick takes a fresh snapshot.
    windows[0]->is_open = false;
    // Closing only sets a flag; the next frame takes the window out of the list. The pointers
    // fetched before it must not be used after this, so the list is fetched again.
    gui.frame();
    EXPECT_TRUE(gui.text_windows().empty());
    menuhelp::menu_help_about(*gui.state);
    windows = gui.text_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->message[1], "message.os_version: Other OS, 2.0");
    EXPECT_EQ(windows[0]->message[2], "message.system_memory: 1024");
}

TEST(ManualPage, OpensTheManualAddressAndNothingElseOnSuccess) {
    MenuGui gui;
    std::vector<std::string> opened;
    // The fake launcher stores its own copy of the address, because a string view need not outlive
    // the call, and the empty result it returns means success.
    platform::set_browser_for_testing([&](std::string_view url) -> std::expected<void, platform::BrowserError> {
        opened.emplace_back(url);
        return {};
    });
    menuhelp::menu_help_manual(*gui.state);
    EXPECT_EQ(opened, (std::vector<std::string>{velmont::buildinfo::manual_url}));
    EXPECT_TRUE(gui.state->temporary_windows.empty());
}

TEST(ManualPage, LauncherFailureOpensOneErrorWindowPerAttempt) {
    MenuGui gui;
    const platform::BrowserError failure{"launcher failed", 2, "No such file or directory"};
    platform::set_browser_for_testing(
        [&](std::string_view) -> std::expected<void, platform::BrowserError> { return std::unexpected(failure); });

    menuhelp::menu_help_manual(*gui.state);
    gui.frame();
    // A second attempt while the first error window is open still adds a window, unlike the about
    // box, which stays single.
    menuhelp::menu_help_manual(*gui.state);
    gui.frame();

    auto windows = gui.text_windows();
    ASSERT_EQ(windows.size(), 2u);
    for (const TextWindow* w : windows) {
        EXPECT_EQ(w->title, "window.internet_error");
        EXPECT_EQ(w->message, (std::vector<std::string>{"message.web_error", failure.detailed()}));
        EXPECT_EQ(w->dismiss_button, std::optional<std::string>(gui.state->msg_ok));
        ASSERT_NE(gui.find_window(w->title, w->id), nullptr);
        EXPECT_TRUE(gui.find_window(w->title, w->id)->Active);
    }
    // The titles are the same, so different ids are what keeps ImGui from treating the two as one
    // window.
    EXPECT_NE(windows[0]->get_id(), windows[1]->get_id());
}

TEST(AvatarMenu, PreferencesOpensOneUnimplementedWindowPerPick) {
    MenuGui gui;
    menuavatar::menu_preferences(*gui.state);
    // Both picks come before a frame is drawn, so the windows must be kept apart when they are
    // added and not only once they are shown.
    menuavatar::menu_preferences(*gui.state);
    gui.frame();
    auto windows = gui.text_windows();
    ASSERT_EQ(windows.size(), 2u);
    for (const TextWindow* w : windows) {
        EXPECT_EQ(w->title, "menu.unimplemented");
        EXPECT_EQ(w->message, (std::vector<std::string>{"menu.unimplemented"}));
        EXPECT_EQ(w->dismiss_button, std::optional<std::string>(gui.state->msg_ok));
    }
    EXPECT_NE(windows[0]->get_id(), windows[1]->get_id());
}

TEST(AvatarMenu, QuitQueuesShutdownAndIgnoresAClosedChannel) {
    MenuGui gui;
    menuavatar::menu_quit(*gui.state);
    // Draining also empties the channel, so the event is looked at through the returned list.
    auto events = gui.state->event_recv_channel.drain();
    ASSERT_EQ(events.size(), 1u);
    const auto* event = events[0].get_if<tessary::GuiCommonEvent>();
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(std::holds_alternative<tessary::GuiCommonEvent::Shutdown>(event->value));

    // With the receiving end gone the request is dropped without a trace.
    gui.state->event_recv_channel = tessary::Receiver();
    // The channel's old receiving end was replaced just above, so this send has nowhere to go.
    // Quit has to return normally all the same.
    menuavatar::menu_quit(*gui.state);
    gui.frame();
    EXPECT_TRUE(gui.state->temporary_windows.empty());
    // Neither an error window nor a line in the message window may tell of the dropped request.
    EXPECT_TRUE(gui.state->message_window.lines.empty());
}

}  // namespace
