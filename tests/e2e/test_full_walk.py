"""One whole walk through the program, as a user makes it, with the Vulkan
validation layer on: start → the grid with a login address → the login
dialog (user name and password typed, the password remembered in the
private keyring) → the unimplemented-feature window → dismissed → back to
the start mode with the login mode's button → the replay-only grid → the
file dialog → a replay file → the connected mode: menus, statistics, about
box, a held pad, Avatar ▸ Preferences → Avatar ▸ Quit.

Every console line and every log record of the road is checked, in order;
no validation message, exit status 0, and the password's digest text shows
nowhere.

With UPDATE_SCREENSHOTS=1 the walk also writes docs/screenshot-start.png,
docs/screenshot-login.png and docs/screenshot-connected.png into the source
tree (never otherwise, so that a test run leaves the tree as it is)."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import connected_ui as vu  # noqa: E402
import velmont_ui as ui  # noqa: E402
from velmont_ui import check  # noqa: E402

AVATAR, HELP, DEVELOPER = 0, 4, 5
USER = "Ada Quill"
PASSWORD = "lantern-7 Harbor!"


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def click_row(v, shot, row, x0, x1):
    cols = [x for x in range(x0, x1) if any(ui.bright(shot.px(x, y)) for y in range(row[0], row[1]))]
    check(cols, "nothing to click in row %s" % (row,))
    v.click((cols[0] + cols[-1]) // 2, (row[0] + row[1]) // 2)


def login_dialog(v):
    """The login dialog's title bar and its rows: user name, password,
    destination, then the login button."""
    shot = v.shot()
    title = v.window_rect(shot, 0, v.w)
    check(title is not None, "no login dialog")
    x0, top, x1, title_end = title
    labels = shot.text_rows(x0 + 4, title_end + 2, x0 + 110, title_end + 160)
    check(len(labels) >= 3, "the login dialog shows %d labelled rows: %s" % (len(labels), labels))
    # The button is disabled until a user name is typed: its label is drawn
    # at ImGui's disabled alpha, about (164, 172, 181) over the dimmed button.
    button = shot.text_rows(x0 + 4, labels[2][1] + 4, x1 - 4, labels[2][1] + 40, predicate=lambda p: ui.bright(p, 140))
    check(button, "the login dialog has no button below its fields")
    return shot, title, labels[:3], button[0]


def type_into(v, shot, row, x0, text):
    label = [x for x in range(x0 + 4, x0 + 110) if any(ui.bright(shot.px(x, y)) for y in range(row[0], row[1]))]
    v.click(label[-1] + 60, (row[0] + row[1]) // 2)
    time.sleep(0.3)
    v.s.xdotool("type", "--delay", "30", text)
    time.sleep(0.3)


def check_unimplemented(v, metrics, before, what):
    """The unimplemented-feature window: title and line "Not implemented
    yet", the OK button; OK closes it."""
    shot = v.shot()
    rect = v.new_window(before, shot)
    check(rect is not None, "%s: no unimplemented-feature window" % what)
    rows = shot.text_rows(rect[0] + 2, rect[1], rect[0] + 200, rect[3])
    ok = vu.check_text_window(v, metrics, shot, rect, rows, "Not implemented yet", ["Not implemented yet"], what)
    vu.dismiss(v, ok, rect, what)


def save_screenshot(v, shot, name, source_dir):
    if os.environ.get("UPDATE_SCREENSHOTS") != "1":
        return
    path = os.path.join(source_dir, "docs", name)
    shot.save_png(path, (0, 0, v.w, v.h))
    harness.log("wrote " + path)


