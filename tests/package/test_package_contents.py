"""The Debian package as a file: its name and fields, where its files go, that its dependencies
cover every library its program and web process extension load, and that desktop-file-validate,
appstreamcli and lintian accept it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

DEB = os.environ.get("TAVRO_DEB", "")
VERSION = os.environ.get("TAVRO_VERSION", "")
APP_ID = "com.fennickworks.tavro"
APPDIR = "./usr/lib/tavro-desktop"

# path in the package              what it is   where a link points
LAYOUT = [
    ("./usr/bin/tavro-desktop", "link", "../lib/tavro-desktop/tavro-desktop"),
    (APPDIR + "/tavro-desktop", "program", None),
    (APPDIR + "/tavro-web-extensions/libtavro-web-extension.so", "file", None),
    (APPDIR + "/bundled-public/favicon.ico", "file", None),
    (APPDIR + "/bundled-public/cards/painted/ember-drake.png", "file", None),
    ("./usr/share/applications/%s.desktop" % APP_ID, "file", None),
    ("./usr/share/metainfo/%s.metainfo.xml" % APP_ID, "file", None),
    ("./usr/share/icons/hicolor/32x32/apps/%s.png" % APP_ID, "file", None),
    ("./usr/share/icons/hicolor/64x64/apps/%s.png" % APP_ID, "file", None),
    ("./usr/share/icons/hicolor/128x128/apps/%s.png" % APP_ID, "file", None),
    ("./usr/share/icons/hicolor/256x256/apps/%s.png" % APP_ID, "file", None),
    ("./usr/share/icons/hicolor/512x512/apps/%s.png" % APP_ID, "file", None),
    ("./usr/share/man/man6/tavro-desktop.6.gz", "file", None),
    ("./usr/share/doc/tavro-desktop/copyright", "file", None),
    ("./usr/share/doc/tavro-desktop/changelog.gz", "file", None),
]
ELF_FILES = [APPDIR + "/tavro-desktop", APPDIR + "/tavro-web-extensions/libtavro-web-extension.so"]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=240, **kwargs)


def listing():
    """{path: (mode, owner, link target or None)} from `dpkg-deb --contents`."""
    entries = {}
    for line in run(["dpkg-deb", "--contents", DEB]).stdout.splitlines():
        mode, owner, _size, _date, _time, rest = line.split(None, 5)
        path, _, target = rest.partition(" -> ")
        entries[path.rstrip("/") if path != "./" else path] = (mode, owner, target or None)
    return entries


def depends_names(depends):
    """Package names of a Depends: field ("a (>= 1), b | c" -> {"a", "b", "c"})."""
    names = set()
    for alternative in re.split(r"[,|]", depends):
        names.add(alternative.strip().split(" ", 1)[0])
    return names


def needed_libraries(path):
    out = run(["readelf", "--dynamic", "--wide", path]).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def library_package(soname):
    """The installed package that holds a library, found through the linker's cache."""
    for line in run(["ldconfig", "-p"]).stdout.splitlines():
        name, _, path = line.strip().partition(" => ")
        if name.split(" ", 1)[0] == soname and "x86-64" in name:
            owner = run(["dpkg-query", "--search", os.path.realpath(path)])
            if owner.returncode != 0:
                owner = run(["dpkg-query", "--search", path])
            return owner.stdout.split(":", 1)[0].strip() if owner.returncode == 0 else None
    return None


