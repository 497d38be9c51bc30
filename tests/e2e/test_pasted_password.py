"""A password pasted into the login dialog leaves no copy in the program's
memory once the login has gone out: the clipboard text is set by another X
client (xclip), pasted with ctrl+v into the masked field, the login pressed,
and then every readable region of the running program is searched for the
password, as UTF-8 and as UTF-16."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402

PASSWORD = "Pasted-Secret-4711-xyzzy-Quokka!"


def copies_in_memory(pid, needles):
    """(region, offset, needle) for every place a needle stands in the process."""
    found = []
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)", line)
            if not m or m.group(3)[0] != "r" or m.group(4) in ("[vvar]", "[vsyscall]"):
                continue
            start, end = int(m.group(1), 16), int(m.group(2), 16)
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, ValueError, OverflowError):
                continue
            for needle in needles:
                at = data.find(needle)
                if at >= 0:
                    found.append((m.group(4) or "anonymous", hex(start + at), needle))
    return found


def test(args):
    if not shutil.which("xclip"):
        raise HarnessError("missing tool: xclip (scripts/install-deps)")
    build = args["build_dir"]
    with harness.Session(1280, 800, validation=False) as s:
        # No session bus: remembering the password fails quickly and the login goes on,
        # and no keyring is written.
        base = s.program_env
        s.program_env = lambda: {k: v for k, v in base().items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=s.helper_env())
        try:
            clip.stdin.write(PASSWORD.encode())
            clip.stdin.close()
            v = ui.Velmont(s, build, name="paste")
            dialog = v.open_login_dialog()
            # On a loaded machine a paste can reach the field before it has the
            # focus; a press without a password only asks again, so try anew.
            for attempt in range(4):
                v.click_screen(*v.dialog_point(dialog, "password"))
                time.sleep(0.5 + attempt)
                # Held across frames: a press and release within one frame are lost.
                v.s.xdotool("keydown", "ctrl")
                time.sleep(0.2)
                v.s.xdotool("keydown", "v")
                time.sleep(0.3)
                v.s.xdotool("keyup", "v")
                time.sleep(0.1)
                v.s.xdotool("keyup", "ctrl")
                time.sleep(0.5 + attempt)
                # The user name after the paste, so a paste never lands in its field.
                if attempt == 0:
                    v.type_into(dialog, "user", "paster")
                mark = v.press_login(dialog)
                harness.wait_until(lambda: any(l.startswith(("Attempting login", "Still need password"))
                                               for l in v.since(mark)[0]), 30, "the press to be answered")
                if "Still need password" not in v.since(mark)[0]:
                    break
                harness.log("the paste missed the field; again")
            v.wait_out(mark, "Attempting login to metaverse/velmontcommons/harbor/pass")
            requests = v.wait_log(mark, "GuiEvent: LoginStart(LoginParams { ", count=2)
            if "password_md5_opt: Some(<not shown>)" not in requests[0]:
                raise HarnessError("the pasted password did not reach the request: %s" % requests)
            time.sleep(1.0)  # some frames after the press
            found = copies_in_memory(v.p.proc.pid, [PASSWORD.encode("utf-8"), PASSWORD.encode("utf-16-le")])
            if found:
                raise HarnessError("copies of the pasted password remain in the program's memory: %s" % found)
            harness.log("no copy of the pasted password in the program's memory")
            v.finish()
        finally:
            harness.stop_process(clip)
            s.program_env = base


if __name__ == "__main__":
    harness.run_test(test)
