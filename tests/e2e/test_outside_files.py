"""Outside files at start-up, with the program variant whose asset directory
lies in the build tree (build/tests/scratch-assets/), filled anew per case:

  many grids    2,000 grids with small pictures and, first, one 20000x64
                picture (wider than lavapipe's 16384 texture limit): the
                window appears, the wide picture shows scaled, the list
                scrolls, no validation message, status 0 on close;
  not regular   the translation file and the grid list as /dev/zero and as a
                FIFO nobody writes to: refused at once under the read
                context (no box for the translations, the box for the list);
  quit          SIGTERM and the window's close request while a slow set-up
                decodes its pictures end the program before it is done.
"""

import os
import shutil
import signal
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expect  # noqa: E402
import harness  # noqa: E402
import velmont_ui  # noqa: E402
from harness import HarnessError  # noqa: E402

BOX = "Start-up failure"
ENV = velmont_ui.english_env()
MAGENTA = (255, 0, 255)
CYAN = (0, 255, 255)


def png(width, height, channels, row):
    """A PNG of `height` equal rows; `row` is one row's samples (bytes)."""
    colour_type = {1: 0, 3: 2, 4: 6}[channels]

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = (b"\0" + row) * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def entry(i, picture):
    return ('{"metaverse":"Verse %d","grid":"Grid %d","picture_bar":"%s","home_url":"https://example.org/%d"}'
            % (i, i, picture, i))


class Scratch:
    def __init__(self, build, source):
        self.dir = os.path.join(build, "tests", "scratch-assets")
        self.exe = os.path.join(build, "tests", "scratch", "velmont")
        self.menus_source = os.path.join(source, "assets", "locales", "menus.json")
        if not os.path.exists(self.exe):
            raise HarnessError("the scratch variant is not built (re-run cmake): " + self.exe)

    def reset(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "locales"))
        shutil.copy(self.menus_source, os.path.join(self.dir, "locales", "menus.json"))
        return self.dir

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def grids(self, entries):
        self.write("grids.json", '{"grids":[' + ",".join(entries) + "]}")


def wait_for_stop_without_box(session, program, what, timeout=60):
    deadline = time.monotonic() + timeout
    while program.running():
        if any(n == BOX for _, n in session.windows()):
            raise HarnessError("%s: a %r box appeared\n%s" % (what, BOX, program.describe()))
        if time.monotonic() > deadline:
            raise HarnessError("%s: the program did not stop\n%s" % (what, program.describe()))
        time.sleep(0.05)
    return program.wait(5)


def through_box(session, program, what):
    wid = session.find_window(BOX, timeout=60)
    session.xdotool("windowactivate", "--sync", wid)
    session.xdotool("windowfocus", "--sync", wid)
    session.xdotool("key", "--window", wid, "Return")
    status = program.wait(30)
    if status == 0:
        raise HarnessError("%s: exit status 0 after a start-up failure\n%s" % (what, program.describe()))


def check(cond, what):
    if not cond:
        raise HarnessError(what)


def many_grids(s, scratch):
    scratch.reset()
    half = 10000
    row = (bytes(MAGENTA) + b"\xff") * half + (bytes(CYAN) + b"\xff") * half
    scratch.write("wide.png", png(20000, 64, 4, row))
    scratch.write("small.png", png(32, 8, 3, b"\x40\x80\xc0" * 32))
    scratch.grids([entry(0, "wide.png")] + [entry(i, "small.png") for i in range(1, 2000)])
    v = velmont_ui.Velmont(s, None, name="many", exe=scratch.exe)
    lines = [l for l in v.stdout_lines() if l.startswith("Metaverse: ")]
    check(len(lines) == 2000, "%d grid lines, expected 2000" % len(lines))
    # The wide picture on the first bar: its left half magenta, its right half cyan.
    shot = v.shot("many")
    cx, cy = v.grid_point(0, "picture")
    left = shot.pixel(v.x + cx - 300, v.y + cy)
    right = shot.pixel(v.x + cx + 300, v.y + cy)
    check(velmont_ui.close_to(left, MAGENTA, 10) and velmont_ui.close_to(right, CYAN, 10),
          "the wide picture does not show: %s left, %s right" % (left, right))
    # Scrolling the list moves the wide picture out of sight.
    s.xdotool("mousemove", v.x + cx, v.y + cy + 200)
    for _ in range(20):
        s.xdotool("click", "5")
    v.wait_screen(lambda sh: not velmont_ui.close_to(sh.pixel(v.x + cx - 300, v.y + cy), MAGENTA, 10),
                  "the list scrolled")
    check(v.p.running(), "the program died while scrolling\n" + v.p.describe())
    v.finish()


