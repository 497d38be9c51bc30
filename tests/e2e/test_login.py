"""The login road end to end, with the real program and a real keyring: the
grid's picture bar opens the login dialog, a typed password's digest text is
remembered in the Secret Service under the normalised names and used again
when only the user name is typed, the login request ends at the
unimplemented-feature window, the login-mode button and the dialog's close
box return to the start mode. The digest text never reaches the log file or
the console.

Faults: the keyring out of reach (a session bus address that leads nowhere),
a locked keyring (a keyring daemon of our own whose collection we lock), and
no xdg-open for the web buttons.

Runs inside the private keyring session of scripts/test."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import velmont_ui as ui  # noqa: E402
from harness import HarnessError  # noqa: E402

SERVICE = "metaverse/velmontcommons/harbor/pass"
LOGIN_TO = 'GuiEvent: LoginTo(GridSelectParams { data: GridSelectParamsData { metaverse: "Velmont Commons", '
LOGIN_START = "GuiEvent: LoginStart(LoginParams { "


def path_without_xdg_open():
    dirs = [d for d in os.environ.get("PATH", "").split(os.pathsep)
            if d and not os.access(os.path.join(d, "xdg-open"), os.X_OK)]
    return os.pathsep.join(dirs)


def open_dialog(v):
    mark = v.mark()
    dialog = v.open_login_dialog()
    records = v.wait_log(mark, LOGIN_TO, count=2)
    if len(records) != 2 or not all("[WARN]" in r for r in records):
        raise HarnessError("LoginTo should be logged twice at Warn: %s" % records)
    if 'login_url: Some("https://login.example.org/velmont-commons/harbor")' not in records[0]:
        raise HarnessError("LoginTo does not carry the Harbor grid: %s" % records[0])
    return dialog


def fill_in(v, dialog, user, password=None):
    v.type_into(dialog, "user", user)
    if password is not None:
        v.type_into(dialog, "password", password)
    time.sleep(0.3)


def expect_login_start(v, mark, user_name, digest="Some(<not shown>)"):
    records = v.wait_log(mark, LOGIN_START, count=2)
    for r in records:
        if 'user_name: "%s"' % user_name not in r or "password_md5_opt: %s" % digest not in r:
            raise HarnessError("unexpected LoginStart record: %s" % r)
        if "destination: Last" not in r or "auth_token: None" not in r:
            raise HarnessError("unexpected LoginStart record: %s" % r)
    v.wait_screen(v.unimplemented_window, "the unimplemented-feature window")
    if v.login_dialog(v.shot()):
        raise HarnessError("the login dialog is still open after the login request")


def back_to_start(v):
    """The login-mode button posts Startup."""
    mark = v.mark()
    v.click_login_mode_button()
    v.wait_out(mark, "System state change: Login -> Startup")
    v.wait_log(mark, "GuiEvent: Startup", count=2)
    v.wait_screen(v.grid_window_shown, "the grid-selection window again")


def close_with_close_box(v, dialog):
    mark = v.mark()
    v.click_screen(*v.dialog_point(dialog, "close"))
    v.wait_log(mark, "GuiEvent: Startup", count=2)
    v.wait_out(mark, "System state change: Login -> Startup")
    v.wait_screen(lambda shot: not v.login_dialog(shot) and v.grid_window_shown(shot),
                  "the start mode without the login dialog")
    out, log = v.since(mark)
    if any(LOGIN_START in l for l in log):
        raise HarnessError("the close box sent a login request")


def expect_still_need_password(v, dialog):
    mark = v.press_login(dialog)
    v.wait_out(mark, "Still need password")
    ui.wait_no_change(v, mark, 1.0)
    out, log = v.since(mark)
    if any(l.startswith("Attempting login") for l in out) or any(LOGIN_START in l for l in log):
        raise HarnessError("a login request went out without a password:\n%s" % "\n".join(out + log))
    if not v.login_dialog(v.shot("still-need-password")):
        raise HarnessError("the login dialog closed although it still needs a password")


def check_no_digest(v, digest):
    for what, text in (("log file", v.log_text()), ("stdout", v.p.stdout()), ("stderr", v.p.stderr())):
        if digest in text or digest[3:] in text:
            raise HarnessError("the password digest appears in the %s" % what)


def road(s, args, user, password, normalised):
    digest = ui.md5_digest_text(password)
    ui.secret_clear(SERVICE, normalised)
    v = ui.Velmont(s, args["build_dir"], name="velmont_road", extra_env={"PATH": path_without_xdg_open()})

    # The web button without a launcher: an error record, the mode unchanged.
    mark = v.mark()
    v.click_web_button(0)
    record = v.wait_log(mark, 'Trouble trying to open web page "%s": BrowserError { ' % ui.HARBOR["home_url"])
    if "[ERROR]" not in record[0] or "launcher not found" not in record[0]:
        raise HarnessError("unexpected browser error record: %s" % record[0])
    ui.wait_no_change(v, mark)
    if any("GuiEvent: " in l for l in v.since(mark)[1]):
        raise HarnessError("the web button posted an event: %s" % v.since(mark)[1])
    harness.log("web button without xdg-open: " + record[0])

    # Password typed, remember set.
    dialog = open_dialog(v)
    v.shot("login-dialog")
    fill_in(v, dialog, user, password)
    mark = v.press_login(dialog)
    v.wait_out(mark, "Attempting login to " + SERVICE)
    out = v.since(mark)[0]
    v.expect_in_order(out, ["Saving password", "Attempting login to " + SERVICE], "remembered login")
    if "Saving password failed" in out:
        raise HarnessError("saving into the private keyring failed:\n%s" % v.p.describe())
    expect_login_start(v, mark, user.strip())
    v.shot("unimplemented")
    stored = ui.secret_lookup(SERVICE, normalised)
    if stored != digest:
        raise HarnessError("keyring holds %r for (%s, %s), expected the digest text" % (stored, SERVICE, normalised))
    v.dismiss_unimplemented()
    back_to_start(v)

    # Only the user name: the remembered digest is used, nothing is written.
    dialog = open_dialog(v)
    fill_in(v, dialog, user)
    mark = v.press_login(dialog)
    v.wait_out(mark, "Attempting login to " + SERVICE)
    out = v.since(mark)[0]
    if "Saving password" in out or "Still need password" in out:
        raise HarnessError("the stored digest was not used:\n%s" % "\n".join(out))
    expect_login_start(v, mark, user.strip())
    v.dismiss_unimplemented()
    back_to_start(v)

    # A user with nothing stored, no password: the dialog waits; the close
    # box then returns to the start mode.
    dialog = open_dialog(v)
    fill_in(v, dialog, "Nobody.%d" % os.getpid())
    expect_still_need_password(v, dialog)
    close_with_close_box(v, dialog)

    check_no_digest(v, digest)
    v.finish()
    check_no_digest(v, digest)
    ui.secret_clear(SERVICE, normalised)


def store_fails(s, args, name, bus, user, password, why):
    """A run whose credential store cannot be used: a typed password still
    logs in, with the failure reported; without one the dialog waits."""
    digest = ui.md5_digest_text(password)
    v = ui.Velmont(s, args["build_dir"], name=name, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus})
    dialog = open_dialog(v)
    fill_in(v, dialog, user, password)
    mark = v.press_login(dialog)
    v.wait_out(mark, "Attempting login to " + SERVICE, timeout=90)
    out, log = v.since(mark)
    v.expect_in_order(out, ["Saving password", "Saving password failed", "Attempting login to " + SERVICE], why)
    failures = [l for l in log if "Unable to remember the password: " in l]
    if not failures or "[ERROR]" not in failures[0]:
        raise HarnessError("%s: no error record for the failed save:\n%s" % (why, "\n".join(log)))
    harness.log("%s: %s" % (why, failures[0]))
    expect_login_start(v, mark, user.strip())
    v.dismiss_unimplemented()
    back_to_start(v)

    dialog = open_dialog(v)
    fill_in(v, dialog, user)
    expect_still_need_password(v, dialog)
    expect_still_need_password(v, dialog)  # at every press
    close_with_close_box(v, dialog)
    check_no_digest(v, digest)
    v.finish()


class LockedKeyring:
    """A session bus and keyring daemon of our own, without a display, so an
    unlock prompt cannot be shown; the login collection holds one entry and
    is then locked."""

    def __init__(self, s):
        self.s = s
        self.dir = os.path.join(s.tmp, "locked")
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(os.path.join(home, ".local", "share"))
        os.makedirs(runtime, mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k in ("PATH", "USER", "LOGNAME", "LANG")}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.procs = []

    def __enter__(self):
        bus_path = os.path.join(self.dir, "bus")
        self.address = "unix:path=" + bus_path
        self.log = open(os.path.join(self.dir, "daemons.log"), "wb")
        self.procs.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + self.address],
                                           env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log))
        harness.wait_until(lambda: os.path.exists(bus_path), 15, "the private bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   env=self.env, stdin=subprocess.PIPE, stdout=self.log, stderr=self.log)
        self.procs.append(keyring)
        keyring.stdin.write(b"locked-keyring-test")
        keyring.stdin.close()
        harness.wait_until(self.has_secret_service, 20, "the keyring daemon on the private bus", interval=0.2)
        return self

    def call(self, argv, data=None):
        return subprocess.run(argv, env=self.env, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)

    def has_secret_service(self):
        r = self.call(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                       "string:org.freedesktop.secrets"])
        return r.returncode == 0 and b"boolean true" in r.stdout

    def store(self, service, user, secret):
        r = self.call(["secret-tool", "store", "--label=velmont locked test", "service", service, "user", user],
                      secret.encode())
        if r.returncode != 0:
            raise HarnessError("secret-tool store on the private keyring failed: %s" % r.stderr.decode())

    def lock(self):
        r = self.call(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                       "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                       "array:objpath:/org/freedesktop/secrets/collection/login"])
        if r.returncode != 0:
            raise HarnessError("locking the private keyring failed: %s" % r.stderr.decode())

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            harness.stop_process(p, timeout=10)
        self.log.close()
        return False


def test(args):
    ui.require_private_keyring()
    for tool in ("secret-tool", "dbus-daemon", "dbus-send", "gnome-keyring-daemon"):
        if not shutil.which(tool):
            raise HarnessError("missing tool: " + tool)
    pid = os.getpid()
    # Names of this process only: other tests share the keyring.
    user = " Test.User/One.%d " % pid
    normalised = "test#user|one#%d" % pid
    with harness.Session(1280, 800) as s:
        road(s, args, user, "  s3cret pw ", normalised)

        # No Secret Service at all: the bus address leads nowhere.
        store_fails(s, args, "velmont_no_keyring", "unix:path=" + os.path.join(s.tmp, "no-such-bus"),
                    " Absent.User ", "pw absent", "keyring out of reach")

        # A locked keyring whose unlock prompt cannot appear; a digest is
        # stored for the user, yet it cannot be read.
        with LockedKeyring(s) as locked:
            locked_user = "Locked.User"
            locked.store(SERVICE, "locked#user", ui.md5_digest_text("old"))
            locked.lock()
            store_fails(s, args, "velmont_locked_keyring", locked.address, locked_user, "pw locked",
                        "locked keyring")


if __name__ == "__main__":
    harness.run_test(test)
