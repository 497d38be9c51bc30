"""The replay road end to end: a grid without a login address opens the GTK
file dialog (an X window named by the translated title); cancelling returns
to the start mode, a chosen file enters the connected mode, its path printed
in quoted form. A file dialog left open while the user goes back and picks
the other grid still delivers its answer, which the program handles in the
mode it is then in; a file name that is not valid UTF-8 comes through with
its bytes intact (escaped in the quoted form).

Runs inside the private session of scripts/test (the program talks to the
session bus)."""

import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402

DIALOG_TITLE = "Open replay file"  # the en text of "title.open_replay"
LOGIN_TO_ARCHIVE = 'GuiEvent: LoginTo(GridSelectParams { data: GridSelectParamsData { metaverse: "Lantern Reach", '


def quoted(path_bytes):
    """The program's quoted form of a path: invalid UTF-8 bytes as \\xNN."""
    out, i = '"', 0
    while i < len(path_bytes):
        for n in (4, 3, 2, 1):
            try:
                ch = path_bytes[i:i + n].decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(ch) == 1:
                out += {'"': '\\"', "\\": "\\\\"}.get(ch, ch)
                i += n
                break
        else:
            out += "\\x%02X" % path_bytes[i]
            i += 1
    return out + '"'


def file_dialogs(s):
    # The window tree can change under xwininfo while GTK makes or drops a
    # window; such a query is simply made again.
    for _ in range(10):
        try:
            return [wid for wid, name in s.windows() if name == DIALOG_TITLE]
        except HarnessError:
            time.sleep(0.1)
    return [wid for wid, name in s.windows() if name == DIALOG_TITLE]


def wait_new_dialog(s, known):
    found = harness.wait_until(lambda: [w for w in file_dialogs(s) if w not in known], 30,
                               "a new file dialog named %r" % DIALOG_TITLE)
    return found[0]


def activate(s, wid):
    s.xdotool("windowactivate", "--sync", wid)
    time.sleep(0.5)


def wait_dialog_gone(s, wid):
    harness.wait_until(lambda: wid not in file_dialogs(s), 20, "the file dialog to close")


def open_archive(v, known):
    mark = v.mark()
    v.choose_grid(1)
    v.wait_out(mark, "System state change: Startup -> Login")
    v.wait_log(mark, LOGIN_TO_ARCHIVE, count=2)
    wid = wait_new_dialog(v.s, known)
    # The dialog covers most of the screen; the user drags it aside to reach
    # the main window beneath it.
    harness.wait_until(lambda: v.s.geometry(wid)[2] > 1, 10, "the file dialog to be mapped")
    # The window manager may still place the dialog after a first move (it
    # centres transient dialogs once they are mapped): move until it stays.
    def moved_aside():
        if v.s.geometry(wid)[0] >= 880:
            return True
        v.s.xdotool("windowmove", wid, 900, 600)
        return False

    harness.wait_until(moved_aside, 30, "the file dialog to move aside", interval=0.3)
    return wid


def type_location(v, wid, text):
    """The location bar (ctrl+l) takes a path; Return goes there or picks it."""
    activate(v.s, wid)
    v.s.xdotool("key", "ctrl+l")
    time.sleep(0.4)
    v.type_text(text)
    time.sleep(0.4)
    v.s.xdotool("key", "Return")


def expect_picked(v, mark, path_bytes, change):
    shown = quoted(path_bytes)
    v.wait_out(mark, "Open replay: " + shown)
    v.wait_out(mark, "System state change: " + change)
    out, log = v.since(mark)
    if shown not in out:
        raise HarnessError("the picker did not print the path alone on a line (%s):\n%s" % (shown, "\n".join(out)))
    v.expect_in_order(out, [shown, "User event: Any { .. }", "Open replay: " + shown, "System state change: " + change],
                      "picked file")
    picked = ui.log_records(log, "File picked: ")
    if picked != [("WARN", "File picked: " + shown)]:
        raise HarnessError("expected one Warn record 'File picked: %s', got %s" % (shown, picked))
    opened = ui.log_records(log, "GuiEvent: OpenReplay(Some(")
    if opened != [("WARN", "GuiEvent: OpenReplay(Some(%s))" % shown)] * 2:
        raise HarnessError("expected OpenReplay(Some(%s)) logged twice, got %s" % (shown, opened))


def expect_cancelled(v, mark, change):
    v.wait_out(mark, "System state change: " + change)
    out, log = v.since(mark)
    if ui.log_records(log, "GuiEvent: OpenReplay(None)") != [("WARN", "GuiEvent: OpenReplay(None)")] * 2:
        raise HarnessError("expected OpenReplay(None) logged twice:\n%s" % "\n".join(log))
    v.expect_in_order(log, [l for l in log if "GuiEvent: OpenReplay(None)" in l] +
                      [l for l in log if l.endswith("GuiEvent: Startup")][:2], "cancel then Startup")
    if out.count("User event: Any { .. }") < 2:
        raise HarnessError("expected the OpenReplay and the re-posted Startup as user events:\n%s" % "\n".join(out))
    if any("File picked" in l for l in log) or any(l.startswith('"') for l in out):
        raise HarnessError("a cancelled dialog reported a file:\n%s" % "\n".join(out + log))