def not_regular(s, scratch):
    fifo_cause = "Not a regular file (a FIFO)"
    zero_cause = "Not a regular file (a character device)"
    for kind, cause in (("zero", zero_cause), ("fifo", fifo_cause)):
        # The translation file: a stop without a box.
        scratch.reset()
        menus = scratch.path("locales", "menus.json")
        os.remove(menus)
        if kind == "zero":
            os.symlink("/dev/zero", menus)
        else:
            os.mkfifo(menus)
        scratch.grids([entry(0, "none.png")])
        p = s.run([scratch.exe], name="menus-" + kind, extra_env=ENV)
        wait_for_stop_without_box(s, p, "menus as " + kind)
        want = ("Trouble loading language translation files: Translation file: %s\n\nCaused by:\n"
                "    0: Failed to read the translations file\n    1: %s" % (expect.quoted(menus), cause))
        got = expect.program_stderr(p)
        check(got == want, "menus as %s: error stream\n%r\nexpected\n%r" % (kind, got, want))
        check(not any(l.startswith("Metaverse: ") for l in p.stdout().splitlines()),
              "menus as %s: the grid list was read" % kind)
        p.assert_no_validation_messages()

        # The grid list: the box, then the stop message.
        scratch.reset()
        grids = scratch.path("grids.json")
        if kind == "zero":
            os.symlink("/dev/zero", grids)
        else:
            os.mkfifo(grids)
        p = s.run([scratch.exe], name="grids-" + kind, extra_env=ENV)
        through_box(s, p, "grids as " + kind)
        want = ("Start up failure: Failed to read the grid select params config.\n\nCaused by:\n    %s" % cause)
        got = expect.program_stderr(p)
        check(got == want, "grids as %s: error stream\n%r\nexpected\n%r" % (kind, got, want))
        p.assert_no_validation_messages()


def quit_during_setup(s, scratch):
    """A slow set-up: 100 grids whose pictures are each 100,000 pixels wide
    (decoded, then scaled to the texture limit, one after the other)."""
    count = 100
    scratch.reset()
    scratch.write("slow.png", png(100000, 100, 1, bytes(range(256)) * 390 + bytes(160)))
    scratch.grids([entry(i, "slow.png") for i in range(count)])

    def grid_lines(p):
        return [l for l in p.stdout().splitlines() if l.startswith("Metaverse: ")]

    # SIGTERM: the process ends by the signal, before set-up is done.
    p = s.run([scratch.exe], name="sigterm", extra_env=ENV)
    p.wait_for_line("Metaverse: Verse 1 ", timeout=120)
    p.proc.send_signal(signal.SIGTERM)
    status = p.wait(30)
    check(status == -signal.SIGTERM, "SIGTERM during set-up: status %s\n%s" % (status, p.describe()))
    check(len(grid_lines(p)) < count, "SIGTERM came only after set-up (%d grid lines)" % len(grid_lines(p)))

    # The window's close request: status 0, as a close in the loop.
    p = s.run([scratch.exe], name="close", extra_env=ENV)
    p.wait_for_line("Metaverse: Verse 1 ", timeout=120)
    wid = s.find_window("velmont")
    s.close_window(wid)
    status = p.wait(30)
    check(status == 0, "close during set-up: status %s\n%s" % (status, p.describe()))
    check(len(grid_lines(p)) < count, "the close came only after set-up (%d grid lines)" % len(grid_lines(p)))
    check(s.window_gone(wid) or not p.running(), "the window stayed")
    p.assert_no_validation_messages()


def test(args):
    build = args["build_dir"]
    source = args["source_dir"] or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    scratch = Scratch(build, source)
    with harness.Session(1280, 800) as s:
        many_grids(s, scratch)
        not_regular(s, scratch)
        quit_during_setup(s, scratch)


if __name__ == "__main__":
    harness.run_test(test)
