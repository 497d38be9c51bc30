// The input adapter's "consumed" answers and its per-frame display set-up, in
// a headless ImGui context (no SDL window behind it).
#include <gtest/gtest.h>

#include <imgui.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "headless.hpp"
#include "support/xserver.hpp"
#include "toolkit/context.hpp"
#include "toolkit/input.hpp"

namespace {

using headless::FakeWindow;

// The other fields stay zero, which is enough where a test asks only whether an event of this type
// is consumed.
SDL_Event of_type(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// SDL reports window changes under one event type and tells them apart by this second field.
SDL_Event window_event(Uint8 kind) {
    SDL_Event e = of_type(SDL_WINDOWEVENT);
    e.window.event = kind;
    return e;
}

// Gives each test a fresh context, an adapter with no SDL window behind it and a fake window.
// Tests feed events to the adapter and then run frames, since what the GUI wants to consume is
// worked out as frames go by.
class InputAdapterTest : public ::testing::Test {
protected:
    InputAdapterTest() {
        toolkit::ScopedContext scope(context);
        // Without this ImGui would read and write its settings file in the working directory, and
        // window positions could carry over from one run to the next.
        ImGui::GetIO().IniFilename = nullptr;
    }

    // Runs a whole frame with one panel covering 10 to 110 on both axes. The pointer is written
    // after take_input, so that it replaces whatever position the adapter has set.
    void frame_with_pointer_at(ImVec2 pos) {
        toolkit::ScopedContext scope(context);
        adapter.take_input(window);
        ImGui::GetIO().MousePos = pos;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(100, 100));
        ImGui::Begin("Panel");
        ImGui::Text("hello");
        ImGui::End();
        ImGui::Render();
    }

    // Must stay ahead of the adapter, which is built from it and has to be destroyed first.
    toolkit::Context context = toolkit::Context::create();
    toolkit::SdlInputAdapter adapter{context, nullptr, 1.0f};
    // 800 by 600 physical pixels at a scale of 2, so 400 by 300 points for the GUI.
    FakeWindow window{800, 600, 2.0};
};

// The cases sit on the edges of the range: U+FFFF is the last character of the basic plane,
// U+10000 the first beyond it and U+10FFFF the last of all. Position in the text makes no
// difference.
TEST(InputAdapterText, SupplementaryCharactersAreFoundWherever) {
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"", false},
        {"plain", false},
        {"\u00e9\u4e2d\uffff", false},
        {"\U0001F600", true},
        {"pw\U0001F511", true},
        {"\U00010000x", true},
        {"a\U0010FFFFb", true},
    };
    for (const auto& c : cases) EXPECT_EQ(toolkit::has_supplementary_characters(c.text), c.found) << c.text;
}

TEST_F(InputAdapterTest, TextWithACharacterBeyondTheBasicPlaneIsRefusedForOneFrame) {
    auto text_event = [](const char* text) {
        SDL_Event e = of_type(SDL_TEXTINPUT);
        // The event holds a small fixed array, so the copy is bounded and always ends in a zero.
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        return e;
    };
    frame_with_pointer_at(ImVec2(50, 50));
    EXPECT_FALSE(adapter.refused_text_input());
    adapter.on_event(text_event("\u00e9t\u00e9"));
    // The answer is read after a frame has run, because the refusal belongs to the frame that
    // takes the event in. Accented letters lie in the basic plane and pass.
    frame_with_pointer_at(ImVec2(50, 50));
    EXPECT_FALSE(adapter.refused_text_input());
    adapter.on_event(text_event("key\U0001F511"));
    frame_with_pointer_at(ImVec2(50, 50));
    EXPECT_TRUE(adapter.refused_text_input());
    frame_with_pointer_at(ImVec2(50, 50));
    EXPECT_FALSE(adapter.refused_text_input()) << "for the frame after the event only";
}

TEST_F(InputAdapterTest, TheAdapterOwnsTheClipboardHooks) {
    toolkit::ScopedContext scope(context);
    const ImGuiIO& io = ImGui::GetIO();
    // ImGui hands this pointer back to the hooks, which is how a plain function finds its adapter.
    // The adapter must therefore stay at the same address while the context uses it.
    EXPECT_EQ(io.ClipboardUserData, &adapter);
    EXPECT_NE(io.GetClipboardTextFn, nullptr);
    EXPECT_NE(io.SetClipboardTextFn, nullptr);
}

TEST_F(InputAdapterTest, TakeInputSetsTheDisplayInPointsFromPhysicalPixels) {
    toolkit::ScopedContext scope(context);
    adapter.take_input(window);
    const ImGuiIO& io = ImGui::GetIO();
    // 800 pixels / 2 = 400 points, and 600 / 2 = 300; the scale itself goes to ImGui as the
    // framebuffer scale.
    EXPECT_FLOAT_EQ(io.DisplaySize.x, 400.0f);
    EXPECT_FLOAT_EQ(io.DisplaySize.y, 300.0f);
    EXPECT_FLOAT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    EXPECT_TRUE(io.Fonts->IsBuilt()) << "NewFrame needs the atlas built";
}