def wake_and_see_menu_bar(v, what):
    # The pointer at the top edge keeps the GUI awake.
    v.s.xdotool("mousemove", v.x + v.w // 2, v.y + 2)
    v.wait_screen(v.menu_bar_shown, "the connected mode's menu bar (%s)" % what)
    v.shot("connected-" + what)


def test(args):
    ui.require_private_keyring()
    with harness.Session(1280, 800) as s:
        replays = os.path.join(s.home, "replays")
        odd = os.path.join(s.home, "odd names")
        os.makedirs(replays)
        os.makedirs(odd)
        good = os.path.join(replays, 'first "take".json')
        with open(good, "w") as f:
            f.write("{}\n")
        bad = os.path.join(odd.encode(), b"take\xff.json")
        with open(bad, "w") as f:
            f.write("{}\n")

        gtk_config = os.path.join(s.home, ".config", "gtk-3.0")
        os.makedirs(gtk_config)
        with open(os.path.join(gtk_config, "bookmarks"), "w") as f:
            f.write("file://%s\n" % urllib.parse.quote(odd))

        v = ui.Velmont(s, args["build_dir"])
        seen = []

        # Cancel: back to the start mode through the re-posted Startup.
        a = open_archive(v, seen)
        seen.append(a)
        if v.login_dialog(v.shot("file-dialog")):
            raise HarnessError("a grid without a login address opened the login dialog")
        mark = v.mark()
        activate(s, a)
        s.xdotool("key", "Escape")
        wait_dialog_gone(s, a)
        expect_cancelled(v, mark, "Login -> Startup")
        v.wait_screen(v.grid_window_shown, "the grid-selection window after cancelling")

        # Left open while the user goes back and logs in to the other grid:
        # the cancel arrives in the login mode and still returns to the start.
        b = open_archive(v, seen)
        seen.append(b)
        v.click_login_mode_button()
        v.wait_out(mark, "System state change: Login -> Startup")
        v.open_login_dialog()
        mark = v.mark()
        activate(s, b)
        s.xdotool("key", "Escape")
        wait_dialog_gone(s, b)
        expect_cancelled(v, mark, "Login -> Startup")
        # The login dialog stays open across the mode change. The grid window,
        # focused as it reappears, overlaps its upper part on this screen; a
        # click on the dialog's body brings it to the front.
        v.wait_screen(v.grid_window_shown, "the start mode again")
        v.click(v.w // 2 - 220, v.h // 2 + 55)
        v.wait_screen(lambda shot: v.grid_window_shown(shot) and v.login_dialog(shot),
                      "the start mode with the login dialog still open")

        # Left open while the user goes back: a file chosen then enters the
        # connected mode from the start mode. Its name is not valid UTF-8.
        c = open_archive(v, seen)
        seen.append(c)
        mark = v.mark()
        v.click_login_mode_button()
        v.wait_out(mark, "System state change: Login -> Startup")
        mark = v.mark()
        # Such a name cannot be typed, and with the location bar open GTK
        # takes its display name ("take\ufffd.json (invalid encoding)") as a
        # new file name; so the folder's bookmark in the side bar leads there,
        # and a double click on its one row picks it.
        s.xdotool("windowmove", "--sync", c, 0, 0)
        harness.wait_until(lambda: s.geometry(c)[0] < 100, 10, "the file dialog back in view")
        activate(s, c)
        cx, cy, _, _ = s.geometry(c)
        v.shot("bookmarks")
        s.xdotool("mousemove", cx + 60, cy + 155, "click", "1")
        time.sleep(1.0)
        v.shot("odd-folder")
        s.xdotool("mousemove", cx + 250, cy + 83, "click", "--repeat", "2", "--delay", "80", "1")
        wait_dialog_gone(s, c)
        expect_picked(v, mark, bad, "Startup -> Connected")
        wake_and_see_menu_bar(v, "non-utf8")
        if not v.login_dialog(v.shot()):
            raise HarnessError("the login dialog did not stay open in the connected mode")

        # Still responsive: the login dialog's close box returns to the start.
        dialog = v.login_dialog(v.shot())
        mark = v.mark()
        v.click_screen(*v.dialog_point(dialog, "close"))
        v.wait_out(mark, "System state change: Connected -> Startup")
        v.wait_screen(lambda shot: v.grid_window_shown(shot) and not v.login_dialog(shot), "the start mode")

        # The plain road: choose the grid, type the file's path.
        d = open_archive(v, seen)
        seen.append(d)
        mark = v.mark()
        type_location(v, d, good)
        wait_dialog_gone(s, d)
        expect_picked(v, mark, good.encode(), "Login -> Connected")
        wake_and_see_menu_bar(v, "typed-path")
        if v.p.stderr().strip():
            harness.log("stderr:\n" + v.p.stderr()[-2000:])
        v.finish()


if __name__ == "__main__":
    harness.run_test(test)