def expected_console(s, source_dir, replay, service):
    assets = os.path.join(source_dir, "assets")
    data_dir = os.path.join(s.home, ".local", "share", "quenlor", "velmont")
    user_event = "User event: Any { .. }"
    return [
        "Proj dirs data local dir: " + quoted(data_dir),
        "Log path: " + quoted(os.path.join(data_dir, "log.txt")),
        re.compile(r"^Dark mode: (Light|Dark) -> false$"),
        "Metaverse: Velmont Commons Grid: Harbor Picture bar image file: " +
        quoted(os.path.join(assets, "grids", "harbor.png")),
        "Metaverse: Lantern Reach Grid: Archive Picture bar image file: " +
        quoted(os.path.join(assets, "grids", "archive.png")),
        user_event, "System state change: Startup -> Startup",          # the first Startup
        user_event, "System state change: Startup -> Login",            # LoginTo Harbor
        "Saving password",
        "Attempting login to " + service,
        user_event,                                                     # LoginStart
        user_event, "System state change: Login -> Startup",            # the login mode's button
        user_event, "System state change: Startup -> Login",            # LoginTo Archive
        quoted(replay),                                                 # the picker thread
        user_event, "Open replay: " + quoted(replay), "System state change: Login -> Connected",
        user_event, "System state change: Connected -> Shutdown",       # Avatar ▸ Quit
    ]


def expected_log(s, replay):
    log_file = os.path.join(s.home, ui.LOG_RELATIVE)
    grid = lambda metaverse, name: re.escape("LoginTo(GridSelectParams { data: GridSelectParamsData { metaverse: "
                                             "%s, grid: %s, " % (quoted(metaverse), quoted(name)))
    twice = lambda pattern: [pattern, pattern]
    return ([re.compile(re.escape("Logging to " + quoted(log_file)) + "$")] +
            twice(re.compile(r"GuiEvent: Startup$")) +
            twice(re.compile("GuiEvent: " + grid("Velmont Commons", "Harbor"))) +
            twice(re.compile(r"GuiEvent: LoginStart\(LoginParams \{ grid: .*Harbor.*, user_name: " +
                             re.escape(quoted(USER)) + r", password_md5_opt: Some\(<not shown>\)")) +
            twice(re.compile(r"GuiEvent: Startup$")) +
            twice(re.compile("GuiEvent: " + grid("Lantern Reach", "Archive"))) +
            [re.compile(re.escape("File picked: " + quoted(replay)) + "$")] +
            twice(re.compile(re.escape("GuiEvent: OpenReplay(Some(%s))" % quoted(replay)) + "$")))


def match_lines(actual, expected, what):
    for i, (line, want) in enumerate(zip(actual, expected)):
        ok = want.search(line) if hasattr(want, "search") else line == want
        check(ok, "%s line %d is %r, expected %r\n--- all lines ---\n%s" %
              (what, i + 1, line, getattr(want, "pattern", want), "\n".join(actual)))
    check(len(actual) == len(expected), "%s has %d lines, expected %d\n--- all lines ---\n%s" %
          (what, len(actual), len(expected), "\n".join(actual)))


LOG_LINE = re.compile(r"^\d\d:\d\d:\d\d \[WARN\] (.*)$")


def test(args):
    if os.environ.get("VELMONT_PRIVATE_KEYRING") != "1":
        # The walk stores a password: only into the throw-away keyring of scripts/test.
        print("SKIP: needs the private keyring of scripts/test (VELMONT_PRIVATE_KEYRING=1)")
        return
    source_dir = os.path.abspath(args["source_dir"] or os.path.join(os.path.dirname(__file__), "..", ".."))
    digest = ui.md5_digest_text(PASSWORD)
    service = "metaverse/velmontcommons/harbor/pass"
    with harness.Session(1280, 800) as s:
        replay = os.path.join(s.home, "walk replay.json")
        with open(replay, "w") as f:
            f.write("{}\n")
        v = ui.Velmont(s, args["build_dir"])
        try:
            walk(v, s, source_dir, replay)
        except harness.HarnessError:
            v.save_failure_shot()
            raise

        match_lines(v.p.stdout().splitlines(), expected_console(s, source_dir, replay, service), "stdout")
        records = []
        for line in ui.read_log(s).splitlines():
            m = LOG_LINE.match(line)
            check(m, "log line in another format or level: %r" % line)
            records.append(m.group(1))
        match_lines(records, expected_log(s, replay), "log.txt")
        everything = v.p.stdout() + v.p.stderr() + ui.read_log(s)
        check(digest not in everything and digest[3:] not in everything, "the password's digest text was shown")
        check(PASSWORD not in everything, "the password itself was shown")
        v.p.assert_no_validation_messages()
        harness.log("%d console lines and %d log records as expected" %
                    (len(v.p.stdout().splitlines()), len(records)))


