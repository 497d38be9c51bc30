"""Start-up failures of the real program, each with an asset directory of its
own (tests/fixtures/variants/<name>/, built as build/tests/variants/<name>/velmont)
or a broken data directory:

  nomenus      no translation file: stops at once, no box, grid list not read;
  nogrids      no grid list: the blocking "Start-up failure" box, then the stop
               message with the file name as passed and its cause;
  badpicture   the third grid's picture is missing: three grid lines, the box,
               then the stop message naming the picture's full path;
  log dir      the log directory cannot be created: stops before any window;
  log file     the log file cannot be created (a directory stands in its place).

A stop writes its message on the error stream and ends with a non-zero status.
"""

import errno
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402
import harness  # noqa: E402
from harness import HarnessError  # noqa: E402

BOX = "Start-up failure"
ENV = {"LC_ALL": "", "LC_MESSAGES": "", "LANG": "en_US.UTF-8"}


def variant(build, name):
    path = os.path.join(build, "tests", "variants", name, "velmont")
    if not os.path.exists(path):
        raise HarnessError("variant %s is not built (re-run cmake): %s" % (name, path))
    return path


def variant_assets(source, name):
    return os.path.join(source, "tests", "fixtures", "variants", name)


def box_ids(session):
    return [wid for wid, n in session.windows() if n == BOX]


def wait_for_stop_without_box(session, program, what, timeout=60):
    """The program must end by itself, and no failure box may appear meanwhile."""
    deadline = time.monotonic() + timeout
    while program.running():
        if box_ids(session):
            raise HarnessError("%s: a %r box appeared\n%s" % (what, BOX, program.describe()))
        if time.monotonic() > deadline:
            raise HarnessError("%s: the program did not stop\n%s" % (what, program.describe()))
        time.sleep(0.05)
    status = program.wait(5)
    if status == 0:
        raise HarnessError("%s: exit status 0 after a start-up failure\n%s" % (what, program.describe()))
    return status


def through_box(session, program, what):
    """Waits for the failure box, checks that the program waits for the user
    (still running, stop message not yet written), and closes the box with
    Return as a user would. Answers the exit status."""
    wid = session.find_window(BOX, timeout=60)
    time.sleep(1.0)
    if not program.running():
        raise HarnessError("%s: the program ended while its box was still shown\n%s" % (what, program.describe()))
    if "Start up failure" in program.stderr():
        raise HarnessError("%s: the stop message came before the box was closed" % what)
    x, y, w, h = session.geometry(wid)
    if w < 100 or h < 50:
        raise HarnessError("%s: the box is only %dx%d" % (what, w, h))
    session.xdotool("windowactivate", "--sync", wid)
    session.xdotool("windowfocus", "--sync", wid)
    session.xdotool("key", "--window", wid, "Return")
    status = program.wait(30)
    if not session.window_gone(wid):
        raise HarnessError("%s: the box is still there after the program ended" % what)
    if status == 0:
        raise HarnessError("%s: exit status 0 after a start-up failure\n%s" % (what, program.describe()))
    return status


def expect_stderr(program, pattern, what):
    text = expect.program_stderr(program)
    if not re.fullmatch(pattern, text):
        raise HarnessError("%s: error stream\n%r\ndoes not match\n%r" % (what, text, pattern))


def expect_stdout(program, lines, what):
    expect.console_lines(program.stdout().splitlines(), lines, what)


