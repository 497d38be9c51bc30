"""The renderer framework end to end: the demonstration scene with an ImGui
window over it, in a maximized window that survives resizes, tiny sizes and
minimising, and ends with status 0 on a close request; no validation message
on the way."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


CLEAR, teal = harness.CLEAR, harness.teal


def close_to(actual, expected, tolerance=2):
    return harness.close_to(actual, expected, tolerance)


def check_frame(session, wid, what):
    x, y, w, h = session.geometry(wid)
    shot = session.screenshot()
    corner = shot.pixel(x + w - 4, y + h - 4)
    middle = shot.pixel(x + w // 2, y + h // 2)
    if not close_to(corner, CLEAR):
        raise harness.HarnessError("%s: corner pixel %s, expected the clear colour %s" % (what, corner, CLEAR))
    if not teal(middle):
        raise harness.HarnessError("%s: middle pixel %s is not the lit teal cube" % (what, middle))
    harness.log("%s: %dx%d corner %s middle %s" % (what, w, h, corner, middle))
    return shot, (x, y, w, h)


def test(args):
    exe = os.path.join(args["build_dir"], "tests", "framework_smoke", "framework_smoke")
    with harness.Session(1280, 800) as s:
        # Without a usable Vulkan driver the framework stops with a message.
        none = s.run([exe], name="no_adapter", extra_env={"VK_ICD_FILENAMES": "/nonexistent/icd.json"})
        status = none.wait(30)
        if status != 1 or "No usable Vulkan adapter was found" not in none.stderr():
            raise harness.HarnessError("without a driver: status %s\n%s" % (status, none.describe()))
        if "smoke: register_logger" not in none.stdout():
            raise harness.HarnessError("register_logger was not called before the device")

        p = s.run([exe])
        p.wait_for_line("smoke: first frame presented", timeout=60)
        wid = s.find_window("framework_smoke")
        state = s.window_state(wid)
        if not {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= state:
            raise harness.HarnessError("window not maximized: %s" % sorted(state))
        x, y, w, h = s.geometry(wid)
        if w < 1200 or h < 700:
            raise harness.HarnessError("maximized window is only %dx%d" % (w, h))
        time.sleep(0.5)
        shot, (x, y, w, h) = check_frame(s, wid, "maximized")
        # The ImGui window at (20, 20): its dark background covers the scene.
        gui = shot.pixel(x + 60, y + 75)
        if close_to(gui, CLEAR, 10) or sum(gui) > 150:
            raise harness.HarnessError("no GUI window drawn over the scene at (60, 75): %s" % (gui,))

        # Resize storm, tiny sizes included; the window manager only resizes
        # windows that are not maximized.
        s.tool(["wmctrl", "-ir", wid, "-b", "remove,maximized_vert,maximized_horz"])
        for size in [(800, 600), (300, 200), (1, 1), (2, 2), (1000, 700), (64, 32), (1, 300), (640, 1), (500, 400)]:
            s.xdotool("windowsize", wid, *size)
            time.sleep(0.05)
            if not p.running():
                raise harness.HarnessError("died during resize to %s\n%s" % (size, p.describe()))
        s.xdotool("windowsize", wid, 900, 600)
        p.wait_for_line("smoke: resize 900x600", timeout=20)
        time.sleep(0.5)
        check_frame(s, wid, "after resizes")

        # Minimise and restore.
        s.xdotool("windowminimize", wid)
        time.sleep(1.0)
        if not p.running():
            raise harness.HarnessError("died while minimised\n" + p.describe())
        s.xdotool("windowactivate", wid)
        time.sleep(1.0)
        check_frame(s, wid, "restored")

        s.close_window(wid)
        status = p.wait(30)
        if status != 0:
            raise harness.HarnessError("exit status %s after the close request\n%s" % (status, p.describe()))
        if "smoke: exit" not in p.stdout():
            raise harness.HarnessError("the program did not return from the loop normally")
        p.assert_no_validation_messages()
        harness.log(p.stdout().strip().splitlines()[-2])


if __name__ == "__main__":
    harness.run_test(test)
