"""The program with a translation file whose every text is empty
(tests/fixtures/variants/emptytexts): it starts, opens the login mode and its
dialog for a grid, and ends on a close request with status 0; an empty label
never reaches the toolkit as a widget's identifier."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402


def test(args):
    build = args["build_dir"]
    exe = os.path.join(build, "tests", "variants", "emptytexts", "velmont")
    with harness.Session(1280, 800) as s:
        v = ui.Velmont(s, build, name="emptytexts", exe=exe)
        mark = v.mark()
        v.choose_grid(0)
        v.wait_out(mark, "System state change: Startup -> Login")
        time.sleep(2.0)  # the login group and its dialog draw a good many frames
        if not v.p.running():
            raise HarnessError("the program ended in the login mode (status %s)\n%s" %
                               (v.p.proc.returncode, v.p.describe()))
        v.finish()
        harness.log("every window drew with empty texts")


if __name__ == "__main__":
    harness.run_test(test)
