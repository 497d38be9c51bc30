"""The program's start and end as a user sees them: a maximized window titled
after the executable with the grid-selection window at its top centre, the
console's progress lines, the log file (rewritten at every start, UTC times,
warn and error records only), and a close request that ends the program with
status 0; no validation message, nothing else on the error stream.

Three starts in one session:
  1. English locale, light desktop theme;
  2. no locale and a dark desktop theme: the error record about the missing
     locale reaches the GUI's channel before the first Startup event, and the
     GUI does not follow the theme;
  3. the program copied to a file named Viewer.exe: window title and log
     directory follow the executable's lower-case stem.
"""

import calendar
import json
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402
import harness  # noqa: E402
from harness import HarnessError  # noqa: E402

SCREEN = (1600, 900)
STATE_LINE = "System state change: Startup -> Startup"
USER_EVENT = "User event: Any { .. }"
LINE_FORMAT = re.compile(r"^\d\d:\d\d:\d\d \[(?:WARN|ERROR)\] .+$")
MARKER = "marker line written by the test after the first run"


def locale_env(lang):
    # LC_ALL and LC_MESSAGES would go before LANG; empty ones are skipped.
    return {"LC_ALL": "", "LC_MESSAGES": "", "LANG": lang}


def theme_env(session, dark):
    """GIO's key-file settings backend in the private config directory: the
    desktop theme the program reads when no settings portal answers."""
    folder = os.path.join(session.home, ".config", "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write("[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" % ("prefer-dark" if dark else "default"))
    return {"GSETTINGS_BACKEND": "keyfile"}


def seconds_of_day(hms):
    h, m, s = (int(v) for v in hms.split(":"))
    return h * 3600 + m * 60 + s


def check_log_time(first_line, started_utc):
    stamp = first_line[:8]
    now = time.gmtime(started_utc)
    expected = now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec
    diff = (seconds_of_day(stamp) - expected + 43200) % 86400 - 43200
    if abs(diff) > 60:
        raise HarnessError("log time %s is %+d s from the test's UTC clock (%s)" %
                           (stamp, diff, time.strftime("%H:%M:%S", now)))


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def wait_for_grid_window(session, wid, pictures, timeout=60):
    """Takes screenshots until both picture bars show 1:1 in the window;
    answers (screenshot, [(x, y) of each bar relative to the window])."""
    x, y, w, h = session.geometry(wid)
    first, second = pictures
    found = []

    def look():
        shot = session.screenshot()
        top = expect.find_picture(shot, first, (x, y, x + w - first[0], y + 200))
        if not top:
            return None
        below = expect.find_picture(shot, second, (top[0] - 1, top[1] + first[1], top[0] + 1, y + 500))
        if not below:
            return None
        found[:] = [shot, [(top[0] - x, top[1] - y), (below[0] - x, below[1] - y)]]
        return True

    harness.wait_until(look, timeout, "the grid-selection window with both picture bars", interval=0.2)
    return found[0], found[1]


def check_grid_window(shot, geometry, bars, bar_width, what):
    """The grid-selection window is anchored by its top centre: the first bar
    is near the top, and it is off-centre to the left by the web button that
    follows it on the right (128 pixels and the spacing between them)."""
    x, y, w, h = geometry
    (left, top), (left2, top2) = bars
    right_gap = w - (left + bar_width)
    if not (128 < right_gap - left < 190):
        raise HarnessError("%s: first picture bar at x=%d (gaps %d left, %d right): not centred with its web "
                           "button" % (what, left, left, right_gap))
    if not (20 < top < 120):
        raise HarnessError("%s: first picture bar at y=%d, not at the top of the window" % (what, top))
    if left2 != left or not (130 < top2 - top < 300):
        raise HarnessError("%s: second picture bar at %s, not right below the first at %s" %
                           (what, (left2, top2), (left, top)))
    # The window's title bar lies above the bars, across the window's centre.
    title = shot.pixel(x + w // 2, y + 6)
    if not (title[2] > title[0] + 40):
        raise HarnessError("%s: no title bar of the grid-selection window at the top centre: %s" % (what, title))
    harness.log("%s: picture bars at %s and %s, title bar %s" % (what, (left, top), (left2, top2), title))
    return title


def check_panel_hides_scene(shot, geometry, what):
    """The start mode's central panel (ImGui's 0.94-alpha window fill) lies
    over the whole scene: below the grid-selection window, where the cube is,
    only a trace of its teal may show (blended on sRGB-encoded values the
    cube gives about (17, 29, 29); blended in linear light it gave (19, 70, 70))."""
    x, y, w, h = geometry
    worst = None
    for py in range(y + h // 2, y + h * 5 // 8, 4):
        for px in range(x + w * 2 // 5, x + w * 3 // 5, 4):
            r, g, b = shot.pixel(px, py)
            score = max(max(g, b) - r - 16, max(r, g, b) - 40)
            if worst is None or score > worst[0]:
                worst = (score, (px, py), (r, g, b))
    if worst[0] > 0:
        raise HarnessError("%s: the scene shows through the central panel: %s at %s" % (what, worst[2], worst[1]))
    harness.log("%s: central panel over the cube, at most %s" % (what, worst[2]))


def check_window(session, wid, what):
    state = session.window_state(wid)
    if not {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= state:
        raise HarnessError("%s: window not maximized: %s" % (what, sorted(state)))
    geometry = session.geometry(wid)
    if geometry[2] < SCREEN[0] - 10 or geometry[3] < SCREEN[1] - 60:
        raise HarnessError("%s: maximized window is only %dx%d" % (what, geometry[2], geometry[3]))
    return geometry


def start(session, exe, name, env, pictures, what):
    """Starts the program and checks its main and grid windows; answers the
    run, its window id and geometry, the screenshot, the bars and the title colour."""
    p = session.run([exe], name=name, extra_env=env)
    p.wait_for_line(STATE_LINE, timeout=60)
    wid = session.find_window("velmont")
    geometry = check_window(session, wid, what)
    shot, bars = wait_for_grid_window(session, wid, pictures)
    title_colour = check_grid_window(shot, geometry, bars, pictures[0][0], what)
    return p, wid, geometry, shot, bars, title_colour


def close_and_check(session, program, wid, what):
    session.close_window(wid)
    status = program.wait(30)
    if status != 0:
        raise HarnessError("%s: exit status %s after the close request\n%s" % (what, status, program.describe()))
    program.assert_no_validation_messages()
    err = expect.program_stderr(program)
    if err:
        raise HarnessError("%s: unexpected error output:\n%s" % (what, err))


def expected_stdout(log_dir, theme, grids, asset_dir, user_events):
    lines = ["Proj dirs data local dir: " + expect.quoted(log_dir),
             "Log path: " + expect.quoted(os.path.join(log_dir, "log.txt")),
             "Dark mode: %s -> false" % theme]
    for g in grids:
        lines.append("Metaverse: %s Grid: %s Picture bar image file: %s" %
                     (g["metaverse"], g["grid"], expect.quoted(os.path.join(asset_dir, g["picture_bar"]))))
    lines += [USER_EVENT] * user_events + [STATE_LINE]
    return lines


def test(args):
    build = args["build_dir"]
    source = args["source_dir"] or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    exe = os.path.join(build, "src", "velmont")
    asset_dir = os.path.join(source, "assets")
    with open(os.path.join(asset_dir, "grids.json"), encoding="utf-8") as f:
        grids = json.load(f)["grids"]
    if len(grids) < 2:
        raise HarnessError("the test expects at least two grids in assets/grids.json")
    pictures = [expect.read_png(os.path.join(asset_dir, g["picture_bar"])) for g in grids[:2]]

    with harness.Session(*SCREEN) as s:
        log_dir = os.path.join(s.home, ".local", "share", "quenlor", "velmont")
        log_path = os.path.join(log_dir, "log.txt")

        # --- 1. English, light theme ------------------------------------------------
        env = locale_env("en_US.UTF-8")
        env.update(theme_env(s, dark=False))
        started = calendar.timegm(time.gmtime())
        p, wid, geometry, shot, bars, title_colour = start(s, exe, "first", env, pictures, "first start")
        check_panel_hides_scene(shot, geometry, "first start")

        log = read_lines(log_path)
        if not log:
            raise HarnessError("the log file is empty")
        if not re.match(r"^\d\d:\d\d:\d\d \[WARN\] Logging to %s$" % re.escape(expect.quoted(log_path)), log[0]):
            raise HarnessError("first log line %r" % log[0])
        check_log_time(log[0], started)
        bad = [l for l in log if not LINE_FORMAT.match(l)]
        if bad:
            raise HarnessError("log lines not of the record format: %r" % bad)
        startups = [l for l in log if l[8:] == " [WARN] GuiEvent: Startup"]
        if len(startups) != 2:
            raise HarnessError("expected 'GuiEvent: Startup' twice in the log, found %d:\n%s" %
                               (len(startups), "\n".join(log)))
        # The language choice is logged at level info, which goes nowhere.
        if any("System locale" in l for l in log) or any("[ERROR]" in l for l in log):
            raise HarnessError("unexpected log records:\n" + "\n".join(log))

        close_and_check(s, p, wid, "first start")
        expect.console_lines(p.stdout().splitlines(), expected_stdout(log_dir, "Light", grids, asset_dir, 1),
                             "first start")
        harness.log("first start: %d console lines, %d log lines" % (len(p.stdout().splitlines()), len(log)))

        # --- 2. No locale, dark theme; the old log is emptied -------------------------
        with open(log_path, "a", encoding="utf-8") as f:
            f.write(MARKER + "\n")
        env = locale_env("C.UTF-8")
        env.update(theme_env(s, dark=True))
        started = calendar.timegm(time.gmtime())
        p, wid, geometry, shot, bars2, title2 = start(s, exe, "second", env, pictures, "second start")
        if bars2 != bars or title2 != title_colour:
            raise HarnessError("the dark desktop theme changed the GUI: bars %s -> %s, title bar %s -> %s" %
                               (bars, bars2, title_colour, title2))

        log = read_lines(log_path)
        if MARKER in log:
            raise HarnessError("the second start did not empty the log file:\n" + "\n".join(log))
        expected_log = [" [WARN] Logging to " + expect.quoted(log_path),
                        " [ERROR] System did not provide a locale.",
                        " [WARN] GuiEvent: Startup",
                        " [WARN] GuiEvent: Startup"]
        if [l[8:] for l in log] != expected_log or not all(LINE_FORMAT.match(l) for l in log):
            raise HarnessError("second start's log:\n%s" % "\n".join(log))
        check_log_time(log[0], started)

        close_and_check(s, p, wid, "second start")
        # The error record became a GUI event too, queued before Startup.
        expect.console_lines(p.stdout().splitlines(), expected_stdout(log_dir, "Dark", grids, asset_dir, 2),
                             "second start")

        # --- 3. Another executable name ---------------------------------------------------
        bin_dir = os.path.join(s.tmp, "bin")
        os.makedirs(bin_dir)
        renamed = os.path.join(bin_dir, "Viewer.exe")
        shutil.copy2(exe, renamed)
        env = locale_env("en_US.UTF-8")
        env.update(theme_env(s, dark=False))
        p = s.run([renamed], name="renamed", extra_env=env)
        p.wait_for_line(STATE_LINE, timeout=60)
        wid = s.find_window("viewer")
        check_window(s, wid, "Viewer.exe")
        viewer_dir = os.path.join(s.home, ".local", "share", "quenlor", "viewer")
        if not read_lines(os.path.join(viewer_dir, "log.txt"))[0].endswith(
                "Logging to " + expect.quoted(os.path.join(viewer_dir, "log.txt"))):
            raise HarnessError("Viewer.exe did not log into quenlor/viewer")
        close_and_check(s, p, wid, "Viewer.exe")
        expect.console_lines(p.stdout().splitlines(), expected_stdout(viewer_dir, "Light", grids, asset_dir, 1),
                             "Viewer.exe")


if __name__ == "__main__":
    harness.run_test(test)
