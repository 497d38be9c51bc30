"""A keyring that never answers must not freeze the window. On a private bus
of its own, a Secret Service takes every call and never replies; the login
dialog's press (a stored digest to fetch, then a typed password to save)
leaves the program answering: a close request and SIGTERM end it at once,
long before any store deadline."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402

# What "at once" means here, on a loaded machine; the store's own deadline is a minute.
PROMPT = 10


class SilentBus:
    """A private session bus with the silent Secret Service on it."""

    def __enter__(self):
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.address = self.bus.stdout.readline().decode().strip()
        if not self.address:
            raise HarnessError("the private bus did not start")
        service = os.path.join(os.path.dirname(os.path.abspath(__file__)), "silent_secret_service.py")
        self.service = subprocess.Popen(["/usr/bin/python3", service, self.address], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
        if self.service.stdout.readline().decode().strip() != "ready":
            self.__exit__(None, None, None)
            raise HarnessError("the silent Secret Service did not start")
        return self

    def __exit__(self, *exc):
        for p in (self.service, self.bus):
            harness.stop_process(p)
        return False


def press(v, password=None):
    dialog = v.open_login_dialog()
    v.type_into(dialog, "user", "stuck")
    if password:
        v.type_into(dialog, "password", password)
    mark = v.press_login(dialog)
    # Long enough for the call to have gone out and hung.
    time.sleep(2.0)
    out, _ = v.since(mark)
    if "Still need password" in out or any(l.startswith("Attempting login") for l in out):
        raise HarnessError("the silent store answered? %s" % out)


def test(args):
    build = args["build_dir"]
    with harness.Session(1280, 800, validation=False) as s, SilentBus() as bus:
        env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}

        # A close request while the fetch of a stored digest hangs.
        v = ui.Velmont(s, build, name="close", extra_env=env)
        press(v)
        started = time.monotonic()
        s.close_window(v.wid)
        status = v.p.wait(PROMPT)
        harness.log("close request honoured after %.1f s (status %s)" % (time.monotonic() - started, status))
        if status != 0:
            raise HarnessError("the close request ended the program with status %s\n%s" % (status, v.p.describe()))

        # SIGTERM while the save of a typed password hangs.
        v = ui.Velmont(s, build, name="term", extra_env=env)
        press(v, password="no-answer")
        started = time.monotonic()
        v.p.proc.send_signal(signal.SIGTERM)
        status = v.p.wait(PROMPT)
        harness.log("SIGTERM honoured after %.1f s (status %s)" % (time.monotonic() - started, status))


if __name__ == "__main__":
    harness.run_test(test)
