"""End-to-end harness: runs a program on a private X server with a window
manager, software Vulkan and the validation layer, and drives and inspects it
from outside like a user would.

Python standard library only; external tools: Xvfb, openbox, xwininfo, xprop,
wmctrl, xdotool and ImageMagick's import.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation"
VALIDATION_MANIFEST = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"
# Hazards between GPU work that lacks barriers or dependencies are reported
# too (they draw correctly on one driver and garbage on the next).
SYNC_VALIDATION = "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"

# What the validation layer writes for each finding it reports.
VALIDATION_PATTERN = re.compile(r"Validation (Error|Warning|Performance Warning|Information)|VUID-|UNASSIGNED-")
# The loader's own diagnostics (VK_LOADER_DEBUG=layer), which prove the layer
# was loaded; they are left out of the program's output as tests see it.
LOADER_LINE = re.compile(r"^(?:[A-Z]+ +\| +)?LAYER:")
LAYER_LOADED = 'Insert instance layer "%s"' % VALIDATION_LAYER


def srgb8(linear):
    """8-bit sRGB encoding of a linear value, as an sRGB render target stores it."""
    c = linear * 12.92 if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(c * 255)


# The clear colour (0.10, 0.05, 0.10) is below the tonemapper's knee (0.6), so
# it passes unchanged and only the sRGB encoding applies: (89, 63, 89).
CLEAR = (srgb8(0.10), srgb8(0.05), srgb8(0.10))
assert CLEAR == (89, 63, 89), CLEAR


def close_to(actual, expected, tolerance):
    """Whether two colours agree in every channel within `tolerance`."""
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def teal(rgb):
    """The lit faces of the demonstration cube."""
    r, g, b = rgb
    return g > r + 100 and b > r + 100 and abs(g - b) < 40


class HarnessError(AssertionError):
    pass


def log(message):
    print("[harness] " + message, flush=True)


def stop_process(p, timeout=5):
    """Ends a helper process that may still run: a termination request,
    then a kill if it has not ended within `timeout` seconds."""
    if p is None or p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait(timeout)


def wait_until(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Image:
    """A screenshot as RGB bytes."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def from_ppm(raw):
        # P6 header: magic, width, height, maxval, each after white space;
        # comments start with '#'.
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        pos += 1
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise HarnessError("unexpected screenshot format %r" % fields)
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, raw[pos:pos + width * height * 3])

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise HarnessError("pixel (%d, %d) outside %dx%d" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


class Program:
    """A program started by a Session; its output goes to two files."""

    def __init__(self, session, argv, name, extra_env=None):
        self.session = session
        self.name = name
        self.stdout_path = os.path.join(session.tmp, name + ".stdout")
        self.stderr_path = os.path.join(session.tmp, name + ".stderr")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        log("start " + " ".join(argv))
        self.started = time.monotonic()
        env = session.program_env()
        env.update(extra_env or {})
        self.proc = subprocess.Popen(argv, stdout=self._out, stderr=self._err, stdin=subprocess.DEVNULL,
                                     env=env, cwd=session.home)

    def _read(self, path):
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout(self):
        return self._read(self.stdout_path)

    def stderr(self, include_loader=False):
        text = self._read(self.stderr_path)
        if include_loader:
            return text
        return "".join(l for l in text.splitlines(True) if not LOADER_LINE.match(l))

    def running(self):
        return self.proc.poll() is None

    def wait_for_line(self, text, timeout=30, stream="stdout"):
        """Waits until a whole line of `stream` ("stdout", "stderr" or "any")
        contains `text` (a string or a compiled pattern); answers the line."""

        def find():
            sources = {"stdout": [self.stdout()], "stderr": [self.stderr()],
                       "any": [self.stdout(), self.stderr()]}[stream]
            for source in sources:
                for line in source.splitlines():
                    if (text.search(line) if hasattr(text, "search") else text in line):
                        return line
            if not self.running():
                raise HarnessError("%s exited (status %s) before printing %r\n%s" %
                                   (self.name, self.proc.returncode, text, self.describe()))
            return None

        return wait_until(find, timeout, "%s to print %r" % (self.name, text))

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("%s did not exit within %.0f s\n%s" % (self.name, timeout, self.describe()))

    def kill(self):
        if self.running():
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(10)

    def validation_messages(self):
        return [l for l in (self.stdout() + self.stderr()).splitlines() if VALIDATION_PATTERN.search(l)]

    def assert_no_validation_messages(self):
        found = self.validation_messages()
        if found:
            raise HarnessError("validation layer reported %d message(s):\n%s" % (len(found), "\n".join(found[:20])))
        if self.session.validation and LAYER_LOADED not in self.stderr(include_loader=True):
            raise HarnessError("the validation layer was not loaded into %s" % self.name)

    def describe(self):
        return "--- stdout ---\n%s\n--- stderr ---\n%s" % (self.stdout()[-4000:], self.stderr()[-4000:])

    def close_files(self):
        self._out.close()
        self._err.close()


class Session:
    """A private X server with openbox and private home and XDG directories.

    Use as a context manager; everything started is stopped at the end."""

    def __init__(self, width=1280, height=800, validation=True, keep=False):
        self.width, self.height = width, height
        self.validation = validation
        self.keep = keep or bool(os.environ.get("E2E_KEEP"))
        self.programs = []
        self._helpers = []

    # -- set-up ----------------------------------------------------------------
    def __enter__(self):
        for tool in ("Xvfb", "openbox", "xwininfo", "xprop", "wmctrl", "xdotool", "import"):
            if not shutil.which(tool):
                raise HarnessError("missing tool: " + tool)
        if self.validation and not os.path.exists(VALIDATION_MANIFEST):
            raise HarnessError("the Vulkan validation layer is not installed (" + VALIDATION_MANIFEST + ")")
        self.tmp = tempfile.mkdtemp(prefix="e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        for d in (self.home, self.runtime, os.path.join(self.home, ".config"), os.path.join(self.home, ".cache"),
                  os.path.join(self.home, ".local", "share")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        try:
            self._start_display()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start_display(self):
        # Xvfb picks a free display itself and reports its number when it is
        # ready: choosing a number here could race with a session started at
        # the same moment, and both would then talk to one server.
        read_end, write_end = os.pipe()
        xvfb_log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        try:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                     "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
                                    stdout=xvfb_log, stderr=xvfb_log, stdin=subprocess.DEVNULL,
                                    pass_fds=(write_end,))
        finally:
            os.close(write_end)
        self._helpers.append(xvfb)
        reported = b""
        deadline = time.monotonic() + 15
        try:
            while not reported.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report its display in time")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise HarnessError("Xvfb did not start (see %s)" % os.path.join(self.tmp, "xvfb.log"))
                reported += chunk
        finally:
            os.close(read_end)
        self.display = ":%d" % int(reported.strip())
        if not self._x_ok():
            raise HarnessError("Xvfb on %s does not answer" % self.display)
        ob_log = open(os.path.join(self.tmp, "openbox.log"), "wb")
        ob = subprocess.Popen(["openbox"], env=self.helper_env(), stdout=ob_log, stderr=ob_log,
                              stdin=subprocess.DEVNULL)
        self._helpers.append(ob)
        wait_until(lambda: self.tool(["wmctrl", "-m"], check=False).returncode == 0, 15, "openbox to start")
        log("display %s with openbox" % self.display)

    def _x_ok(self):
        return self.tool(["xwininfo", "-root"], check=False).returncode == 0

    def helper_env(self):
        env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG", "LC_ALL", "USER", "LOGNAME")}
        env.update(DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        return env

    def program_env(self):
        env = self.helper_env()
        # The private D-Bus session of scripts/test, when there is one.
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        env["VK_ICD_FILENAMES"] = LAVAPIPE_ICD
        if self.validation:
            env["VK_INSTANCE_LAYERS"] = VALIDATION_LAYER
            env["VK_LAYER_ENABLES"] = SYNC_VALIDATION
            env["VK_LOADER_DEBUG"] = "layer"
        return env

    def __exit__(self, exc_type, exc, tb):
        for p in self.programs:
            p.kill()
            p.close_files()
        for h in reversed(self._helpers):
            stop_process(h)
        if exc_type is not None:
            for p in self.programs:
                log("output of %s:\n%s" % (p.name, p.describe()))
        if self.keep:
            log("kept " + self.tmp)
        elif hasattr(self, "tmp"):
            shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    # -- programs and tools --------------------------------------------------------
    def run(self, argv, name=None, extra_env=None):
        argv = list(argv)
        if os.sep in argv[0]:
            argv[0] = os.path.abspath(argv[0])  # programs run in the private home
        p = Program(self, argv, name or os.path.basename(argv[0]), extra_env)
        self.programs.append(p)
        return p

    def tool(self, argv, check=True, timeout=30):
        r = subprocess.run(argv, env=self.helper_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout, stdin=subprocess.DEVNULL)
        if check and r.returncode != 0:
            raise HarnessError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                       r.stderr.decode("utf-8", "replace")))
        return r

    def windows(self):
        """(id, name) of every window, from xwininfo -root -tree."""
        # A window that goes away while xwininfo walks the tree makes it fail
        # (BadWindow); the next walk sees the tree without it.
        for attempt in range(10):
            r = self.tool(["xwininfo", "-root", "-tree"], check=attempt == 9)
            if r.returncode == 0:
                break
            time.sleep(0.05)
        out = r.stdout.decode("utf-8", "replace")
        found = []
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-fA-F]+) "(.*)":', line)
            if m:
                found.append((m.group(1), m.group(2)))
        return found

    def find_window(self, name, timeout=30):
        """The id of the window named exactly `name` (the client window, not
        the window manager's frame, which has no name)."""

        def find():
            ids = [wid for wid, n in self.windows() if n == name]
            return ids[0] if ids else None

        return wait_until(find, timeout, "a window named %r" % name)

    def window_gone(self, wid):
        return all(w != wid for w, _ in self.windows())

    def geometry(self, wid):
        """(x, y, width, height) of a window's inner area on the screen."""
        out = self.tool(["xwininfo", "-id", wid]).stdout.decode()
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))

    def window_state(self, wid):
        out = self.tool(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout.decode()
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))

    def screenshot(self):
        raw = self.tool(["import", "-window", "root", "-depth", "8", "ppm:-"]).stdout
        return Image.from_ppm(raw)

    def close_window(self, wid):
        """A close request through the window manager, as a user makes it."""
        self.tool(["wmctrl", "-ic", wid])

    def xdotool(self, *args):
        return self.tool(["xdotool"] + [str(a) for a in args])


def main_args():
    """--build-dir and --source-dir as ctest passes them."""
    args = {"build_dir": None, "source_dir": None}
    argv = sys.argv[1:]
    while argv:
        key = argv.pop(0)
        if key in ("--build-dir", "--source-dir") and argv:
            args[key[2:].replace("-", "_")] = argv.pop(0)
        else:
            raise SystemExit("unknown argument " + key)
    if not args["build_dir"]:
        raise SystemExit("--build-dir is required")
    return args


def run_test(test):
    """Runs test(args) and exits 0 on success, 1 with the reason on failure."""
    args = main_args()
    try:
        test(args)
    except HarnessError as e:
        print("FAIL: %s" % e, flush=True)
        sys.exit(1)
    print("PASS", flush=True)
    sys.exit(0)
