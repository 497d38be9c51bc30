"""Starts of the real program in an unfriendly environment:

  closed streams   started with standard output and error closed: they end
                   up on the null device, and the log file holds log lines only;
  no session bus   no D-Bus session bus at all: the login's credential-store
                   call fails ("Still need password") and no bus daemon is
                   started that would outlive the program;
  no display       DISPLAY unset: the stop message speaks of the display.
"""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402

LOG_LINE = re.compile(r"^\d\d:\d\d:\d\d \[(WARN|ERROR)\] ")


def env_without(s, *names):
    env = s.program_env()
    env.update(ui.english_env())
    for n in names:
        env.pop(n, None)
    return env


def log_path(s):
    return os.path.join(s.home, ".local", "share", "quenlor", "velmont", "log.txt")


def closed_streams(s, exe):
    env = env_without(s)

    def close_out_and_err():
        os.close(1)
        os.close(2)

    proc = subprocess.Popen([exe], stdin=subprocess.DEVNULL, env=env, cwd=s.home, preexec_fn=close_out_and_err)
    try:
        wid = s.find_window("velmont", timeout=120)
        harness.wait_until(lambda: os.path.exists(log_path(s)) and "Logging to" in open(log_path(s)).read(), 30,
                           "the first log line")
        for fd in (1, 2):
            target = os.readlink("/proc/%d/fd/%d" % (proc.pid, fd))
            if target != "/dev/null":
                raise HarnessError("closed streams: descriptor %d is %s, not the null device" % (fd, target))
        time.sleep(1.0)  # the start-up lines are printed by now
        with open(log_path(s), encoding="utf-8", errors="replace") as f:
            foreign = [l for l in f.read().splitlines() if not LOG_LINE.match(l)]
        if foreign:
            raise HarnessError("closed streams: console lines went into the log file:\n" + "\n".join(foreign[:10]))
        s.close_window(wid)
        status = proc.wait(30)
        if status != 0:
            raise HarnessError("closed streams: exit status %s" % status)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)
    harness.log("closed streams: on the null device, the log file holds log lines only")


def autolaunched_bus_files(s):
    d = os.path.join(s.home, ".dbus", "session-bus")
    return [os.path.join(d, f) for f in os.listdir(d)] if os.path.isdir(d) else []


def stop_autolaunched_buses(s):
    """A bus daemon that a faulty run started: stopped by the process id it wrote."""
    for path in autolaunched_bus_files(s):
        with open(path, encoding="utf-8", errors="replace") as f:
            for m in re.finditer(r"^DBUS_SESSION_BUS_PID=(\d+)", f.read(), re.M):
                try:
                    os.kill(int(m.group(1)), signal.SIGTERM)
                except ProcessLookupError:
                    pass


def no_session_bus(s, build):
    base = s.program_env
    s.program_env = lambda: {k: v for k, v in base().items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    try:
        v = ui.Velmont(s, build, name="nobus")
        dialog = v.open_login_dialog()
        v.type_into(dialog, "user", "nobody")
        mark = v.press_login(dialog)
        v.wait_out(mark, "Still need password", timeout=60)
        v.finish()
        time.sleep(0.5)
        found = autolaunched_bus_files(s)
        if found:
            stop_autolaunched_buses(s)
            raise HarnessError("no session bus: the run autolaunched a bus daemon (%s)" % found)
    finally:
        s.program_env = base
    harness.log("no session bus: the store is unreachable and no bus daemon was started")


def no_display(s, exe):
    env = env_without(s, "DISPLAY", "WAYLAND_DISPLAY")
    r = subprocess.run([exe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       cwd=s.home, timeout=120)
    err = "\n".join(l for l in r.stderr.decode("utf-8", "replace").splitlines() if not harness.LOADER_LINE.match(l))
    if r.returncode == 0:
        raise HarnessError("no display: the program did not stop")
    if "display" not in err.lower() or "offscreen" in err or "Vulkan support" in err:
        raise HarnessError("no display: the stop message does not speak of the missing display:\n" + err)
    harness.log("no display: " + err.strip().splitlines()[-1])


def test(args):
    build = args["build_dir"]
    exe = os.path.join(build, "src", "velmont")
    with harness.Session(1280, 800, validation=False) as s:
        closed_streams(s, exe)
        no_display(s, exe)
        no_session_bus(s, build)


if __name__ == "__main__":
    harness.run_test(test)
