"""The connected mode end to end, reached through the replay road: the
auto-hiding menu bar and pads, the scene under them, the rotation and move
pads' report lines in the message window, the statistics window with its
two growing graphs, the about box, a resize storm and minimising while
connected, Help ▸ Help without a browser launcher, and Avatar ▸ Quit.
Checked by screenshots, console lines and the log file, with the Vulkan
validation layer on.

Text is checked without OCR: rows of bright pixels give the number of lines
a window shows, and the inked width of a row is compared with the width the
font's advance widths give for the expected text."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import connected_ui as vu  # noqa: E402
import velmont_ui as ui  # noqa: E402
from velmont_ui import check  # noqa: E402

# Menus, by their place in the bar, and entries, by their place in the menu.
AVATAR, HELP, DEVELOPER = 0, 4, 5
PREFERENCES, QUIT = 0, 1
MANUAL, ABOUT = 0, 1
STATISTICS = 1
def message_rows(v, shot, content):
    x0, y0, x1, y1 = content
    return shot.text_rows(x0, y0, x1, y1)


def wait_asleep(v, timeout=10):
    v.park()
    harness.wait_until(lambda: v.menu_bar_gone(v.shot()), timeout, "the menu bar to hide")


def check_auto_hide(v):
    # Asleep first, then woken by the pointer at the top edge alone.
    wait_asleep(v)
    shot = v.shot()
    check(v.pads_gone(shot), "the pads are still drawn while the menu bar is hidden")
    v.move(v.w // 2, 2)
    harness.wait_until(lambda: v.menu_bar_shown(v.shot()), 5, "the menu bar at the top edge")
    check(v.pads_shown(v.shot()), "the pads did not show with the menu bar")
    harness.log("menus shown with the pointer at the top edge")

    # Parked away from every GUI area and the edges: shown for 3 whole seconds.
    time.sleep(0.3)
    v.park()
    parked = time.monotonic()
    time.sleep(1.0)
    shot = v.shot()
    check(v.menu_bar_shown(shot) and v.pads_shown(shot), "the menus hid within about 1 s of the last interaction")
    gone_at = None
    while time.monotonic() - parked < 8.0:
        shot = v.shot()
        if v.menu_bar_gone(shot):
            gone_at = time.monotonic() - parked
            break
        time.sleep(0.1)
    check(gone_at is not None, "the menu bar was still shown 8 s after the last interaction")
    # Loose bounds: frames can come late, never early.
    check(2.0 <= gone_at <= 5.5, "the menu bar hid %.1f s after the last interaction, expected about 3 s" % gone_at)
    check(v.pads_gone(shot), "the pads outlived the menu bar")
    harness.log("menus hidden %.1f s after the last interaction" % gone_at)

    # The scene alone where no window is: the clear colour and the lit cube.
    for x, y in ((v.w - 4, v.h - 4), (v.w - 4, 4), (4, v.h - 4)):
        check(vu.close_to(shot.px(x, y), vu.CLEAR), "pixel (%d, %d) is %s, not the clear colour %s" %
              (x, y, shot.px(x, y), vu.CLEAR))
    middle = shot.px(v.w // 2, v.h // 2)
    check(vu.teal(middle), "the middle pixel %s is not the lit teal cube" % (middle,))
    return shot


def check_pads(v, metrics, content, console_before):
    x0, y0, x1, y1 = content
    before = v.shot()
    rows_before = message_rows(v, before, content)

    px, py = v.rot_pad_up()
    pad_rect = (0, v.h - 64, 64, v.h)
    # The pads are drawn while the GUI is awake; resting on them keeps it so.
    v.wake()
    v.move(px, py)
    time.sleep(0.3)
    before = v.shot()
    check(v.pads_shown(before), "the pads did not show")
    held_shot = v.hold(px, py, 1.6, during=v.shot)
    # While held the pad shows the pressed arrow over its face.
    check(held_shot.differs(before, *pad_rect, tolerance=20) > 50, "the held pad shows no pressed arrow")
    time.sleep(0.5)
    after = v.shot()
    rows = message_rows(v, after, content)
    check(len(rows) >= 5, "holding the rotation pad's upper arrow gave %d rows in the message window "
          "(%d before)" % (len(rows), len(rows_before)))
    # Every row is the same report line.
    inks = [vu.row_ink(after, r, x0, x1) for r in rows[-5:]]
    for r in rows[-5:]:
        vu.check_text_width(after, r, x0, x1, metrics, "Rotation arrows: Up", "message row")
    check(len({i[0] for i in inks}) <= 2, "the report rows do not start at one margin: %s" % inks)
    # The lines stop with the release: the window (its scroll bar included) stays as it is.
    time.sleep(0.3)
    later = v.shot()
    time.sleep(1.2)
    check(v.shot().differs(later, x0, y0, x1 + 20, y1, tolerance=6) == 0,
          "the message window still changes after the pad was released")
    harness.log("rotation pad: %d rows of 'Rotation arrows: Up'" % len(rows))

    # The move pad's centre, below the rotation lines.
    v.wake()
    v.hold(*v.move_pad_center(), 1.2)
    time.sleep(0.5)
    shot = v.shot()
    rows = message_rows(v, shot, content)
    vu.check_text_width(shot, rows[-1], x0, x1, metrics, "Move arrows: Center", "the newest message row")
    harness.log("move pad: the newest row is 'Move arrows: Center'")

    # The report lines are the GUI's own: neither printed nor logged.
    out = v.p.stdout()[len(console_before):]
    check("arrows:" not in out, "pad reports reached the console:\n" + out)
    check("arrows:" not in ui.read_log(v.s), "pad reports reached the log file")
    return shot


def check_statistics(v):
    before = v.shot()
    v.choose(DEVELOPER, STATISTICS)
    time.sleep(0.5)
    first = v.shot()
    rect = v.new_window(before, first)
    check(rect is not None, "Developer ▸ Statistics opened no window")
    x0, y0, x1, y1 = rect
    check(x1 - x0 >= 300 and y1 - y0 >= 150, "the statistics window is only %dx%d" % (x1 - x0, y1 - y0))
    time.sleep(3.0)
    second = v.shot()
    # Each graph gains a sample about every second: both halves change.
    mid = (y0 + y1) // 2
    upper = second.differs(first, x0, y0, x1, mid)
    lower = second.differs(first, x0, mid, x1, y1)
    check(upper > 10 and lower > 10, "the graphs did not change in 3 s (%d and %d pixels)" % (upper, lower))
    harness.log("statistics window %s; graphs changed by %d and %d pixels in 3 s" % (rect, upper, lower))
    return rect, second


def check_about(v, metrics):
    shot, rect, rows = vu.open_text_window(v, HELP, ABOUT, "Help ▸ About")
    pages, page = os.sysconf("SC_PHYS_PAGES"), os.sysconf("SC_PAGE_SIZE")
    lines = [None, None, "System memory (bytes): %d" % (pages * page), "Processors: %d" % os.cpu_count(), None,
             "Graphics system: Vulkan"]
    ok = vu.check_text_window(v, metrics, shot, rect, rows, "About", lines, "the about box")
    check(len(rows) == 7, "the about box shows %d text rows, expected its title and six lines" % len(rows))
    harness.log("about box %s: six lines, the last one 'Graphics system: Vulkan'" % (rect,))
    vu.dismiss(v, ok, rect, "the about box")
    return shot


def check_storm(v):
    """A resize storm and minimise/restore in the connected mode; the program
    keeps drawing afterwards."""
    s, wid = v.s, v.wid
    s.tool(["wmctrl", "-ir", wid, "-b", "remove,maximized_vert,maximized_horz"])
    sizes = [(800, 600), (300, 200), (1, 1), (2, 2), (1000, 700), (64, 32), (1, 300), (640, 1), (5, 5),
             (1200, 750), (500, 400), (3, 3), (900, 650)]
    for i in range(2):
        for size in sizes:
            s.xdotool("windowsize", wid, *size)
            time.sleep(0.03 if i else 0.15)
            check(v.p.running(), "the program died at the size %s\n%s" % (size, v.p.describe()))
    s.xdotool("windowsize", wid, 900, 650)
    harness.wait_until(lambda: v.refresh_geometry()[2:] == (900, 650), 10, "the window to be 900x650")
    time.sleep(0.5)
    s.xdotool("windowminimize", wid)
    time.sleep(1.0)
    check(v.p.running(), "the program died while minimised\n" + v.p.describe())
    s.xdotool("windowactivate", wid)
    time.sleep(1.0)
    v.refresh_geometry()
    check(v.p.running(), "the program died at the restore\n" + v.p.describe())
    # Still drawing: the menus wake and hide again at the new size, over the scene.
    v.wake()
    harness.wait_until(lambda: v.menu_bar_shown(v.shot()), 10, "the menu bar after the storm")
    shown = v.shot()
    wait_asleep(v)
    hidden = v.shot()
    check(hidden.differs(shown, 0, 0, v.w, 24) > 100, "the frame did not change after the storm")
    check(vu.close_to(hidden.px(v.w - 4, v.h - 4), vu.CLEAR), "no clear colour in the corner after the storm")
    check(vu.teal(hidden.px(v.w // 2, v.h // 2)), "no lit cube in the middle after the storm")
    harness.log("after the resize storm and minimise/restore: %dx%d, still drawing" % (v.w, v.h))


def quit_program(v):
    v.choose(AVATAR, QUIT)
    status = v.p.wait(30)
    check(status == 0, "exit status %s after Avatar ▸ Quit\n%s" % (status, v.p.describe()))
    changes = [l for l in v.p.stdout().splitlines() if l.startswith("System state change: ")]
    check(changes and changes[-1] == "System state change: Connected -> Shutdown",
          "the last mode change was %r" % (changes[-1:],))


def test(args):
    with harness.Session(1280, 800) as s:
        current = []
        try:
            run(args, s, current)
        except harness.HarnessError:
            for v in current[-1:]:
                v.save_failure_shot()
            raise


def run(args, s, current):
    exe = ui.program_path(args["build_dir"])
    metrics = vu.FontMetrics(vu.BODY_FONT, vu.BODY_SIZE)
    if True:
        replay = os.path.join(s.home, "replay.json")
        with open(replay, "w") as f:
            f.write("{}\n")

        v = ui.Velmont(s, None, exe=exe)
        current.append(v)
        v.to_connected(replay)
        console = v.p.stdout()
        content = v.message_window(v.shot())
        check(content is not None, "no message window in the connected mode")
        # Its text area: below the title bar, inside the frame.
        mx0, my0, mx1, my1 = content
        content = (mx0 + 4, my0 + 22, mx1 - 20, my1 - 4)

        check_auto_hide(v)
        check_pads(v, metrics, content, console)
        check_about(v, metrics)
        check_statistics(v)
        quit_program(v)
        v.p.assert_no_validation_messages()
        v.pointer.close()

        # Help ▸ Help with no browser launcher on the PATH: an error window,
        # and the program goes on.
        empty_bin = tempfile.mkdtemp(prefix="bin-", dir=s.tmp)
        v = ui.Velmont(s, None, name="velmont_no_launcher", extra_env={"PATH": empty_bin}, exe=exe)
        current.append(v)
        v.to_connected(replay)
        shot, rect, rows = vu.open_text_window(v, HELP, MANUAL, "Help ▸ Help")
        ok = vu.check_text_window(v, metrics, shot, rect, rows, "Internet error", ["Could not open the web page", None],
                               "the error window")
        check(v.p.running(), "the program stopped after the failed launch")
        harness.log("Help ▸ Help without a launcher: error window %s" % (rect,))
        # The program goes on: the window is dismissed and the menus still work.
        vu.dismiss(v, ok, rect, "the error window")
        check_statistics(v)
        # Faults while connected, with the statistics window redrawing. The
        # toolkit keeps its windows within a tiny display and leaves them
        # there, so they may cover the menu bar afterwards: this run ends
        # with a close request, as a user may end it.
        check_storm(v)
        v.s.close_window(v.wid)
        status = v.p.wait(30)
        check(status == 0, "exit status %s after the close request\n%s" % (status, v.p.describe()))
        v.p.assert_no_validation_messages()
        v.pointer.close()


if __name__ == "__main__":
    harness.run_test(test)