TEST_F(InputAdapterTest, PointerEventsAreConsumedOnlyOverTheGui) {
    // Run twice because ImGui decides what the pointer hovers at the start of a frame, from the
    // windows it already knows. In the first frame the panel does not exist yet.
    frame_with_pointer_at(ImVec2(50, 50));
    frame_with_pointer_at(ImVec2(50, 50));
    for (Uint32 t : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL})
        EXPECT_TRUE(adapter.on_event(of_type(t))) << "type " << t;
    // Window events are never the GUI's, wherever the pointer is.
    for (Uint8 k : {SDL_WINDOWEVENT_ENTER, SDL_WINDOWEVENT_LEAVE, SDL_WINDOWEVENT_FOCUS_GAINED,
                    SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_RESIZED})
        EXPECT_FALSE(adapter.on_event(window_event(k))) << "window event " << int(k);
    // No text field is active: keys are not the GUI's.
    EXPECT_FALSE(adapter.on_event(of_type(SDL_KEYDOWN)));

    // Inside the 400 by 300 display but well outside the panel, so the pointer events now belong
    // to the program.
    frame_with_pointer_at(ImVec2(300, 250));
    frame_with_pointer_at(ImVec2(300, 250));
    EXPECT_FALSE(adapter.on_event(of_type(SDL_MOUSEMOTION)));
    EXPECT_FALSE(adapter.on_event(of_type(SDL_MOUSEBUTTONDOWN)));
}

TEST_F(InputAdapterTest, KeysAndTextAreConsumedWhileATextFieldIsActive) {
    static char buffer[32] = "";
    {
        toolkit::ScopedContext scope(context);
        // The focus request of the first pass takes effect in later frames, and the wish for
        // keyboard input is worked out at the start of a frame, so a few more passes are needed
        // before asking the adapter.
        for (int i = 0; i < 4; ++i) {
            adapter.take_input(window);
            ImGui::NewFrame();
            ImGui::Begin("Form");
            if (i == 0) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("name", buffer, sizeof buffer);
            ImGui::End();
            ImGui::Render();
        }
    }
    EXPECT_TRUE(adapter.on_event(of_type(SDL_KEYDOWN)));
    EXPECT_TRUE(adapter.on_event(of_type(SDL_TEXTINPUT)));
    // Even with a field active, a focus change must still reach the program.
    EXPECT_FALSE(adapter.on_event(window_event(SDL_WINDOWEVENT_FOCUS_GAINED)));
}

// Fills in the scancode, modifiers and state and leaves the keycode at zero, so these tests depend
// on the physical key and not on a keyboard layout.
SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_Event e = of_type(type);
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event text(const char* chars) {
    SDL_Event e = of_type(SDL_TEXTINPUT);
    std::snprintf(e.text.text, sizeof e.text.text, "%s", chars);
    return e;
}

// A form of two text fields, the first focused in the first frame; `frames`
// frames are run after the events have all arrived before the first of them.
struct TwoFields {
    char first[32] = "";
    char second[32] = "";
};

// Field contents live in the form and focus lives in the context, so a later call with focus_first
// false carries on where the last one stopped. Tests use this to look at the form in the middle of
// a burst.
void run_form(InputAdapterTest& test, toolkit::Context& context, toolkit::SdlInputAdapter& adapter, FakeWindow& window,
              TwoFields& form, int frames, const std::vector<SDL_Event>& burst, bool focus_first = true) {
    toolkit::ScopedContext scope(context);
    auto frame = [&](bool focus) {
        adapter.take_input(window);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("Form");
        if (focus) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("first", form.first, sizeof form.first);
        ImGui::InputText("second", form.second, sizeof form.second);
        ImGui::End();
        ImGui::Render();
    };
    // The first frame asks for the focus and the second lets the field become active; events sent
    // earlier could arrive with no field to receive them.
    if (focus_first) {
        frame(true);
        frame(false);
    }
    for (const SDL_Event& e : burst) adapter.on_event(e);
    for (int i = 0; i < frames; ++i) frame(false);
    (void)test;
}

// Every typed key of a burst that arrives within one frame.
std::vector<SDL_Event> typed(std::string_view chars) {
    std::vector<SDL_Event> out;
    for (char c : chars) {
        // Works for lower-case a to z, whose scancodes are consecutive: 'c' - 'a' is 2, which
        // gives the scancode of C.
        const auto code = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
        out.push_back(key(SDL_KEYDOWN, code));
        // The letter enters the field through this text event; the key events around it are what
        // SDL sends along with it.
        out.push_back(text(std::string(1, c).c_str()));
        out.push_back(key(SDL_KEYUP, code));
    }
    return out;
}

