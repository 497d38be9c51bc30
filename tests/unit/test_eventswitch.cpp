// Event intake and the mode state machine: what each event does in each mode,
// what the console and the log see, and when posted events are handled.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modes_harness.hpp"
#include "platform/file_dialog.hpp"
#include "tessary/debugtext.hpp"
#include "toolkit/ids.hpp"
#include "velmont/libdialog/dialogs/dialoglogin.hpp"

namespace {

using namespace modes_test;
using tessary::logging::Level;
using velmont::libdialog::dialogs::dialoglogin::LoginDestination;
using velmont::libdialog::dialogs::dialoglogin::LoginDialogWindow;
using velmont::libdialog::dialogs::dialoglogin::LoginParams;

// records() matches a target exactly: asking for velmont does not return records of this longer
// target. That is how the tests tell the two copies of a GuiEvent record apart.
constexpr std::string_view switch_target = "velmont::libdialog::eventswitch";

// The third argument decides the path a LoginTo event takes: a grid with a login address gets a
// login dialog, one with nullopt leads to the replay file picker.
GridSelectParams with_login() { return make_grid("Alpha", "One", "https://login.alpha.invalid/", 101); }
GridSelectParams without_login() { return make_grid("Beta", "Two", std::nullopt, 102); }

// The console lines of what `body` does.
template <class F>
std::vector<std::string> console_of(F&& body) {
    // gtest allows one stdout capture at a time, so body must not start its own. Tests that need
    // output from several steps in one list capture by hand instead.
    testing::internal::CaptureStdout();
    body();
    return lines_of(testing::internal::GetCapturedStdout());
}

// Login dialogs live in the same list, so the count goes by dynamic type and not by the size of
// the list.
std::size_t text_windows(App& app) {
    std::size_t n = 0;
    for (const auto& w : app.state().temporary_windows)
        if (dynamic_cast<const tessary::guistate::TextWindow*>(w.get()) != nullptr) ++n;
    return n;
}

// The index runs over all temporary windows, not just text windows. A window of another type gives
// nullptr, and an index past the end throws from at().
const tessary::guistate::TextWindow* text_window(App& app, std::size_t index) {
    return dynamic_cast<const tessary::guistate::TextWindow*>(app.state().temporary_windows.at(index).get());
}

// Waits (bounded) until the picker thread has posted its event.
bool wait_for_event(App& app) {
    // 500 rounds of 10 ms bound the wait to about 5 seconds, so a picker that never posts fails
    // the test instead of hanging it.
    for (int i = 0; i < 500; ++i) {
        if (!app.state().event_recv_channel.is_empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A file dialog that the test answers: it blocks its picker thread until told.
struct DialogScript {
    // Guards requests and answer, which the picker thread and the test thread both touch. One
    // condition variable serves both directions: request arrived and answer given.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<platform::OpenFileRequest> requests;
    // The outer optional tells whether the test has answered yet, the inner one what the user did.
    // An engaged outer value holding nullopt is a cancelled dialog.
    std::optional<std::optional<std::filesystem::path>> answer;

    // The callback keeps its own shared_ptr, so the mutex and condition variable stay alive while
    // a picker thread waits on them, even after the test's pointer is gone.
    void install(const std::shared_ptr<DialogScript>& self) {
        platform::set_file_dialog_for_testing([self](const platform::OpenFileRequest& request) {
            std::unique_lock lock(self->mutex);
            self->requests.push_back(request);
            self->cv.notify_all();
            // The predicate is checked before sleeping, so an answer given before the dialog opens
            // is not lost. The cancel test depends on this.
            self->cv.wait(lock, [&] { return self->answer.has_value(); });
            return *self->answer;
        });
    }
    void answer_with(std::optional<std::filesystem::path> path) {
        std::lock_guard lock(mutex);
        // The argument is itself an optional, so it becomes the inner value: passing nullopt still
        // engages answer and releases the waiting picker.
        answer = std::move(path);
        cv.notify_all();
    }
    bool wait_for_request() {
        std::unique_lock lock(mutex);
        // Gives false after 5 seconds without a request. The predicate also covers a request that
        // came in before this call.
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return !requests.empty(); });
    }
};

// Each test gets a fresh App with one grid of each kind. Posted events sit in the channel until
// drain() or handle_event() takes them out, so a test chooses when handling happens.
class EventSwitch : public testing::Test {
protected:
    // The dialog hook is global to the process; without this reset the next test would inherit the
    // script of the one before.
    void TearDown() override { platform::set_file_dialog_for_testing({}); }
    App app{{with_login(), without_login()}};
};

TEST_F(EventSwitch, EveryGuiEventPrintsOneLineAndLogsTwiceBeforeItsHandling) {
    app.post(GuiEvent{GuiEvent::Startup{}});
    const auto lines = console_of([&] { app.drain(); });
    // The mode is Startup from the beginning, yet the change line is printed: it reports each
    // switch made, even one to the same mode.
    EXPECT_EQ(lines, (std::vector<std::string>{"User event: Any { .. }", "System state change: Startup -> Startup"}));
    EXPECT_EQ(app.records(Level::Warn, "velmont"), std::vector<std::string>{"GuiEvent: Startup"});
    EXPECT_EQ(app.records(Level::Warn, switch_target), std::vector<std::string>{"GuiEvent: Startup"});
    // The velmont record comes first.
    const auto entries = app.capture->entries();
    auto first = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.level == Level::Warn; });
    ASSERT_NE(first, entries.end());
    EXPECT_EQ(first->target, "velmont");

    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
    EXPECT_EQ(app.state().menu_group->get_name(), "Start");
}