@unittest.skipUnless(DEB, "TAVRO_DEB names no package (run through ctest)")
class PackageFileTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(DEB):
            raise AssertionError("no package at %s (the package.deb test makes it)" % DEB)
        cls.root = tempfile.mkdtemp(prefix="tavro-deb-")
        subprocess.run(["dpkg-deb", "--extract", DEB, cls.root], check=True, timeout=120)
        cls.entries = listing()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "--field", DEB, name]).stdout.strip()

    def test_name_and_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(DEB), "tavro-desktop_%s_%s.deb" % (VERSION, arch))
        want = {"Package": "tavro-desktop", "Version": VERSION, "Architecture": arch,
                "Section": "x11", "Priority": "optional", "Recommends": "webp-pixbuf-loader"}
        self.assertEqual({name: self.field(name) for name in want}, want)
        self.assertTrue(self.field("Description").startswith("Tavro card game"))

    def test_layout(self):
        for path, kind, target in LAYOUT:
            with self.subTest(path=path):
                self.assertIn(path, self.entries)
                mode, owner, link = self.entries[path]
                self.assertEqual(owner, "root/root")
                self.assertEqual(mode[0], {"link": "l"}.get(kind, "-"))
                self.assertEqual(link, target)
                if kind == "program":
                    self.assertEqual(mode, "-rwxr-xr-x")
        outside = [p for p in self.entries if not (p == "./" or p == "./usr" or p.startswith("./usr/"))]
        self.assertEqual(outside, [])
        self.assertEqual([p for p in self.entries if p.startswith("./usr/local")], [])

    def test_modes_are_the_packages_not_the_builders_umask(self):
        # The package is made under umask 000 (CMakeLists.txt): a mode that followed the umask
        # would show as writable by all.
        programs = {APPDIR + "/tavro-desktop"}
        for path, (mode, owner, _link) in sorted(self.entries.items()):
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if mode[0] == "d":
                    self.assertEqual(mode, "drwxr-xr-x")
                elif mode[0] == "l":
                    self.assertEqual(mode, "lrwxrwxrwx")
                else:
                    self.assertEqual(mode, "-rwxr-xr-x" if path in programs else "-rw-r--r--")
        # The folders on the way are in the listing too, down to the program's own.
        for folder in ("./usr", "./usr/bin", "./usr/lib", APPDIR, APPDIR + "/bundled-public",
                       "./usr/share/applications"):
            self.assertIn(folder, self.entries)

    def test_depends_cover_every_library_the_binaries_load(self):
        depends = self.field("Depends")
        names = depends_names(depends)
        # dpkg-shlibdeps gives the lowest version of each library that has symbol versions
        self.assertRegex(depends, r"libwebkitgtk-6\.0-4 \(>= [^)]+\)")
        for elf in ELF_FILES:
            for soname in needed_libraries(os.path.join(self.root, elf)):
                with self.subTest(binary=elf, library=soname):
                    package = library_package(soname)
                    self.assertIsNotNone(package, "no installed package holds " + soname)
                    self.assertIn(package.split(":", 1)[0], names)
        self.assertTrue({"libgtk-4-1", "libwebkitgtk-6.0-4"} <= names, depends)

    def test_binaries_are_stripped(self):
        for elf in ELF_FILES:
            with self.subTest(binary=elf):
                sections = run(["readelf", "--section-headers", "--wide",
                                os.path.join(self.root, elf)]).stdout
                self.assertNotIn(".debug_info", sections)
                self.assertNotIn(".symtab", sections)

    def test_desktop_entry_validates_and_starts_the_launcher(self):
        entry = os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID)
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=/usr/bin/tavro-desktop", lines)
        self.assertIn("Icon=" + APP_ID, lines)

    def test_appstream_metadata_validates(self):
        metainfo = os.path.join(self.root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Also as installed: the desktop entry and icons it names are in the same tree.
        result = run(["appstreamcli", "validate-tree", "--no-net", self.root])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        for part in ["<id>%s</id>" % APP_ID, "<name>Tavro</name>", "<summary>", "<description>",
                     "<screenshot type=\"default\">", "<metadata_license>", "<project_license>",
                     "<release version=\"%s\"" % VERSION,
                     "<launchable type=\"desktop-id\">%s.desktop</launchable>" % APP_ID]:
            self.assertIn(part, text)

    def test_lintian_finds_no_errors(self):
        result = run(["lintian", "--display-info", DEB])
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPXO]: ", line)]
        # the log says what remains
        print("lintian:\n  " + "\n  ".join(tags or ["(nothing)"]), file=sys.stderr)
        self.assertEqual([t for t in tags if t.startswith("E: ")], [], result.stderr)
        self.assertNotIn("internal error", result.stderr)


if __name__ == "__main__":
    unittest.main()
