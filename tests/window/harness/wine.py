"""Wine: the Windows program and its tests."""

import os
import shutil
import subprocess


WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"


class WinePrefix:
    """A private Wine prefix: one per test run, under the build directory, booted once and shared
    by that run's tests. Its wineserver is stopped by stop(). Mono and Gecko are left out (no
    download prompts, a fast first boot); nothing the tests run needs .NET or the HTML engine."""

    def __init__(self, path, user=None):
        self.path = os.path.abspath(path)
        self.user = user  # Wine names the prefix's user folder after $USER when it boots

    def env(self, display=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "HOME": os.environ.get("HOME", "/root"),
               "WINEPREFIX": self.path, "WINEARCH": "win64", "WINEDEBUG": "-all",
               "WINEDLLOVERRIDES": "mscoree,mshtml="}
        if self.user:
            env["USER"] = self.user
        if display:
            env["DISPLAY"] = display
        return env

    def booted(self):
        return os.path.exists(os.path.join(self.path, "system.reg"))

    def boot(self):
        """A fresh prefix: the old one (if any) is stopped and removed first."""
        self.stop()
        shutil.rmtree(self.path, ignore_errors=True)
        subprocess.run([WINE, "wineboot", "--init"], env=self.env(), check=True, timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # The registry reaches disk only when the server has written it out.
        subprocess.run([WINESERVER, "-w"], env=self.env(), timeout=120)

    def set_dpi(self, dpi, display=None):
        """The display scale Wine reports to every program of this prefix (96 = 100 %)."""
        self.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(dpi), "/f", display=display)

    def reg(self, *args, display=None):
        """Runs Wine's reg. On a display: the first program of a wineserver session starts the
        session's desktop on that program's display, and the monitors of every later program
        are that desktop's (a desktop started without a display has one 1024 x 768 monitor)."""
        subprocess.run([WINE, "reg", *args], env=self.env(display), check=True, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def reg_value(self, key, name=None, display=None):
        """A registry value's data as Wine's reg prints it (the key's default value when `name`
        is None); None when there is no such value."""
        which = ["/ve"] if name is None else ["/v", name]
        done = subprocess.run([WINE, "reg", "query", key, *which], env=self.env(display),
                              timeout=60, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace")
        for line in done.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                return parts[2]
        return None

    def unix_path(self, *parts):
        """A folder of the prefix's C: drive, e.g. unix_path("users", user, "AppData")."""
        return os.path.join(self.path, "drive_c", *parts)

    def user_dir(self):
        users = os.path.join(self.path, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        return os.path.join(users, names[0])

    def popen(self, args, display=None, extra_env=None, **kwargs):
        env = self.env(display)
        env.update(extra_env or {})
        return subprocess.Popen([WINE, *args], env=env, **kwargs)

    def stop(self):
        """Ends the prefix's programs and its wineserver, and waits until the server is gone: a
        program started while it is still going down fails at once."""
        if os.path.isdir(self.path):
            for flag in ("-k", "-w"):
                subprocess.run([WINESERVER, flag], env=self.env(), timeout=60,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