TEST_F(EventSwitch, EmptyChannelPrintsNothing) {
    const auto lines = console_of([&] { app.drain(); });
    EXPECT_TRUE(lines.empty());
    // A new App already reports mode Startup, but its menu group is a placeholder until a Startup
    // event has been handled. That is why most tests post Startup first.
    EXPECT_EQ(app.state().menu_group->get_name(), "---");
}

TEST_F(EventSwitch, LoginToAGridWithALoginAddressOpensOneDialogWithAFreshId) {
    app.post(GuiEvent{GuiEvent::Startup{}});
    // Drained outside the capture, so the lines checked below belong to the LoginTo event alone.
    app.drain();
    app.post(GuiEvent{GuiEvent::LoginTo{with_login()}});
    const auto lines = console_of([&] { app.drain(); });
    EXPECT_EQ(lines, (std::vector<std::string>{"User event: Any { .. }", "System state change: Startup -> Login"}));
    EXPECT_EQ(app.info().get_mode(), SystemMode::Login);
    EXPECT_EQ(app.state().menu_group->get_name(), "Login");
    ASSERT_TRUE(app.info().selected_grid.has_value());
    EXPECT_EQ(*app.info().selected_grid, with_login());

    ASSERT_EQ(app.state().temporary_windows.size(), 1u);
    auto* dialog = dynamic_cast<LoginDialogWindow*>(app.state().temporary_windows[0].get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->get_id(), toolkit::id_from_counter(1));
    EXPECT_EQ(dialog->title, "Alpha -- One");
    EXPECT_EQ(dialog->grid, with_login());
    EXPECT_EQ(app.records(Level::Warn, switch_target).back(), "GuiEvent: LoginTo(" + with_login().debug() + ")");
}

TEST_F(EventSwitch, LoginToOutsideTheStartModeIsRefusedWithAnErrorRecord) {
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.post(GuiEvent{GuiEvent::LoginTo{with_login()}});
    // A second click that reached the channel before the first was handled.
    app.post(GuiEvent{GuiEvent::LoginTo{make_grid("Other Verse", "Three", "x", 109)}});
    app.drain();

    // Both logins are handled in one drain. The first moves the mode to Login, so the second is
    // judged against that mode, and its refusal leaves mode, selected grid, window list and menu
    // as the first one set them.
    EXPECT_EQ(app.records(Level::Error, switch_target),
              std::vector<std::string>{"Login request to Other Verse while in state Login"});
    EXPECT_EQ(app.info().get_mode(), SystemMode::Login);
    EXPECT_EQ(*app.info().selected_grid, with_login());
    EXPECT_EQ(app.state().temporary_windows.size(), 1u);
    EXPECT_EQ(app.state().menu_group->get_name(), "Login");
}