def walk(v, s, source_dir, replay):
    metrics = vu.FontMetrics(vu.BODY_FONT, vu.BODY_SIZE)
    time.sleep(0.5)
    save_screenshot(v, v.shot(), "screenshot-start.png", source_dir)

    # The grid with a login address: the login dialog.
    v.click_grid(0)
    v.p.wait_for_line("System state change: Startup -> Login", timeout=30)
    time.sleep(0.5)
    shot, title, labels, button = login_dialog(v)
    x0, _, x1, _ = title
    type_into(v, shot, labels[0], x0, USER)
    type_into(v, shot, labels[1], x0, PASSWORD)
    v.park()
    time.sleep(0.3)
    shot = v.shot()
    save_screenshot(v, shot, "screenshot-login.png", source_dir)
    click_row(v, shot, button, x0 + 4, x1 - 4)
    v.p.wait_for_line("Attempting login to ", timeout=20)
    time.sleep(0.8)
    v.park()
    time.sleep(0.3)
    check_unimplemented(v, metrics, shot, "the login")

    # The login mode's button at the top leads back to the start mode.
    shot = v.shot()
    top = shot.text_spans(0, 3, v.w // 2, 22)
    check(len(top) == 1, "the login mode's top panel shows %d labels: %s" % (len(top), top))
    v.click((top[0][0] + top[0][1]) // 2, 12)
    v.p.wait_for_line("System state change: Login -> Startup", timeout=20)
    harness.wait_until(lambda: len(v.grid_bars(v.shot())) == 2, 20, "the grid-selection window again")

    # The replay road into the connected mode.
    v.to_connected(replay)
    ui.wait_for_log(s, "GuiEvent: OpenReplay", program=v.p)

    # Help ▸ About, dismissed; Avatar ▸ Preferences, dismissed.
    shot, rect, rows = vu.open_text_window(v, HELP, 1, "Help ▸ About")
    check(len(rows) == 7, "the about box shows %d text rows, expected its title and six lines" % len(rows))
    ok = vu.check_text_window(v, metrics, shot, rect, rows, "About", [None] * 5 + ["Graphics system: Vulkan"],
                              "the about box")
    vu.dismiss(v, ok, rect, "the about box")
    before = v.shot()
    v.choose(AVATAR, 0)
    time.sleep(0.5)
    check_unimplemented(v, metrics, before, "Avatar ▸ Preferences")

    # Developer ▸ Statistics and a held pad, then the menus shown over it all.
    v.choose(DEVELOPER, 1)
    v.wake()
    x, y = v.rot_pad_up()
    v.hold(x, y, 1.0)
    time.sleep(2.0)
    v.move(v.w // 2, 2)
    time.sleep(0.5)
    v.move(v.w * 3 // 4, v.h // 3)
    time.sleep(0.5)
    shot = v.shot()
    check(v.menu_bar_shown(shot) and v.pads_shown(shot), "the menus are not shown")
    save_screenshot(v, shot, "screenshot-connected.png", source_dir)

    v.choose(AVATAR, 1)
    status = v.p.wait(30)
    check(status == 0, "exit status %s after Avatar ▸ Quit\n%s" % (status, v.p.describe()))


if __name__ == "__main__":
    harness.run_test(test)
