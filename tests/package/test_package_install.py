"""The Debian package on this machine: apt-get installs it, /usr/bin/tavro-desktop runs the demo
page (every check of the demo test, against the installed program) with the art from the
installed folder and the settings in the player's own folder, and purging the package leaves
nothing of it behind but the player's files. Needs root, as installing does."""

import os
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
import harness  # noqa: E402
import test_demo  # noqa: E402

DEB = os.environ.get("TAVRO_DEB", "")
PACKAGE = "tavro-desktop"
LAUNCHER = "/usr/bin/tavro-desktop"
APPDIR = "/usr/lib/tavro-desktop"
ART_ORIGIN = "https://tavroasset.localhost/"
# Where a package's files could land; /usr/local is the administrator's (cmake --install).
SYSTEM_ROOTS = ["/usr", "/etc", "/opt", "/var/lib"]
OURS = ("tavro", "fennickworks")


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", *args],
                            env=env, capture_output=True, text=True, timeout=900)
    if result.returncode != 0:
        raise AssertionError("apt-get %s failed:\n%s%s" % (" ".join(args), result.stdout, result.stderr))


def installed():
    result = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stdout == "installed"


def package_files():
    return subprocess.run(["dpkg-query", "-L", PACKAGE], capture_output=True, text=True,
                          check=True).stdout.split()


def owned_by_a_package(path):
    return subprocess.run(["dpkg-query", "-S", path], capture_output=True).returncode == 0


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def stray_files():
    """Files and folders under the system's folders whose names are this program's."""
    found = []
    for root in SYSTEM_ROOTS:
        for folder, dirs, files in os.walk(root):
            if folder == "/usr/local":
                dirs[:] = []
                continue
            found += [os.path.join(folder, n) for n in dirs + files if any(o in n.lower() for o in OURS)]
    return found


@unittest.skipUnless(DEB, "TAVRO_DEB names no package (run through ctest)")
class InstalledPackageTest(test_demo.DemoPageTest):
    binary = LAUNCHER
    needs_shell = False
    shots_prefix = "installed"

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root")
        if installed():  # left by an interrupted run
            apt_get("purge", PACKAGE)
        cls.strays_before = stray_files()
        apt_get("install", "--no-install-recommends", os.path.abspath(DEB))
        try:
            cls.files = package_files()
            super().setUpClass()
        except BaseException:
            apt_get("purge", PACKAGE)
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if installed():  # a test stopped before test_z
            apt_get("purge", PACKAGE)

    def test_a2_the_installed_program_serves_the_installed_art(self):
        self.assertEqual(os.readlink("/proc/%d/exe" % self.shell.pid), APPDIR + "/tavro-desktop")
        art = self.ready["art"]
        self.assertGreater(len(art), 0)
        for picture in art:
            with self.subTest(src=picture["src"]):
                self.assertTrue(picture["src"].startswith(ART_ORIGIN))
                path = os.path.join(APPDIR, "bundled-public", picture["src"][len(ART_ORIGIN):])
                self.assertIn(path, self.files)
                if path.endswith(".png"):
                    self.assertEqual((picture["naturalWidth"], picture["naturalHeight"]), png_size(path))

    def test_b2_settings_are_in_the_players_folder_only(self):
        self.assertEqual(self.user.read_settings(), harness.DEFAULT_SETTINGS_FILE)
        # the running program wrote nothing beside itself
        written = []
        for folder, dirs, files in os.walk(APPDIR):
            written += [p for p in (os.path.join(folder, n) for n in dirs + files) if p not in self.files]
        self.assertEqual(written, [])

    def test_z_purging_leaves_only_the_players_files(self):
        apt_get("purge", PACKAGE)
        self.assertFalse(installed())
        # Folders the package shared with others (the icon theme's, /usr/bin) stay.
        left = [p for p in self.files
                if os.path.lexists(p) and not (os.path.isdir(p) and owned_by_a_package(p))]
        self.assertEqual(left, [])
        self.assertEqual(sorted(set(stray_files()) - set(self.strays_before)), [])
        self.assertFalse(os.path.lexists(APPDIR))
        # the player's own settings and web data are theirs to keep
        self.assertIsNotNone(self.user.read_settings())
        self.assertTrue(os.listdir(self.user.data))


if __name__ == "__main__":
    unittest.main()