TEST_F(EventSwitch, LoginToAGridWithoutALoginAddressAsksForAReplayFile) {
    auto dialog = std::make_shared<DialogScript>();
    dialog->install(dialog);
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.drain();
    app.post(GuiEvent{GuiEvent::LoginTo{without_login()}});

    // Captured by hand because the expected output spans two drains and a line printed by the
    // picker thread in between.
    testing::internal::CaptureStdout();
    app.drain();
    // drain() has returned although the dialog is still unanswered, which shows that the dialog
    // runs on another thread.
    ASSERT_TRUE(dialog->wait_for_request());
    // The GUI thread goes on while the dialog is open.
    app.frame();
    app.drain();
    EXPECT_EQ(app.info().get_mode(), SystemMode::Login);
    EXPECT_TRUE(app.state().temporary_windows.empty());
    {
        // The lock must end with this block: answer_with() takes the same mutex and would deadlock
        // if it were still held.
        std::lock_guard lock(dialog->mutex);
        ASSERT_EQ(dialog->requests.size(), 1u);
        const platform::OpenFileRequest& request = dialog->requests[0];
        EXPECT_EQ(request.title, "Open a replay");
        ASSERT_EQ(request.filters.size(), 1u);
        EXPECT_EQ(request.filters[0].name, "json");
        EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"json"});
        EXPECT_EQ(request.parent, nullptr);
    }

    const std::filesystem::path chosen = "/tmp/replays/first \"run\".json";
    dialog->answer_with(chosen);
    // Waiting for the event first gives the log check below its order: it relies on the picker
    // writing its record before it posts.
    ASSERT_TRUE(wait_for_event(app));
    const std::string quoted = tessary::debugtext::quoted(chosen);
    EXPECT_EQ(quoted, "\"/tmp/replays/first \\\"run\\\".json\"");
    EXPECT_EQ(app.records(Level::Warn, "velmont::libdialog::uiinfo"),
              std::vector<std::string>{"File picked: " + quoted});
    // Posted, not handled: the picker thread never touches the GUI.
    EXPECT_EQ(app.info().get_mode(), SystemMode::Login);

    app.drain();
    const auto lines = lines_of(testing::internal::GetCapturedStdout());
    // The bare quoted path is the picker's own line, printed between the two drains. The last
    // three lines come from handling OpenReplay in the second drain.
    EXPECT_EQ(lines, (std::vector<std::string>{"User event: Any { .. }", "System state change: Startup -> Login",
                                               quoted, "User event: Any { .. }", "Open replay: " + quoted,
                                               "System state change: Login -> Connected"}));
    EXPECT_EQ(app.info().get_mode(), SystemMode::Connected);
    EXPECT_EQ(app.state().menu_group->get_name(), "Connected");
    EXPECT_EQ(app.records(Level::Warn, "velmont").back(), "GuiEvent: OpenReplay(Some(" + quoted + "))");
}

TEST_F(EventSwitch, CancelledReplayPickReturnsToTheStartModeOnlyAtTheNextDrain) {
    auto dialog = std::make_shared<DialogScript>();
    dialog->install(dialog);
    // Answered before any dialog is open, so the picker thread returns at once when it asks.
    dialog->answer_with(std::nullopt);
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.post(GuiEvent{GuiEvent::LoginTo{without_login()}});
    app.drain();
    ASSERT_TRUE(wait_for_event(app));

    std::vector<std::string> lines = console_of([&] { app.drain(); });
    // Nothing printed by the picker; the switch re-posts Startup.
    EXPECT_EQ(lines, std::vector<std::string>{"User event: Any { .. }"});
    EXPECT_TRUE(app.records(Level::Warn, "velmont::libdialog::uiinfo").empty());
    EXPECT_EQ(app.records(Level::Warn, switch_target).back(), "GuiEvent: OpenReplay(None)");
    // OpenReplay(None) does not change the mode itself. It posts Startup, and an event posted
    // during a drain stays in the channel for the next one, so the mode is still Login here.
    EXPECT_EQ(app.info().get_mode(), SystemMode::Login);
    EXPECT_FALSE(app.state().event_recv_channel.is_empty());

    lines = console_of([&] { app.drain(); });
    EXPECT_EQ(lines, (std::vector<std::string>{"User event: Any { .. }", "System state change: Login -> Startup"}));
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
    EXPECT_EQ(app.state().menu_group->get_name(), "Start");
    // Going back to Startup clears the grid that LoginTo had selected.
    EXPECT_FALSE(app.info().selected_grid.has_value());
}

