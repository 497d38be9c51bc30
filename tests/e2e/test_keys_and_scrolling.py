"""The GUI under the keyboard and the wheel, with the real program.

- A program variant with twelve grids (tests/fixtures/variants/manygrids/,
  one colour per picture bar): the grid list scrolled to its end one wheel
  notch at a time moves by the toolkit's wheel step each notch and brings
  every entry wholly into view, the last one included.
- The login dialog by keyboard alone: Tab and Shift+Tab through its controls,
  Space on the remember box, Return on the login button and in the password
  field; keys typed in fast bursts (no delay between them, so several land
  within one frame) all take effect: the user name of the login request is
  the burst's result."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402

# The picture bars' colours, as tests/fixtures/make-manygrids.py writes them.
COLOURS = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (200, 200, 30), (200, 30, 200), (30, 200, 200),
           (240, 140, 20), (140, 20, 240), (20, 240, 140), (240, 20, 140), (140, 240, 20), (20, 140, 240)]
BAR_HEIGHT = 128
# The toolkit's wheel step: five lines of the 16-point body text.
WHEEL_STEP = 80
SERVICE = "metaverse/velmontcommons/harbor/pass"
LOGIN_START = "GuiEvent: LoginStart(LoginParams { "


def bands(v, shot):
    """For each picture colour in view: (top, bottom) of its run of pixels on
    a column through the picture bars, in screen coordinates."""
    x = v.x + v.w // 2 - 300
    found = {}
    for y in range(v.y, v.y + v.h):
        p = shot.pixel(x, y)
        for i, c in enumerate(COLOURS):
            if ui.close_to(p, c, 10):
                top, bottom = found.get(i, (y, y))
                found[i] = (min(top, y), max(bottom, y))
    return found


def scroll_to_the_end(s, args):
    exe = os.path.join(args["build_dir"], "tests", "variants", "manygrids", "velmont")
    v = ui.Velmont(s, args["build_dir"], name="velmont_manygrids", exe=exe)
    shot = v.shot("manygrids-top")
    seen = bands(v, shot)
    reached = {i for i, (t, b) in seen.items() if b - t + 1 >= BAR_HEIGHT}
    if 0 not in reached or 11 in seen:
        raise HarnessError("the list should start at the first entry: %s" % seen)
    s.xdotool("mousemove", v.x + v.w // 2 - 300, v.y + v.h // 2)
    time.sleep(0.3)
    notches = 0
    while notches < 60:
        s.xdotool("click", "5")
        notches += 1
        time.sleep(0.5)
        shot = v.shot()
        now = bands(v, shot)
        moves = {seen[i][0] - now[i][0] for i in now if i in seen and
                 seen[i][1] - seen[i][0] + 1 >= BAR_HEIGHT and now[i][1] - now[i][0] + 1 >= BAR_HEIGHT}
        reached |= {i for i, (t, b) in now.items() if b - t + 1 >= BAR_HEIGHT}
        if moves == {0}:
            break  # the end: the notch moved nothing
        if len(moves) != 1:
            raise HarnessError("notch %d: the entries moved unevenly %s (%s -> %s)" % (notches, moves, seen, now))
        step = moves.pop()
        if step != WHEEL_STEP and 11 not in reached:
            raise HarnessError("notch %d moved the list by %d, not by the wheel step %d" % (notches, step, WHEEL_STEP))
        seen = now
    v.shot("manygrids-end")
    missing = sorted(set(range(12)) - reached)
    if missing:
        raise HarnessError("entries never wholly in view: %s (after %d notches)" % ([m + 1 for m in missing], notches))
    harness.log("all twelve entries reached in %d notches" % notches)
    v.finish()


def key(v, *keys):
    v.s.xdotool("key", "--delay", "120", *keys)
    time.sleep(0.2)


def burst(v, text):
    # No delay between the keys: several presses and releases in one frame.
    v.s.xdotool("type", "--delay", "0", text)
    time.sleep(0.3)


def open_dialog(v):
    dialog = v.open_login_dialog()
    v.park_pointer()
    time.sleep(0.3)
    return dialog


def expect_login(v, mark, user_name, saved=False):
    v.wait_out(mark, "Attempting login to " + SERVICE)
    records = v.wait_log(mark, LOGIN_START, count=2)
    for r in records:
        if 'user_name: "%s"' % user_name not in r or "password_md5_opt: Some(<not shown>)" not in r:
            raise HarnessError("unexpected LoginStart record: %s" % r)
    out, _ = v.since(mark)
    if ("Saving password" in out) != saved:
        raise HarnessError("the remember box was not worked by the keyboard: %s" % out)
    v.wait_screen(v.unimplemented_window, "the unimplemented-feature window")


def back_to_start(v):
    mark = v.mark()
    v.dismiss_unimplemented()
    v.click_login_mode_button()
    v.wait_out(mark, "System state change: Login -> Startup")
    v.wait_screen(v.grid_window_shown, "the grid-selection window again")


def login_by_keyboard(s, args):
    v = ui.Velmont(s, args["build_dir"], name="velmont_keys")

    # Tab to every control; bursts of letters and of BackSpace in the user name.
    open_dialog(v)
    mark = v.mark()
    key(v, "Tab")
    burst(v, "quick brown fox")
    v.s.xdotool("key", "--delay", "0", "BackSpace", "BackSpace", "BackSpace")
    time.sleep(0.3)
    burst(v, "wolf")
    v.shot("login-typed")
    key(v, "Tab")
    burst(v, "pw one")
    key(v, "Tab")    # the remember box
    key(v, "space")  # cleared: nothing is written to the keyring
    key(v, "Tab")    # the destination list
    key(v, "Tab")    # the login button
    v.shot("login-focus-on-button")
    key(v, "Return")
    expect_login(v, mark, "quick brown wolf")
    back_to_start(v)

    # Fast Tabs between bursts; Shift+Tab back; Return in the password field.
    open_dialog(v)
    mark = v.mark()
    v.s.xdotool("key", "--delay", "0", "Tab", "a", "d", "a", "Tab", "p", "w")
    time.sleep(0.5)
    key(v, "Tab", "space")     # remember cleared
    key(v, "shift+Tab")        # back in the password field
    burst(v, "x")
    key(v, "shift+Tab")        # back in the user name: its text is selected
    burst(v, "ada lovelace")
    key(v, "Tab")
    v.shot("login-before-return")
    key(v, "Return")           # in the password field: logs in
    expect_login(v, mark, "ada lovelace")
    v.finish()


def test(args):
    with harness.Session(1280, 800) as s:
        scroll_to_the_end(s, args)
        login_by_keyboard(s, args)


if __name__ == "__main__":
    harness.run_test(test)