void append(std::vector<SDL_Event>& to, const std::vector<SDL_Event>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Press and release carry the same modifiers, as when Shift is held throughout the tap.
void tap(std::vector<SDL_Event>& to, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    to.push_back(key(SDL_KEYDOWN, code, mod));
    to.push_back(key(SDL_KEYUP, code, mod));
}

TEST_F(InputAdapterTest, EveryPressOfABurstWithinOneFrameTakesEffectInOrder) {
    std::vector<SDL_Event> burst = typed("abcde");
    for (int i = 0; i < 3; ++i) tap(burst, SDL_SCANCODE_BACKSPACE);
    tap(burst, SDL_SCANCODE_TAB);
    append(burst, typed("xy"));
    TwoFields form;
    // One frame per press at most, plus room to spare.
    run_form(*this, context, adapter, window, form, static_cast<int>(burst.size()) + 4, burst);
    EXPECT_STREQ(form.first, "ab") << "five letters, three of them deleted";
    EXPECT_STREQ(form.second, "xy") << "the Tab moved on before the text that followed it";
}

TEST_F(InputAdapterTest, ShiftTabInABurstKeepsItsShiftAfterShiftIsReleased) {
    std::vector<SDL_Event> burst;
    tap(burst, SDL_SCANCODE_TAB);
    append(burst, typed("q"));
    // Shift goes down and up around the Tab, all before the first frame. An adapter that read the
    // modifiers when it handed the Tab over, and not from the event, would find Shift released and
    // move forward instead of back.
    burst.push_back(key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
    tap(burst, SDL_SCANCODE_TAB, KMOD_LSHIFT);
    burst.push_back(key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, KMOD_NONE));
    append(burst, typed("p"));
    TwoFields form;
    run_form(*this, context, adapter, window, form, static_cast<int>(burst.size()) + 4, burst);
    EXPECT_STREQ(form.second, "q");
    EXPECT_STREQ(form.first, "p") << "Shift+Tab went back to the first field";
}

TEST_F(InputAdapterTest, KeysOfABurstWaitForLaterFramesRatherThanBeingDropped) {
    TwoFields form;
    // Enough frames to drain the typing, so that no leftover input mixes with the Backspaces that
    // follow.
    run_form(*this, context, adapter, window, form, 20, typed("hello"));
    ASSERT_STREQ(form.first, "hello");
    std::vector<SDL_Event> burst;
    for (int i = 0; i < 4; ++i) tap(burst, SDL_SCANCODE_BACKSPACE);
    // One frame: only the first press has been handed over yet.
    run_form(*this, context, adapter, window, form, 1, burst, false);
    EXPECT_STREQ(form.first, "hell");
    // No new events: the three presses still queued are handed over in these frames and turn
    // "hell" into "h".
    run_form(*this, context, adapter, window, form, 12, {}, false);
    EXPECT_STREQ(form.first, "h");
}

TEST_F(InputAdapterTest, PlainLettersOfABurstShareOneFrameSoTypingNeverLags) {
    TwoFields form;
    // Zero frames and no events, so this call does nothing but focus the first field.
    run_form(*this, context, adapter, window, form, 0, {});
    // A single frame has to be enough for all five letters. Repeated presses of one key must be
    // spread over frames, but different letters need not wait for each other.
    run_form(*this, context, adapter, window, form, 1, typed("hello"), false);
    EXPECT_STREQ(form.first, "hello");
}

TEST_F(InputAdapterTest, RepeatedPressesOfAHeldKeyEachTakeEffect) {
    // What SDL reports for quick presses it takes for auto-repeat (and for a
    // held key): one press, repeated presses, one release.
    TwoFields form;
    run_form(*this, context, adapter, window, form, 20, typed("hello"));
    ASSERT_STREQ(form.first, "hello");
    std::vector<SDL_Event> burst{key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)};
    for (int i = 0; i < 2; ++i) {
        burst.push_back(key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE));
        // Marks the press as SDL's auto-repeat. There is no release between the presses, so an
        // adapter that acted just on changes from up to down would delete one letter instead of
        // three.
        burst.back().key.repeat = 1;
    }
    burst.push_back(key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE));
    run_form(*this, context, adapter, window, form, 10, burst, false);
    EXPECT_STREQ(form.first, "he");
}

using test_support::XServer;