TEST_F(EventSwitch, ReplayChosenAfterGoingBackStillConnectsWithNoSelectedGrid) {
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.post(GuiEvent{GuiEvent::LoginTo{with_login()}});
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.post(GuiEvent{GuiEvent::OpenReplay{std::filesystem::path("/tmp/late.json")}});
    const auto lines = console_of([&] { app.drain(); });
    EXPECT_EQ(app.info().get_mode(), SystemMode::Connected);
    // The second Startup dropped the selected grid and OpenReplay sets none, so code for the
    // Connected mode must cope with an empty selected_grid.
    EXPECT_FALSE(app.info().selected_grid.has_value());
    EXPECT_EQ(app.state().menu_group->get_name(), "Connected");
    // The dialog of the earlier visit stays open across the mode changes.
    EXPECT_EQ(app.state().temporary_windows.size(), 1u);
    // Handled in the order sent.
    std::vector<std::string> changes;
    for (const auto& l : lines)
        if (l.starts_with("System state change: ")) changes.push_back(l);
    // The filter above drops the event lines and the replay line, leaving one change line for each
    // of the four events.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "System state change: Startup -> Startup", "System state change: Startup -> Login",
                           "System state change: Login -> Startup", "System state change: Startup -> Connected"}));
}

TEST_F(EventSwitch, SaveReplayAndLoginStartOpenTheUnimplementedWindowInAnyMode) {
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.post(GuiEvent{GuiEvent::SaveReplay{"/tmp/out.json"}});
    app.drain();
    EXPECT_EQ(text_windows(app), 1u);
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);

    LoginParams request(with_login(), LoginDestination::home(), "bob");
    // The loop at the end searches for the first sixteen digits without the leading characters, so
    // a record showing the value with its prefix cut off would be caught too.
    request.password_md5_opt = "$1$0123456789abcdef0123456789abcdef";
    app.post(GuiEvent{GuiEvent::LoginStart{std::move(request)}});
    app.drain();
    ASSERT_EQ(text_windows(app), 2u);
    // Index 0 is the window that SaveReplay opened, index 1 the one from LoginStart.
    const auto* window = text_window(app, 1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->message, std::vector<std::string>{window->title});
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
    // The digest reaches no record.
    for (const auto& e : app.capture->entries())
        EXPECT_EQ(e.message.find("0123456789abcdef"), std::string::npos) << e.message;
}

TEST_F(EventSwitch, LibraryEventsAndForeignEvents) {
    // These events are boxed by hand because they are not GuiEvents: two are the library's own
    // GuiCommonEvent, the third a plain int that the handler does not know.
    ASSERT_TRUE(app.app.event_send_channel.send(
        tessary::BoxedEvent::make(tessary::GuiCommonEvent{tessary::GuiCommonEvent::LogMessage{"[ERROR] (x): boom"}})));
    ASSERT_TRUE(app.app.event_send_channel.send(tessary::BoxedEvent::make(
        tessary::GuiCommonEvent{tessary::GuiCommonEvent::ErrorMessage{"Oops", {"line one", "line two"}}})));
    ASSERT_TRUE(app.app.event_send_channel.send(tessary::BoxedEvent::make(42)));
    const auto lines = console_of([&] { app.drain(); });
    // The console line is the same for all three, since it shows nothing of the boxed type or its
    // content.
    EXPECT_EQ(lines, std::vector<std::string>(3, "User event: Any { .. }"));

    ASSERT_FALSE(app.state().message_window.lines.empty());
    EXPECT_EQ(app.state().message_window.lines.back(), "[ERROR] (x): boom");
    ASSERT_EQ(text_windows(app), 1u);
    EXPECT_EQ(text_window(app, 0)->title, "Oops");
    EXPECT_EQ(text_window(app, 0)->message, (std::vector<std::string>{"line one", "line two"}));
    EXPECT_EQ(app.records(Level::Error, "velmont"),
              std::vector<std::string>{"Invalid non GuiEvent/GuiCommonEvent in handle_user_event: Any { .. }"});
    // The GuiEvent record is written for GuiEvents alone. The unknown int leaves one error record
    // and does not stop the drain.
    EXPECT_TRUE(app.records(Level::Warn, "velmont").empty());
}

