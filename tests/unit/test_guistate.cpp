/*
 * Drives the GUI's shared state through headless frames and checks what it stores, logs and wakes
 * on. A test builds a Gui, gives its state a menu group or windows that record their calls, sets
 * pointer and button input, and runs frames. Results are then read from the state, the recorders
 * and a log capture installed by the fixture. Most wake tests run on a clock moved by hand, so a
 * wake shows as last_interaction_time being equal to the clock. For that to prove anything, the
 * clock must move before the frame under test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "headless.hpp"
#include "support/log_capture.hpp"
#include "tessary/guistate.hpp"
#include "tessary/menunone.hpp"
#include "toolkit/widget_events.hpp"

using namespace std::chrono_literals;
using headless::Gui;
using headless::TestMenu;
using tessary::BoxedEvent;
using tessary::CommonState;
using tessary::GuiCommonEvent;
using tessary::logging::Level;
using tessary::logging::testing::Capture;

namespace {

// A temporary window that counts its draws and can act while drawn.
class RecordingWindow final : public tessary::GuiWindow {
public:
    // With no callback the window only counts its draws; the empty std::function is tested before
    // it is called.
    explicit RecordingWindow(toolkit::Id id, std::function<void(RecordingWindow&, CommonState&)> on_draw = {})
        : id_(id), on_draw_(std::move(on_draw)) {}
    // The count rises before the callback runs, so a callback sees draws == 1 during its first
    // draw. The test that adds a window from inside a draw depends on this order.
    void draw(const toolkit::Context&, CommonState& state) override {
        ++draws;
        if (on_draw_) on_draw_(*this, state);
    }
    [[nodiscard]] bool retain() const override { return keep; }
    // Only int payloads land in `seen`, while an event of any type is written to the log, so
    // delivery order can be checked apart from content.
    void pass_event(CommonState&, const BoxedEvent& event) override {
        if (const int* v = event.get_if<int>()) seen.push_back(*v);
        if (log) log->push_back("window");
    }
    [[nodiscard]] toolkit::Id get_id() const override { return id_; }
    // std::any_cast matches the exact pointer type: this form holds a const RecordingWindow*, the
    // mutable one below a plain RecordingWindow*.
    [[nodiscard]] std::any as_any() const override { return static_cast<const RecordingWindow*>(this); }
    [[nodiscard]] std::any as_any_mut() override { return this; }

    int draws = 0;
    bool keep = true;
    std::vector<int> seen;
    // Borrowed, not owned: the vector must live as long as events are passed to this window. Null
    // means the order is not recorded.
    std::vector<std::string>* log = nullptr;

private:
    toolkit::Id id_;
    std::function<void(RecordingWindow&, CommonState&)> on_draw_;
};

// A clock the test moves by hand.
struct ManualClock {
    // Shared, so that clock functions already handed out follow later changes. Starting at 1000 s
    // leaves room to step back: the -5000 ms case reads 995 s.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point(1000s));
    // The returned function holds its own reference to the time point, so it stays valid even if
    // this ManualClock is destroyed first.
    tessary::guistate::Clock fn() const {
        auto p = now;
        return [p] { return *p; };
    }
    // Const because only the pointed-to time changes. A negative duration moves the clock back.
    void advance(std::chrono::steady_clock::duration d) const { *now += d; }
};

tessary::GuiParams params_with_secs(std::uint64_t secs) {
    tessary::GuiParams p;
    p.menu_display_secs = secs;
    return p;
}

class GuiStateTest : public ::testing::Test {
protected:
    // A fresh capture for each test keeps entries logged by an earlier test out of the exact
    // message comparisons below. It is in place before the test body builds its Gui.
    void SetUp() override {
        capture = std::make_shared<Capture>();
        tessary::logging::testing::replace({capture});
    }
    void TearDown() override { tessary::logging::testing::replace({}); }
    std::shared_ptr<Capture> capture;
};

}  // namespace

TEST_F(GuiStateTest, CreationState) {
    Gui gui;
    CommonState& s = *gui.state;
    EXPECT_EQ(s.menu_group->get_name(), "---");
    EXPECT_TRUE(s.temporary_windows.empty());
    // The counter starts at zero and is raised before use: the first id handed out is the one for
    // 1, as UniqueIdsCountFromOne checks.
    EXPECT_EQ(s.unique_id, 0u);
    EXPECT_EQ(s.message_window.id, toolkit::id_from_text("tessary message window"));
    EXPECT_TRUE(s.message_window.lines.empty());
    EXPECT_EQ(s.dark_mode_visuals.Colors[ImGuiCol_Text].x, 1.0f);
    EXPECT_EQ(s.dark_mode_visuals.Colors[ImGuiCol_Text].w, 1.0f);
    // ImGui fills a second style here, so the expected light colour comes from the library in use
    // and not from a copied number.
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    EXPECT_EQ(s.light_mode_visuals.Colors[ImGuiCol_WindowBg].x, light.Colors[ImGuiCol_WindowBg].x);
}

TEST(ExecutableVersion, TextForms) {
    // The parts are joined as text, not as numbers: "0", "07" and "1" give "0.07.1" with the
    // leading zero kept, and the build string is appended unchanged.
    tessary::guistate::ExecutableVersion v{"velmont", "0", "07", "1", "v0.7.1-3-gabcdef"};
    EXPECT_EQ(v.get_version_number(), "0.07.1");
    EXPECT_EQ(v.to_string(), "velmont 0.07.1, build v0.7.1-3-gabcdef");
}

TEST_F(GuiStateTest, MenuNoneDrawsNothingAndKeepsTheGuiAwake) {
    auto none = tessary::menunone::MenuNone::new_link();
    EXPECT_EQ(none->get_name(), "---");
    ManualClock clock;
    Gui gui(params_with_secs(3), clock.fn());
    auto window = std::make_shared<RecordingWindow>(toolkit::id_from_text("w"));
    ASSERT_TRUE(gui.state->add_window(window));
    // Ten seconds is past the 3 s display time, so without a wake during the next frame the GUI
    // would count as asleep.
    clock.advance(10s);
    gui.frame();
    EXPECT_EQ(window->draws, 0);  // nothing draws the temporary windows
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);
    EXPECT_TRUE(gui.state->if_gui_awake());
}

TEST_F(GuiStateTest, AddWindowRefusesADuplicateId) {
    Gui gui;
    const toolkit::Id id = toolkit::id_from_text("stats");
    auto first = std::make_shared<RecordingWindow>(id);
    auto second = std::make_shared<RecordingWindow>(id);
    // Taken before the move below. Once `second` is moved into add_window the test holds no strong
    // reference, so expiry proves that the state kept none either.
    std::weak_ptr<RecordingWindow> second_weak = second;
    ASSERT_TRUE(gui.state->add_window(first));
    auto refused = gui.state->add_window(std::move(second));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Duplicate id for window");
    ASSERT_EQ(gui.state->temporary_windows.size(), 1u);
    EXPECT_EQ(gui.state->temporary_windows[0].get(), first.get());
    EXPECT_TRUE(second_weak.expired());  // the refused window is released
    EXPECT_TRUE(gui.state->add_window(std::make_shared<RecordingWindow>(toolkit::id_from_text("about window"))));
}

TEST_F(GuiStateTest, WindowsAddedWhileDrawingShowFromTheNextPass) {
    Gui gui;
    gui.state->set_menu_group(headless::windows_menu());
    std::shared_ptr<RecordingWindow> added;
    auto adder = std::make_shared<RecordingWindow>(toolkit::id_from_text("adder"),
                                                   [&added](RecordingWindow& self, CommonState& s) {
                                                       // Acts in the first draw only. Otherwise the second
                                                       // frame would add another window, and `added` would
                                                       // point to that one instead of the one whose draws
                                                       // are checked.
                                                       if (self.draws != 1) return;
                                                       added = std::make_shared<RecordingWindow>(s.get_unique_id());
                                                       ASSERT_TRUE(s.add_window(added));
                                                   });
    ASSERT_TRUE(gui.state->add_window(adder));
    // The new window joins the list during this frame but is not drawn in it: the size becomes 2
    // while its draw count stays 0.
    gui.frame();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->draws, 0);
    EXPECT_EQ(gui.state->temporary_windows.size(), 2u);
    gui.frame();
    EXPECT_EQ(added->draws, 1);
    EXPECT_EQ(adder->draws, 2);
}

TEST_F(GuiStateTest, WindowLeavesAfterThePassInWhichRetainTurnsFalse) {
    Gui gui;
    gui.state->set_menu_group(headless::windows_menu());
    auto a = std::make_shared<RecordingWindow>(toolkit::id_from_text("a"));
    // The window turns its own `keep` off while drawing, so it is still drawn once and retain() is
    // false by the time the pass ends.
    auto closing = std::make_shared<RecordingWindow>(toolkit::id_from_text("closing"),
                                                     [](RecordingWindow& self, CommonState&) { self.keep = false; });
    auto c = std::make_shared<RecordingWindow>(toolkit::id_from_text("c"));
    for (auto& w : {a, closing, c}) ASSERT_TRUE(gui.state->add_window(w));
    gui.frame();
    EXPECT_EQ(closing->draws, 1);
    ASSERT_EQ(gui.state->temporary_windows.size(), 2u);
    EXPECT_EQ(gui.state->temporary_windows[0].get(), a.get());  // order kept
    EXPECT_EQ(gui.state->temporary_windows[1].get(), c.get());
    gui.frame();
    EXPECT_EQ(closing->draws, 1);
    // `c` stood right behind the removed window. Two draws in two frames show that the removal did
    // not make the pass skip it.
    EXPECT_EQ(c->draws, 2);
}

TEST_F(GuiStateTest, SetMenuGroupWhileTheGroupDraws) {
    Gui gui;
    auto next = std::make_shared<TestMenu>(nullptr, false, "next");
    std::weak_ptr<TestMenu> first_weak;
    bool alive_after_switch = false;
    auto first = std::make_shared<TestMenu>(
        [&](CommonState& s) {
            // Replaces the group whose draw function is running. If the state let go of the old
            // group at once, this lambda and its captures would be destroyed while still
            // executing.
            s.set_menu_group(next);
            // The group is still alive for the rest of its own draw.
            alive_after_switch = !first_weak.expired();
        },
        false, "first");
    // Set after construction, which works because the lambda captures by reference and reads it
    // only when drawn. The strong pointer is then moved into the state, so no reference in the
    // test keeps the group alive.
    first_weak = first;
    gui.state->set_menu_group(std::move(first));
    gui.frame();
    EXPECT_TRUE(alive_after_switch);
    EXPECT_TRUE(first_weak.expired());  // released once its draw returned
    EXPECT_EQ(next->draws, 0);
    gui.frame();
    EXPECT_EQ(next->draws, 1);
    std::vector<std::string> infos;
    for (const auto& e : capture->entries()) {
        if (e.level == Level::Info && e.target == "tessary::guistate") infos.push_back(e.message);
    }
    // Exactly one line per group that was set, in order; the "---" group present from creation
    // adds none at this level and target.
    EXPECT_EQ(infos, (std::vector<std::string>{"Displaying menu group first", "Displaying menu group next"}));
}

TEST_F(GuiStateTest, UniqueIdsCountFromOne) {
    Gui gui;
    EXPECT_EQ(gui.state->get_unique_id(), toolkit::id_from_counter(1));
    // An error window takes its id from the same counter: it uses 2, so the next direct request
    // gets 3.
    gui.state->add_error_window("Title", {"line"});
    ASSERT_EQ(gui.state->temporary_windows.size(), 1u);
    EXPECT_EQ(gui.state->temporary_windows[0]->get_id(), toolkit::id_from_counter(2));
    EXPECT_EQ(gui.state->get_unique_id(), toolkit::id_from_counter(3));
    EXPECT_NE(toolkit::id_from_counter(1), toolkit::id_from_counter(2));
}

TEST_F(GuiStateTest, ErrorAndUnimplementedWindows) {
    Gui gui;
    gui.state->add_error_window("Failure", {"one", "two"});
    gui.state->unimplemented_msg();
    ASSERT_EQ(gui.state->temporary_windows.size(), 2u);
    // The cast must name const TextWindow*, the exact type stored; any other type would make
    // std::any_cast throw. The size check above guards the index.
    auto* error = std::any_cast<const tessary::guistate::TextWindow*>(gui.state->temporary_windows[0]->as_any());
    EXPECT_EQ(error->title, "Failure");
    EXPECT_EQ(error->message, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(error->dismiss_button, gui.state->msg_ok);
    auto* unimpl = std::any_cast<const tessary::guistate::TextWindow*>(gui.state->temporary_windows[1]->as_any());
    ASSERT_EQ(unimpl->message.size(), 1u);
    // The unimplemented message uses one text twice, as the title and as its only line.
    EXPECT_EQ(unimpl->title, unimpl->message[0]);
    EXPECT_EQ(unimpl->dismiss_button, gui.state->msg_ok);
    EXPECT_NE(unimpl->id, error->id);
}

struct AwakeCase {
    std::uint64_t secs;
    std::chrono::milliseconds since_wake;  // negative: the clock reads earlier
    bool awake;
};

TEST_F(GuiStateTest, IfGuiAwakeCountsWholeSeconds) {
    // Awake lasts strictly less than the setting: with 3 s, 2999 ms is awake and 3000 ms is not. A
    // setting of 0 is never awake, not even at 0 ms. A clock reading earlier than the wake gives
    // the same answers as no time passed: awake for 3, asleep for 0.
    const std::vector<AwakeCase> cases = {
        {3, 0ms, true},  {3, 2999ms, true},   {3, 3000ms, false}, {3, 3500ms, false}, {3, 60000ms, false},
        {0, 0ms, false}, {0, -5000ms, false}, {3, -5000ms, true}, {1, 999ms, true},   {1, 1000ms, false},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        Gui gui(params_with_secs(c.secs), clock.fn());
        // Waking first makes this the zero point from which since_wake is measured.
        gui.state->wake_up_gui();
        clock.advance(c.since_wake);
        EXPECT_EQ(gui.state->if_gui_awake(), c.awake) << c.secs << " s, " << c.since_wake.count() << " ms";
    }
}

TEST_F(GuiStateTest, WakeUpSetsNow) {
    ManualClock clock;
    Gui gui(params_with_secs(3), clock.fn());
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);  // set at creation
    clock.advance(10s);
    EXPECT_FALSE(gui.state->if_gui_awake());
    gui.state->wake_up_gui();
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);
    EXPECT_TRUE(gui.state->if_gui_awake());
}

// ---------------------------------------------------------------------------
// One frame: edge test, busy answer, widget events

struct EdgeCase {
    double scale;
    std::optional<ImVec2> pointer;
    bool wakes;
};

TEST_F(GuiStateTest, EdgeTestAtTopAndBottom) {
    // ImGui floors the pointer position (the window system reports whole
    // units anyway), so the bottom edge is probed with whole values.
    const std::vector<EdgeCase> cases = {
        {1.0, ImVec2(300, 4.9f), true},
        {1.0, ImVec2(300, 5.0f), false},
        {1.0, ImVec2(300, 0.0f), true},
        {1.0, ImVec2(300, 360.0f), false},
        {1.0, ImVec2(300, 715.0f), false},
        {1.0, ImVec2(300, 716.0f), true},
        {1.0, ImVec2(300, 719.0f), true},
        {1.0, std::nullopt, false},
        // At scale 2 the height in pixels is twice the points: the bottom never counts.
        {2.0, ImVec2(300, 4.9f), true},
        {2.0, ImVec2(300, 719.0f), false},
        {2.0, ImVec2(300, 1436.0f), true},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        // Physical size 1280x720 at scale 1, 2560x1440 at scale 2: 720 points high either way.
        headless::FakeWindow window(static_cast<std::uint32_t>(1280 * c.scale),
                                    static_cast<std::uint32_t>(720 * c.scale), c.scale);
        Gui gui(params_with_secs(3), clock.fn(), window);
        gui.state->set_menu_group(std::make_shared<TestMenu>());  // never busy
        gui.input->mouse_pos = c.pointer;
        gui.frame();  // the first frame may count the pointer's arrival
        // Creation, the first frame and this reading share one clock value, so
        // last_interaction_time equals `before` whether or not the first frame woke the GUI. Only
        // a wake in the second frame, 10 s later, can make them differ.
        const auto before = *clock.now;
        clock.advance(10s);
        gui.frame();
        const bool woke = gui.state->last_interaction_time != before;
        EXPECT_EQ(woke, c.wakes) << "scale " << c.scale << " y "
                                 << (c.pointer ? std::to_string(c.pointer->y) : std::string("none"));
    }
}

TEST_F(GuiStateTest, BusyGroupWakes) {
    ManualClock clock;
    Gui gui(params_with_secs(3), clock.fn());
    // The group draws nothing, so no widget event can cause the wake; the second argument makes it
    // answer busy.
    gui.state->set_menu_group(std::make_shared<TestMenu>(nullptr, true));
    gui.leave();
    clock.advance(10s);
    gui.frame();
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);
}

TEST_F(GuiStateTest, FrameOutputUsesTheWindowScaleFactor) {
    Gui gui({}, {}, headless::FakeWindow(2560, 1440, 2.0));
    gui.state->set_menu_group(std::make_shared<TestMenu>([](CommonState&) {
        ImGui::Begin("Some window");
        ImGui::TextUnformatted("text");
        ImGui::End();
    }));
    gui.frame();  // a new window is hidden while it measures itself
    auto out = gui.frame();
    ASSERT_NE(out.paint_jobs, nullptr);
    EXPECT_EQ(out.pixels_per_point, 2.0f);
    // The scale has to reach ImGui's draw data as well as the frame output, since a renderer uses
    // it to turn points into pixels: at 2.0, 100 points cover 200 pixels.
    EXPECT_EQ(out.paint_jobs->FramebufferScale.x, 2.0f);
    EXPECT_GT(out.paint_jobs->TotalVtxCount, 0);
}

namespace {
// A window with a button, a checkbox and a text field at known places.
struct Widgets {
    // Rewritten by each draw, so they are meaningful only after a frame has run, and should be
    // read again if the layout may have changed.
    ImRect button, checkbox, field;
    int presses = 0;
    bool checked = false;
    char text[64] = "some text";
    // Each rectangle is read straight after its widget because ImGui's item queries refer to the
    // last item submitted; another widget in between would record the wrong place. The position is
    // set in every frame, so the window cannot drift from the recorded places.
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(200, 200));
        ImGui::Begin("Widgets", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        if (ImGui::Button("Press me")) ++presses;
        button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::Checkbox("Check", &checked);
        checkbox = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::InputText("Field", text, sizeof text);
        field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::End();
    }
};

std::vector<toolkit::WidgetEventKind> kinds(const Gui& gui) {
    // The event query takes no Gui argument, so this Gui's context has to be the current one while
    // the list is read.
    toolkit::ScopedContext scope(gui.state->context);
    std::vector<toolkit::WidgetEventKind> out;
    for (const auto& e : toolkit::frame_widget_events()) out.push_back(e.kind);
    return out;
}
}  // namespace

TEST_F(GuiStateTest, ClickedButtonWakesTheGui) {
    ManualClock clock;
    Gui gui(params_with_secs(3), clock.fn());
    Widgets w;
    gui.state->set_menu_group(std::make_shared<TestMenu>([&w](CommonState&) { w.draw(); }));
    gui.frames(3);  // let the window settle
    const ImVec2 at = w.button.GetCenter();
    gui.move_to(at);
    clock.advance(10s);
    gui.frame();
    // A wake in the hover frame would have set last_interaction_time to this very value, so being
    // unequal means that hovering did not wake.
    const auto hovered_only = *clock.now;
    EXPECT_NE(gui.state->last_interaction_time, hovered_only);  // hovering is no widget event
    EXPECT_TRUE(kinds(gui).empty());

    // Press and release need a frame each: ImGui samples the button state once per frame, and a
    // normal button reports its click on release.
    gui.input->mouse_down[0] = true;
    clock.advance(10s);
    gui.frame();
    gui.input->mouse_down[0] = false;
    clock.advance(10s);
    // Clears what the earlier frames logged, so the count of one debug line below refers to the
    // release frame alone.
    capture->clear();
    gui.frame();
    EXPECT_EQ(w.presses, 1);
    EXPECT_EQ(kinds(gui), (std::vector<toolkit::WidgetEventKind>{toolkit::WidgetEventKind::Clicked}));
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);
    std::vector<std::string> debug;
    for (const auto& e : capture->entries()) {
        if (e.level == Level::Debug && e.target == "tessary::guistate") debug.push_back(e.message);
    }
    ASSERT_EQ(debug.size(), 1u);
    // Only the two ends of the message are compared, as the widget id and the shape count in
    // between may vary. rfind from position 0 is a starts-with test, and 8 is the length of "
    // shapes.".
    EXPECT_EQ(debug[0].rfind("Platform events: [Clicked(0x", 0), 0u) << debug[0];
    EXPECT_EQ(debug[0].substr(debug[0].size() - 8), " shapes.") << debug[0];

    // A quiet frame afterwards has no events and does not wake the GUI.
    gui.move_to(ImVec2(600, 600));
    clock.advance(10s);
    gui.frame();
    EXPECT_TRUE(kinds(gui).empty());
    EXPECT_NE(gui.state->last_interaction_time, *clock.now);
}

TEST_F(GuiStateTest, FocusAndValueChangesAreWidgetEvents) {
    ManualClock clock;
    Gui gui(params_with_secs(3), clock.fn());
    Widgets w;
    gui.state->set_menu_group(std::make_shared<TestMenu>([&w](CommonState&) { w.draw(); }));
    gui.frames(3);

    // Toggling the checkbox changes a value.
    gui.move_to(w.checkbox.GetCenter());
    gui.frame();
    gui.input->mouse_down[0] = true;
    gui.frame();
    gui.input->mouse_down[0] = false;
    // The clock moves before the release frame, not the press frame, because the checkbox toggles
    // on release and that is the frame that must wake the GUI.
    clock.advance(10s);
    gui.frame();
    EXPECT_TRUE(w.checked);
    auto k = kinds(gui);
    // Searched for rather than compared with a whole list, so other events in the same frame, such
    // as the click itself, do not matter.
    EXPECT_NE(std::find(k.begin(), k.end(), toolkit::WidgetEventKind::ValueChanged), k.end());
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);

    // Pressing on the text field gives it the focus in that very frame.
    gui.move_to(w.field.GetCenter());
    gui.frame();
    gui.input->mouse_down[0] = true;
    // Here the clock moves before the press frame: the text field takes focus on the press,
    // without waiting for the release.
    clock.advance(10s);
    gui.frame();
    k = kinds(gui);
    EXPECT_NE(std::find(k.begin(), k.end(), toolkit::WidgetEventKind::FocusGained), k.end());
    EXPECT_EQ(gui.state->last_interaction_time, *clock.now);
    gui.input->mouse_down[0] = false;
    gui.frame();
}

// ---------------------------------------------------------------------------
// Events

namespace {
// The shared token makes the event's lifetime visible: once the event holds the only strong
// reference, a weak pointer expires when the event is destroyed.
struct TokenEvent {
    std::shared_ptr<int> token;
};
}  // namespace

TEST_F(GuiStateTest, PassEventGoesToTheGroupThenEveryWindowAndIsDestroyed) {
    Gui gui;
    std::vector<std::string> order;
    auto group = std::make_shared<TestMenu>();
    int token_value = 0;
    group->on_event = [&](const BoxedEvent& e) {
        order.push_back("group");
        // get_if gives null for another payload type, so the int event sent later leaves
        // token_value at 7.
        if (auto* t = e.get_if<TokenEvent>()) token_value = *t->token;
    };
    gui.state->set_menu_group(group);

    // Without windows only the group sees it.
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> weak = token;
    // The token is moved into the event, leaving the test with only `weak`. Its expiry after the
    // call shows that the event is gone by the time pass_event returns.
    gui.state->pass_event(BoxedEvent::make(TokenEvent{std::move(token)}));
    EXPECT_EQ(order, (std::vector<std::string>{"group"}));
    EXPECT_EQ(token_value, 7);
    EXPECT_TRUE(weak.expired());

    order.clear();
    auto w1 = std::make_shared<RecordingWindow>(toolkit::id_from_text("1"));
    auto w2 = std::make_shared<RecordingWindow>(toolkit::id_from_text("2"));
    // Group and windows write to one vector, so their calls can be compared in sequence. Both
    // windows log the same word, so the list shows the group coming first but not which window
    // came next.
    w1->log = w2->log = &order;
    ASSERT_TRUE(gui.state->add_window(w1));
    ASSERT_TRUE(gui.state->add_window(w2));
    gui.state->pass_event(BoxedEvent::make(42));
    EXPECT_EQ(order, (std::vector<std::string>{"group", "window", "window"}));
    EXPECT_EQ(w1->seen, std::vector<int>{42});
    EXPECT_EQ(w2->seen, std::vector<int>{42});
}

TEST_F(GuiStateTest, SendingEvents) {
    Gui gui;
    // Nothing is received during these sends, so they also show that the channel takes 10000
    // waiting events without refusing one.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(gui.state->send_gui_event(GuiCommonEvent{GuiCommonEvent::LogMessage{"line"}}));
    }
    ASSERT_TRUE(gui.state->send_boxed_gui_event(BoxedEvent::make(5)));
    // The static form needs only a sender, not a CommonState, yet feeds the same queue.
    ASSERT_TRUE(CommonState::send_gui_event_on_channel(gui.sender,
                                                       BoxedEvent::make(GuiCommonEvent{GuiCommonEvent::Shutdown{}})));
    auto events = gui.state->event_recv_channel.drain();
    // Order of sending is kept: log lines at 0 to 9999, the int at 10000 and Shutdown at 10001,
    // which makes 10002.
    ASSERT_EQ(events.size(), 10002u);
    const auto* log = events[0].get_if<GuiCommonEvent>();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::get<GuiCommonEvent::LogMessage>(log->value).line, "line");
    EXPECT_EQ(*events[10000].get_if<int>(), 5);
    ASSERT_NE(events[10001].get_if<GuiCommonEvent>(), nullptr);
    EXPECT_TRUE(std::holds_alternative<GuiCommonEvent::Shutdown>(events[10001].get_if<GuiCommonEvent>()->value));

    gui.state->event_recv_channel = tessary::Receiver();  // the receiving end is gone
    // A send without a receiver comes back as an error value that the caller has to check.
    auto failed = gui.state->send_gui_event(GuiCommonEvent{GuiCommonEvent::Shutdown{}});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), "Error sending GUI event on channel: SendError { .. }");
    EXPECT_FALSE(gui.state->send_boxed_gui_event(BoxedEvent::make(1)).has_value());
}

TEST_F(GuiStateTest, AddMsgAppendsToTheMessageWindow) {
    Gui gui;
    for (int i = 0; i < 201; ++i) gui.state->add_msg("line " + std::to_string(i));
    // All 201 lines stay, the first included, so nothing is trimmed from the front at this count.
    ASSERT_EQ(gui.state->message_window.lines.size(), 201u);
    EXPECT_EQ(gui.state->message_window.lines.front(), "line 0");
    EXPECT_EQ(gui.state->message_window.lines.back(), "line 200");
}