// On a real window that keeps the keyboard focus: the pointer's position while
// it is over the window, and none once it has left.
int pointer_position_inside_and_outside(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    // Both variables must be set before SDL_Init, which picks the video driver and connects to the
    // display.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 10;
    SDL_Window* sdl = SDL_CreateWindow("pointer", 100, 100, 400, 300, SDL_WINDOW_SHOWN);
    if (!sdl) return 11;
    toolkit::Context context = toolkit::Context::create();
    toolkit::SdlInputAdapter adapter{context, sdl, 1.0f};
    FakeWindow window{400, 300, 1.0};
    SDL_RaiseWindow(sdl);
    SDL_SetWindowInputFocus(sdl);
    // The X server answers asynchronously, so events are pumped for about 300 ms, 30 rounds of 10
    // ms, before anything is read.
    auto settle = [&] {
        for (int i = 0; i < 30; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) adapter.on_event(e);
            SDL_Delay(10);
        }
    };
    auto pointer = [&] {
        toolkit::ScopedContext scope(context);
        ImGui::GetIO().IniFilename = nullptr;
        adapter.take_input(window);
        // Read between take_input and NewFrame, so it is the position the adapter supplied. The
        // frame is then finished to leave the context ready for the next call.
        const ImVec2 pos = ImGui::GetIO().MousePos;
        ImGui::NewFrame();
        ImGui::Render();
        return pos;
    };
    // Coordinates here are relative to the window, and at a scale of 1 the adapter should report
    // the same numbers in points.
    SDL_WarpMouseInWindow(sdl, 200, 150);
    settle();
    if (SDL_GetKeyboardFocus() != sdl) return 12;
    const ImVec2 inside = pointer();
    std::fprintf(stderr, "inside: %g %g\n", inside.x, inside.y);
    if (inside.x != 200.0f || inside.y != 150.0f) return 1;
    // Above the window: still focused, pointer gone.
    SDL_WarpMouseGlobal(300, 20);
    settle();
    // The focus is checked again because the case of interest is a window that keeps it; a pointer
    // lost along with the focus would prove nothing.
    if (SDL_GetKeyboardFocus() != sdl) return 13;
    const ImVec2 outside = pointer();
    std::fprintf(stderr, "outside: %g %g\n", outside.x, outside.y);
    // ImGui expresses "no pointer" as a hugely negative position, which this function recognises,
    // so no particular value is compared.
    if (ImGui::IsMousePosValid(&outside)) return 2;
    return 0;
}

TEST(InputAdapterOnX, PointerThatLeftAFocusedWindowHasNoPosition) {
    XServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    const std::string display = x.display();
    // The statement runs in a child process, so the environment changes and SDL's state do not
    // leak into the other tests. _Exit passes the result on without running exit handlers.
    EXPECT_EXIT(std::_Exit(pointer_position_inside_and_outside(display)), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Pastes through the adapter's own hook; 0 when plain text comes through and
// text with a character beyond U+FFFF comes through as nothing, refused.
int paste_through_the_hook(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 10;
    SDL_Window* sdl = SDL_CreateWindow("clipboard", 100, 100, 400, 300, SDL_WINDOW_SHOWN);
    if (!sdl) return 11;
    toolkit::Context context = toolkit::Context::create();
    toolkit::SdlInputAdapter adapter{context, sdl, 1.0f};
    FakeWindow window{400, 300, 1.0};
    toolkit::ScopedContext scope(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    auto frame = [&] {
        adapter.take_input(window);
        ImGui::NewFrame();
        ImGui::Render();
    };
    frame();
    if (SDL_SetClipboardText("plain pass\xc3\xa9") != 0) return 12;
    // Calls the hook the way ImGui does on a paste, with the user data it was registered with. The
    // two bytes after "pass" are one accented letter of the basic plane, so the text must come
    // through unchanged.
    if (std::string(io.GetClipboardTextFn(io.ClipboardUserData)) != "plain pass\xc3\xa9") return 1;
    if (adapter.refused_text_input()) return 2;
    frame();
    if (SDL_SetClipboardText("key\xf0\x9f\x94\x91") != 0) return 13;
    // The four bytes encode U+1F511. The whole text is dropped, not just that character, since a
    // password pasted with a piece missing would be wrong without any sign of it.
    if (std::string(io.GetClipboardTextFn(io.ClipboardUserData)) != "") return 3;
    // Unlike typed text, a paste is refused at the moment the hook is called, so the answer is
    // already there before the next frame.
    if (!adapter.refused_text_input()) return 4;
    // Taking input for a new frame clears the refusal, so a message based on it does not outlive
    // its cause.
    frame();
    if (adapter.refused_text_input()) return 5;
    return 0;
}

TEST(InputAdapterOnX, PastedTextBeyondTheBasicPlaneIsRefusedWhole) {
    XServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    // The server object stays alive until the end of the test, so its display is still there while
    // the child process runs.
    const std::string display = x.display();
    EXPECT_EXIT(std::_Exit(paste_through_the_hook(display)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