TEST_F(EventSwitch, ShutdownSetsTheQuitFlagForGood) {
    ASSERT_TRUE(app.app.event_send_channel.send(
        tessary::BoxedEvent::make(tessary::GuiCommonEvent{tessary::GuiCommonEvent::Shutdown{}})));
    const auto lines = console_of([&] { app.drain(); });
    EXPECT_EQ(lines, (std::vector<std::string>{"User event: Any { .. }", "System state change: Startup -> Shutdown"}));
    EXPECT_EQ(app.info().get_mode(), SystemMode::Shutdown);
    EXPECT_TRUE(app.app.data->quit);

    // A later mode change is still carried out after the shutdown, but it does not take quit back.
    app.post(GuiEvent{GuiEvent::Startup{}});
    app.drain();
    EXPECT_EQ(app.info().get_mode(), SystemMode::Startup);
    EXPECT_TRUE(app.app.data->quit);
}

SDL_Event window_event(Uint8 kind, int data1 = 0, int data2 = 0) {
    // Zeroed first, so the fields not set here have fixed values instead of stack contents.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

TEST_F(EventSwitch, WindowEventsWakeTheGuiUnlessTheGuiConsumedThem) {
    using namespace std::chrono;
    // The clock closure shares this time point, so moving *now moves the GUI's clock.
    // wake_up_gui() then stamps a known first interaction time.
    auto now = std::make_shared<steady_clock::time_point>(steady_clock::time_point(hours(1)));
    app.state().clock = [now] { return *now; };
    app.state().wake_up_gui();
    const auto start = app.state().last_interaction_time;

    struct Case {
        Uint8 kind;
        bool consumed;
        bool wakes;
    };
    // The two consumed rows repeat kinds that wake the GUI in earlier rows, so the input adapter's
    // answer is the one thing that differs.
    const Case cases[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, false, true},  {SDL_WINDOWEVENT_FOCUS_LOST, false, false},
        {SDL_WINDOWEVENT_ENTER, false, true},         {SDL_WINDOWEVENT_LEAVE, false, true},
        {SDL_WINDOWEVENT_ENTER, true, false},         {SDL_WINDOWEVENT_FOCUS_GAINED, true, false},
        {SDL_WINDOWEVENT_SIZE_CHANGED, false, false}, {SDL_WINDOWEVENT_MOVED, false, false},
    };
    int step = 0;
    for (const Case& c : cases) {
        *now += seconds(10);
        // Read before the event, as a wake overwrites it. Each step adds 10 s: the first case
        // stamps 1 h 10 s, focus lost leaves that standing, enter stamps 1 h 30 s and leave 1 h 40
        // s, which then stays to the end.
        const auto before = app.state().last_interaction_time;
        app.input->consume = c.consumed;
        const SDL_Event e = window_event(c.kind, 640, 480);
        velmont::main::handle_event(app.app, &app.window, &e);
        EXPECT_EQ(app.state().last_interaction_time, c.wakes ? *now : before) << "case " << step;
        ++step;
    }
    EXPECT_GT(app.state().last_interaction_time, start);
    // Every window event went to the input adapter first.
    EXPECT_EQ(app.input->events.size(), std::size(cases));
}

TEST_F(EventSwitch, EventsArePassedOnBeforeTheWindowEvent) {
    app.post(GuiEvent{GuiEvent::Startup{}});
    const SDL_Event e = window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    velmont::main::handle_event(app.app, &app.window, &e);
    // There is no drain() in this test: the new menu shows that handle_event() empties the channel
    // itself, even for a window event that does not wake the GUI.
    EXPECT_EQ(app.state().menu_group->get_name(), "Start");
    EXPECT_EQ(app.input->events.size(), 1u);
}

}  // namespace
