"""The shell: one run of tavro-desktop on a private profile, what it writes, and a copy of the
program with its own resource directory."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from .processes import HERE, _no_core, _stop_group, describe_status, descendants
from .waits import deadline_poll
from .x11 import WindowState, clipboard_text, find_client, x_env, xdotool


USER_AGENT = "TavroDesktop/0.1 (linux)"
IDENTIFIER = "com.fennickworks.tavro"
MIN_INNER = (960, 600)

# The settings file the shell writes at first start: the defaults in the written form, 84 bytes.
DEFAULT_SETTINGS_FILE = (b'{\n  "display": {\n    "width": 1280,\n    "height": 800,\n'
                         b'    "mode": "windowed"\n  }\n}\n')


def written_form(width, height, mode):
    return ('{\n  "display": {\n    "width": %d,\n    "height": %d,\n    "mode": %s\n  }\n}\n'
            % (width, height, json.dumps(mode, ensure_ascii=False))).encode()


def page_form(width, height, mode):
    return {"display": {"width": width, "height": height, "mode": mode}}


def shell_binary():
    path = os.environ.get("TAVRO_DESKTOP_BIN")
    if not path:
        path = os.path.join(HERE, "..", "..", "build", "dev", "src", "shell", "tavro-desktop")
    return os.path.abspath(path)


def have_shell_binary():
    return os.access(shell_binary(), os.X_OK)


class Profile:
    """The per-user directories one or more runs of the shell share."""

    def __init__(self, workdir):
        self.root = tempfile.mkdtemp(prefix="profile-", dir=workdir)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.cache = os.path.join(self.root, "cache")
        for path in (self.home, self.config, self.data, self.cache):
            os.makedirs(path)
        # Short on purpose: the engine puts its bus proxies' sockets here, and a socket path
        # longer than sun_path (108 bytes) is cut off, after which the proxies collide.
        self.runtime = tempfile.mkdtemp(prefix="tavro-rt-")

    def stop(self):
        shutil.rmtree(self.runtime, ignore_errors=True)

    @property
    def settings_path(self):
        return os.path.join(self.config, IDENTIFIER, "settings.json")

    def write_settings(self, content):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "wb") as f:
            f.write(content)

    def read_settings(self):
        try:
            with open(self.settings_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    @property
    def reports_dir(self):
        """The folder of the log and the crash reports: XDG_STATE_HOME is left unset, so the
        shell takes ~/.local/state."""
        return os.path.join(self.home, ".local", "state", IDENTIFIER)

    def read_log(self):
        """The shell's log, "" before it has one."""
        try:
            with open(os.path.join(self.reports_dir, "tavro.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def env(self):
        return {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_CACHE_HOME": self.cache, "XDG_RUNTIME_DIR": self.runtime}


# The sanitized run's settings: the sanitizers' options, and GLib's and WebKit's allocators made
# plain malloc so that LeakSanitizer sees each object and what refers to it.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "G_SLICE", "Malloc")


class Shell:
    """One run of tavro-desktop. Its environment is built from scratch, so nothing of the
    machine's desktop (DISPLAY, session bus, a real profile) leaks in."""

    def __init__(self, workdir, profile, display=None, bus=None, url=None, binary=None,
                 extra_env=None, name="shell", display_env=None):
        self.display = display
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        # A sanitized shell's options (where its reports go) come from the test's environment.
        env.update({k: v for k, v in os.environ.items() if k in SANITIZER_VARIABLES})
        env.update(profile.env())
        if display:
            env["DISPLAY"] = display
        # A Wayland display: its socket's runtime directory replaces the profile's.
        env.update(display_env or {})
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        if url is not None:
            env["TAVRO_DESKTOP_URL"] = url
        env.update(extra_env or {})
        self.env = env
        self.binary = binary or shell_binary()
        self.stdout_path = os.path.join(workdir, name + ".stdout")
        self.stderr_path = os.path.join(workdir, name + ".stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.binary], env=env, stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL, cwd=profile.home,
                                         start_new_session=True, preexec_fn=_no_core)
        self.pid = self.proc.pid
        self.wid = None

    def alive(self):
        """Raises when the shell has ended; for waits that only a running shell can satisfy."""
        if self.proc.poll() is not None:
            raise AssertionError("tavro-desktop ended with %s; stderr:\n%s"
                                 % (describe_status(self.proc.returncode), self.stderr()))

    def window(self, timeout=30):
        """The shell's top-level window, found by its _NET_WM_PID among the managed clients."""
        if self.wid is None:
            self.wid = deadline_poll(lambda: find_client(self.display, pid=self.pid), timeout,
                                     interval=0.1, alive=self.alive)
            if not self.wid:
                raise AssertionError("no window of tavro-desktop appeared within %ss" % timeout)
        return self.wid

    def state(self):
        return WindowState(self.display, self.window())

    def close_window(self):
        """Closes the window as its title bar's close button would."""
        subprocess.run([sys.executable, os.path.join(HERE, "xclient.py"), "close", self.window()],
                       env=x_env(self.display), check=True, timeout=20)

    def click(self, x, y):
        """A left click at (x, y) of the window's client area, as a user's mouse gives it."""
        subprocess.run([sys.executable, os.path.join(HERE, "xclient.py"), "click", self.window(),
                        str(x), str(y)], env=x_env(self.display), check=True, timeout=20)

    def press(self, *keys):
        """Gives the window the keyboard focus and types `keys` (xdotool names: "ctrl+a")."""
        xdotool(self.display, "windowfocus", "--sync", self.window())
        xdotool(self.display, "key", "--delay", "50", *keys)

    def shown_text(self):
        """The text the window shows, as a user would take it: select all, copy, paste."""
        self.press("ctrl+a", "ctrl+c")
        return clipboard_text(self.display)

    def wait_shown_text(self, *parts, timeout=30):
        """Waits until the window shows a text holding every one of `parts`; returns it."""
        seen = []

        def has_all():
            text = self.shown_text()
            seen.append(text)
            return text if all(p in text for p in parts) else None

        text = deadline_poll(has_all, timeout, interval=0.3, alive=self.alive)
        if not text:
            raise AssertionError("the window never showed %r; last seen: %r"
                                 % (parts, seen[-1] if seen else None))
        return text

    def web_processes(self):
        """Pids of the engine's web processes working for this shell."""
        return [pid for pid, comm in descendants(self.pid) if comm.startswith("WebKitWebProces")]

    def resident_kib(self):
        """The shell's resident memory (VmRSS), in KiB."""
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS for pid %d" % self.pid)

    def _report_paths(self):
        # The sanitizers write to "<log_path>.<pid>" (see tests/window/CMakeLists.txt).
        paths = []
        for variable in SANITIZER_VARIABLES:
            for option in self.env.get(variable, "").split(":"):
                if option.startswith("log_path="):
                    paths.append("%s.%d" % (option[len("log_path="):], self.pid))
        return paths

    def sanitized(self):
        """Whether this shell runs with the sanitizers' options (the fuzz preset's window tests)."""
        return bool(self._report_paths())

    def sanitizer_reports(self):
        """The reports (ASan, LSan, UBSan) this shell has written so far."""
        reports = []
        for path in self._report_paths():
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    reports.append(f.read())
        return reports

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        _stop_group(self.proc)


def _stop_parts(parts):
    for part in reversed(parts):
        part.stop()
        if isinstance(part, Shell):
            text = part.stderr()
            if text:
                # ctest shows this only when a test fails; the no-warning test asserts on it.
                sys.stderr.write("---- %s ----\n%s\n" % (part.stderr_path, text))
    del parts[:]


# What travels with the executable: the web process extension's folder (the https form of the
# custom schemes needs it). Art comes from bundled-public beside the executable.
COMPANIONS = ["tavro-web-extensions"]


def install_copy(target_dir, files, symlinks=(), companions=COMPANIONS, binary=None):
    """Copies the program (`binary`, else the one under test) and its companions into target_dir
    and writes bundled-public there from `files` ({relative path: bytes}) and `symlinks`
    ([(relative link path, link text)]).
    A copy, not a symlink: the resource directory is where /proc/self/exe points."""
    binary = binary or shell_binary()
    os.makedirs(target_dir, exist_ok=True)
    copy = os.path.join(target_dir, os.path.basename(binary))
    shutil.copy2(binary, copy)
    for name in companions:
        source = os.path.join(os.path.dirname(binary), name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target_dir, name))
    public = os.path.join(target_dir, "bundled-public")
    for rel, content in files.items():
        path = os.path.join(public, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    for rel, link in symlinks:
        path = os.path.join(public, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.symlink(link, path)
    return copy