def test(args):
    build = args["build_dir"]
    source = args["source_dir"] or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    no_such_file = expect.os_error(errno.ENOENT)

    with harness.Session(1280, 800) as s:
        log_dir = os.path.join(s.home, ".local", "share", "quenlor", "velmont")
        log_lines = ["Proj dirs data local dir: " + expect.quoted(log_dir),
                     "Log path: " + expect.quoted(os.path.join(log_dir, "log.txt"))]

        # --- nomenus: no box, the grid list is not read --------------------------------
        p = s.run([variant(build, "nomenus")], name="nomenus", extra_env=ENV)
        wait_for_stop_without_box(s, p, "nomenus")
        menus = os.path.join(variant_assets(source, "nomenus"), "locales", "menus.json")
        expect_stderr(p, re.escape("Trouble loading language translation files: Translation file: %s\n\n"
                                   "Caused by:\n    0: Failed to open the translations file: %s\n    1: " %
                                   (expect.quoted(menus), expect.quoted(menus))) + no_such_file, "nomenus")
        # The theme line and the grid lines come after the translations.
        expect_stdout(p, log_lines, "nomenus")
        p.assert_no_validation_messages()

        # --- nogrids: the box, then the stop message with the name as passed -----------
        p = s.run([variant(build, "nogrids")], name="nogrids", extra_env=ENV)
        through_box(s, p, "nogrids")
        expect_stderr(p, re.escape('Start up failure: Failed to open the grid select params config file: '
                                   '"grids.json"\n\nCaused by:\n    ') + no_such_file, "nogrids")
        expect_stdout(p, log_lines + ["Dark mode: Light -> false"], "nogrids")
        p.assert_no_validation_messages()
        with open(os.path.join(log_dir, "log.txt"), encoding="utf-8") as f:
            log = f.read()
        if "GuiEvent" in log:
            raise HarnessError("nogrids: a GUI event was handled after the failed set-up:\n" + log)

        # --- badpicture: three grid lines, the box, the picture's full path -------------
        p = s.run([variant(build, "badpicture")], name="badpicture", extra_env=ENV)
        through_box(s, p, "badpicture")
        assets = variant_assets(source, "badpicture")
        pictures = [("Fixture Verse", "First", "first.png"), ("Fixture Verse", "Second", "second.png"),
                    ("Other Verse", "Third", "missing.png")]
        grid_lines = ["Metaverse: %s Grid: %s Picture bar image file: %s" %
                      (m, g, expect.quoted(os.path.join(assets, "grids", f))) for m, g, f in pictures]
        expect_stdout(p, log_lines + ["Dark mode: Light -> false"] + grid_lines, "badpicture")
        missing = os.path.join(assets, "grids", "missing.png")
        expect_stderr(p, re.escape("Start up failure: Unable to open image file %s for grid menu\n\nCaused by:\n    "
                                   % expect.quoted(missing)) + no_such_file, "badpicture")
        p.assert_no_validation_messages()

        # --- the log directory cannot be created ------------------------------------------
        blocker = os.path.join(s.tmp, "blocker")
        with open(blocker, "w") as f:
            f.write("a regular file where a directory should be\n")
        data_home = os.path.join(blocker, "below")
        env = dict(ENV, XDG_DATA_HOME=data_home)
        p = s.run([os.path.join(build, "src", "velmont")], name="nologdir", extra_env=env)
        wait_for_stop_without_box(s, p, "log dir")
        bad_dir = os.path.join(data_home, "quenlor", "velmont")
        expect_stderr(p, re.escape("Unable to figure out where to put log files.: Trouble creating logging "
                                   "directory: %s\n\nCaused by:\n    " % expect.quoted(bad_dir)) +
                      expect.os_error(errno.ENOTDIR), "log dir")
        # The first line is printed before the directory is made, the second not.
        expect_stdout(p, ["Proj dirs data local dir: " + expect.quoted(bad_dir)], "log dir")
        if any(n == "velmont" for _, n in s.windows()):
            raise HarnessError("log dir: a main window was left behind")

        # --- the log file cannot be created -------------------------------------------------
        data_home = os.path.join(s.tmp, "data-with-dir")
        in_the_way = os.path.join(data_home, "quenlor", "velmont", "log.txt")
        os.makedirs(in_the_way)
        env = dict(ENV, XDG_DATA_HOME=data_home)
        p = s.run([os.path.join(build, "src", "velmont")], name="nologfile", extra_env=env)
        wait_for_stop_without_box(s, p, "log file")
        expect_stderr(p, re.escape("Unable to create log file: ") + expect.os_error(errno.EISDIR), "log file")
        expect_stdout(p, ["Proj dirs data local dir: " + expect.quoted(os.path.dirname(in_the_way)),
                          "Log path: " + expect.quoted(in_the_way)], "log file")
        harness.log("all five start-up failures behave")


if __name__ == "__main__":
    harness.run_test(test)
