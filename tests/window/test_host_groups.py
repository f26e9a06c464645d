"""The host operation groups path, resources, image and menu from an admitted page
(127.0.0.1:3001): a table of calls and answers per group, handles that end with their document,
the menu bar taking its place above the web view, and every operation of those groups and of
the tray and event groups refused to a foreign frame
(127.0.0.1:3002). One shell for the class; tests run in name order."""

import base64
import json
import os

import harness
from harness import WindowTestCase

ACL = "Command %s not allowed by ACL"
IDENTIFIER = harness.IDENTIFIER
TOO_LARGE = "pixels is too large: at most 16384 x 16384 and 256 MiB of pixels"


def arg_error(key, command, detail):
    return "invalid args `%s` for command `%s`: %s" % (key, command, detail)


def missing(key, command):
    return arg_error(key, command, "command %s missing required key %s" % (command, key))


# The operations of the groups added to the page API, as the access table admits them.
GROUPS = {
    "event": ["event.emit", "event.emit_to", "event.listen", "event.unlisten"],
    "image": ["image.from_bytes", "image.from_path", "image.from_rgba", "image.rgba",
              "image.size"],
    "menu": ["menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert",
             "menu.remove", "menu.remove_at", "menu.get", "menu.items", "menu.popup",
             "menu.set_as_app_menu", "menu.set_as_window_menu",
             "menu.set_as_windows_menu_for_nsapp", "menu.set_as_help_menu_for_nsapp",
             "menu.text", "menu.set_text", "menu.is_enabled", "menu.set_enabled",
             "menu.is_checked", "menu.set_checked", "menu.set_accelerator", "menu.set_icon"],
    "path": ["path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join",
             "path.normalize", "path.resolve", "path.resolve_directory"],
    "resources": ["resources.close"],
    "tray": ["tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon",
             "tray.set_icon_as_template", "tray.set_icon_with_as_template", "tray.set_menu",
             "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path", "tray.set_title",
             "tray.set_tooltip", "tray.set_visible"],
}


def uint8(data):
    return "new Uint8Array(%s)" % json.dumps(list(data))


class HostGroupsTest(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.page = cls.server(3001)
            cls.foreign = cls.server(3002, {"/frame_ops.html": (
                "text/html; charset=utf-8", harness.read_page("frame_ops.html"))})
            cls.user = cls.profile()
            # A desktop that exists, music that is named but missing, no videos entry.
            os.makedirs(os.path.join(cls.user.home, "Desktop"))
            with open(os.path.join(cls.user.config, "user-dirs.dirs"), "w") as f:
                f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_MUSIC_DIR="$HOME/Music"\n')
            # Images the page may read (its own data folder) and one it may not (home).
            cls.app_data = os.path.join(cls.user.data, IDENTIFIER)
            os.makedirs(cls.app_data, exist_ok=True)
            cls.own_png = os.path.join(cls.app_data, "own.png")
            with open(cls.own_png, "wb") as f:
                f.write(harness.png_bytes(3, 2, (10, 20, 30)))
            cls.secret_png = os.path.join(cls.user.home, "secret.png")
            with open(cls.secret_png, "wb") as f:
                f.write(harness.png_bytes(1, 1))
            os.symlink(cls.secret_png, os.path.join(cls.app_data, "link.png"))
            cls.shell = cls.start_shell(cls.user, server=cls.page)
            cls.page.wait_hello(timeout=60)
        except BaseException:
            cls.tearDownClass()
            raise

    def invoke(self, command, args=None, **kw):
        return self.page.invoke(command, args, **kw)

    def check_table(self, cases):
        """cases: (command, args or a JS expression in a 1-tuple, ("ok", value) or ("error", text))."""
        for command, args, (outcome, want) in cases:
            with self.subTest(command=command, args=args):
                if isinstance(args, tuple):
                    report = self.page.invoke(command, raw_args=args[0])
                else:
                    report = self.invoke(command, args)
                if outcome == "ok":
                    self.assert_ok(report)
                    self.assertEqual(report["value"], want)
                else:
                    self.assert_rejected(report, want)

    # ---- paths ------------------------------------------------------------------------------

    def test_a_paths(self):
        home = self.user.home
        self.check_table([
            ("path.basename", {"path": "/a/b.png"}, ("ok", "b.png")),
            ("path.basename", {"path": "/a/b/"}, ("ok", "b")),
            ("path.dirname", {"path": "/a/b.png"}, ("ok", "/a")),
            ("path.dirname", {"path": "b.png"}, ("ok", ".")),
            ("path.extname", {"path": "x.tar.gz"}, ("ok", ".gz")),
            ("path.extname", {"path": ".profile"}, ("ok", "")),
            ("path.is_absolute", {"path": "/x"}, ("ok", True)),
            ("path.is_absolute", {"path": "x"}, ("ok", False)),
            ("path.join", {"paths": ["a", "", "../b", "c/"]}, ("ok", "b/c/")),
            ("path.normalize", {"path": "/a//b/./../c"}, ("ok", "/a/c")),
            ("path.resolve", {"paths": ["x", "../y"]}, ("ok", home + "/y")),  # the shell's cwd
            ("path.resolve", {"paths": ["x", "/abs", "z"]}, ("ok", "/abs/z")),
            ("path.basename", {}, ("error", missing("path", "path.basename"))),
            ("path.basename", {"path": 1}, ("error", arg_error(
                "path", "path.basename", "invalid type: integer 1, expected a string"))),
            ("path.join", {"paths": "a"}, ("error", arg_error(
                "paths", "path.join", 'invalid type: string "a", expected a list of strings'))),
            ("path.dirname", {"path": "a\u0000b"}, ("error", arg_error(
                "path", "path.dirname", "a path cannot contain a NUL character"))),
            ("path.basename", ("new Uint8Array([1])",), ("error", arg_error(
                "path", "path.basename", "command path.basename expected a value for key path "
                "but the IPC call used a bytes payload"))),
        ])

    def test_a_well_known_directories(self):
        u = self.user
        program_dir = os.path.dirname(os.path.realpath(harness.shell_binary()))
        dirs = lambda name: {"directory": name}
        self.check_table([
            ("path.resolve_directory", dirs("home"), ("ok", u.home)),
            ("path.resolve_directory", dirs("config"), ("ok", u.config)),
            ("path.resolve_directory", dirs("data"), ("ok", u.data)),
            ("path.resolve_directory", dirs("cache"), ("ok", u.cache)),
            ("path.resolve_directory", dirs("app_data"), ("ok", self.app_data)),
            ("path.resolve_directory", dirs("runtime"), ("ok", u.runtime)),
            ("path.resolve_directory", dirs("temp"), ("ok", "/tmp")),
            ("path.resolve_directory", dirs("resources"), ("ok", program_dir)),
            ("path.resolve_directory", dirs("desktop"), ("ok", u.home + "/Desktop")),
            ("path.resolve_directory", dirs("music"), ("error",
             "the music directory is not available: %s/Music does not exist" % u.home)),
            ("path.resolve_directory", dirs("videos"), ("error",
             "the videos directory is not available: XDG_VIDEOS_DIR is not set in "
             "%s/user-dirs.dirs" % u.config)),
            # The shell keeps its log there, so the folder exists once it has started.
            ("path.resolve_directory", dirs("log"), ("ok", u.home + "/.local/state")),
        ])
        text = self.assert_rejected(self.invoke("path.resolve_directory", dirs("Home")), None)
        self.assertTrue(text.startswith(arg_error("directory", "path.resolve_directory",
                                                  'unknown directory "Home", expected one of home, ')),
                        text)

    # ---- images and resources --------------------------------------------------------------

    def make(self, command, args=None, raw=None):
        report = self.page.invoke(command, args, raw_args=raw)
        return self.assert_ok(report, msg=command)

    def test_b_images(self):
        png = harness.png_bytes(3, 2, (10, 20, 30))
        from_bytes = self.make("image.from_bytes", raw=uint8(png))
        from_path = self.make("image.from_path", {"path": self.own_png})
        pixels = bytes([255, 0, 0, 255, 0, 0, 255, 128])
        from_rgba = self.make("image.from_rgba", {"rgba": base64.b64encode(pixels).decode(),
                                                  "width": 2, "height": 1})
        self.assertEqual(len({from_bytes, from_path, from_rgba}), 3, "handles are distinct")
        opaque = base64.b64encode(bytes([10, 20, 30, 255]) * 6).decode()
        self.check_table([
            ("image.size", {"rid": from_bytes}, ("ok", {"width": 3, "height": 2})),
            ("image.rgba", {"rid": from_bytes}, ("ok", opaque)),
            ("image.rgba", {"rid": from_path}, ("ok", opaque)),
            ("image.rgba", {"rid": from_rgba}, ("ok", base64.b64encode(pixels).decode())),
            ("image.from_bytes", (uint8(b"<svg xmlns='http://www.w3.org/2000/svg'/>"),),
             ("error", "the image is not a PNG, JPEG, ICO or WebP file")),
            ("image.from_bytes", (uint8(harness.png_bytes(16385, 1)),),
             ("error", "an image of 16385 x 1 " + TOO_LARGE)),
            ("image.from_bytes", {"bytes": [1]}, ("error", arg_error(
                "bytes", "image.from_bytes", "command image.from_bytes expects the file's bytes "
                "as the payload (an ArrayBuffer or a typed array)"))),
            ("image.from_rgba", {"rgba": "", "width": 16384, "height": 4097},
             ("error", "an image of 16384 x 4097 " + TOO_LARGE)),
            ("image.from_rgba", {"rgba": "AAAA", "width": 1, "height": 1},
             ("error", arg_error("rgba", "image.from_rgba", "3 bytes for 1 x 1 pixels, expected 4"))),
            ("image.from_path", {"path": self.secret_png}, ("error",
             "image.from_path reads only the application's resource and data folders: "
             + self.secret_png)),
            ("image.from_path", {"path": os.path.join(self.app_data, "link.png")}, ("error",
             "image.from_path reads only the application's resource and data folders: "
             + os.path.join(self.app_data, "link.png"))),
            ("image.from_path", {"path": self.app_data + "/../../home/secret.png"}, ("error",
             "image.from_path reads only the application's resource and data folders: "
             + self.app_data + "/../../home/secret.png")),
            ("image.from_path", {"path": "own.png"},
             ("error", "the image path is not absolute: own.png")),
            ("image.from_path", {"path": "/etc/passwd"}, ("error",
             "image.from_path reads only the application's resource and data folders: /etc/passwd")),
        ])
        report = self.page.invoke("image.from_bytes", raw_args=uint8(png[:40]))
        self.assertTrue(self.assert_rejected(report, None).startswith(
            "the png image cannot be decoded: "), report)

    def test_b_images_decode_off_the_ui_thread(self):
        """Six 4096 x 2048 PNGs in a row: each decode runs on a worker, so while they are pending
        the window keeps answering the page's other calls, the first of them before any image.
        (Decoded on the UI thread, as before, every other call waited behind all six.)"""
        png = harness.png_bytes(4096, 2048)
        report = self.page.run("""
            const bytes = new Uint8Array(%s);
            const order = [];
            let pending = 6;
            const decodes = [];
            for (let i = 0; i < 6; ++i) {
              decodes.push(window.__TAVRO__.invoke("image.from_bytes", bytes).finally(() => {
                pending -= 1;
                order.push("image");
              }));
            }
            let answered = 0;
            while (pending > 0) {
              await window.__TAVRO__.invoke("app.name");
              if (pending > 0) {
                answered += 1;
                order.push("name");
              }
            }
            const rids = await Promise.all(decodes);
            const sizes = [];
            for (const rid of rids) {
              sizes.push(await window.__TAVRO__.invoke("image.size", {rid}));
              await window.__TAVRO__.invoke("resources.close", {rid});
            }
            return {order, answered, sizes};
        """ % json.dumps(list(png)), timeout=90)
        value = self.assert_ok(report)
        self.assertEqual(value["order"][0], "name", value["order"])
        self.assertGreaterEqual(value["answered"], 2, value["order"])
        self.assertEqual(value["sizes"], [{"width": 4096, "height": 2048}] * 6)

    def test_b_resources(self):
        rid = self.make("image.from_rgba", {"rgba": "AAAAAA==", "width": 1, "height": 1})
        item = self.make("menu.new", {"kind": "item", "text": "x"})
        self.check_table([
            ("image.size", {"rid": item}, ("error", "resource %d is a menu item, not an image" % item)),
            ("menu.text", {"rid": rid}, ("error",
             "resource %d is an image, not a menu or menu item" % rid)),
            ("resources.close", {"rid": rid}, ("ok", None)),
            ("resources.close", {"rid": rid}, ("error", "resource %d is not open" % rid)),
            ("image.size", {"rid": rid}, ("error", "resource %d is not open" % rid)),
            ("resources.close", {"rid": 987654}, ("error", "resource 987654 is not open")),
            ("resources.close", {"rid": "1"}, ("error", arg_error(
                "rid", "resources.close", 'invalid type: string "1", expected u64'))),
            ("resources.close", {}, ("error", missing("rid", "resources.close"))),
        ])

    # ---- menus -------------------------------------------------------------------------------

    def view_height(self):
        return self.assert_ok(self.invoke("webview.size"))["height"]

    def test_c_menus(self):
        icon = self.make("image.from_rgba", {"rgba": base64.b64encode(bytes(16 * 16 * 4)).decode(),
                                             "width": 16, "height": 16})
        open_ = self.make("menu.new", {"kind": "item", "id": "open", "text": "Open",
                                       "accelerator": "CmdOrCtrl+O"})
        mute = self.make("menu.new", {"kind": "check", "id": "mute", "text": "Mute",
                                      "checked": True})
        pic = self.make("menu.new", {"kind": "icon", "id": "pic", "text": "Picture", "icon": icon})
        sep = self.make("menu.new", {"kind": "separator"})
        quit_ = self.make("menu.new", {"kind": "predefined", "action": "quit"})
        file_ = self.make("menu.new", {"kind": "submenu", "text": "File",
                                       "items": [open_, mute, pic, sep, quit_]})
        bar = self.make("menu.new", {"kind": "menu", "items": [file_]})
        default = self.make("menu.create_default", {})
        self.check_table([
            ("menu.items", {"rid": bar}, ("ok", [
                {"rid": file_, "kind": "submenu", "id": "", "text": "File"}])),
            ("menu.get", {"rid": bar, "id": "mute"}, ("ok", mute)),
            ("menu.text", {"rid": quit_}, ("ok", "Quit")),
            ("menu.set_text", {"rid": open_, "text": "Open_File"}, ("ok", None)),
            ("menu.text", {"rid": open_}, ("ok", "Open_File")),
            ("menu.is_checked", {"rid": mute}, ("ok", True)),
            ("menu.set_checked", {"rid": mute, "checked": False}, ("ok", None)),
            ("menu.is_checked", {"rid": mute}, ("ok", False)),
            ("menu.set_enabled", {"rid": open_, "enabled": False}, ("ok", None)),
            ("menu.is_enabled", {"rid": open_}, ("ok", False)),
            ("menu.set_accelerator", {"rid": open_, "accelerator": "Ctrl+Shift+F5"}, ("ok", None)),
            ("menu.set_icon", {"rid": pic, "icon": None}, ("ok", None)),
            ("menu.insert", {"rid": file_, "items": [sep], "position": 0}, ("ok", None)),
            ("menu.remove_at", {"rid": file_, "position": 0}, ("ok", sep)),
            ("menu.set_as_help_menu_for_nsapp", {"rid": bar}, ("ok", None)),
            ("menu.set_as_windows_menu_for_nsapp", {"rid": bar}, ("ok", None)),
        ])
        edit = self.assert_ok(self.invoke("menu.items", {"rid": default}))[1]
        self.assertEqual(edit["text"], "Edit")
        self.assertEqual([i["text"] for i in self.assert_ok(
            self.invoke("menu.items", {"rid": edit["rid"]}))],
            ["Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"])
        # Pop-ups open from the page's handler of the player's click, at a point or at the
        # pointer; each is closed (Escape) before the next click.
        shell_window = int(self.shell.window(), 16)
        for args in ({"rid": bar, "x": 40, "y": 30}, {"rid": default}):
            watcher = harness.MapWatcher(self.xserver.display)
            try:
                self.assert_ok(self.popup_on_click(self.shell, self.page, args), None, str(args))
                popup = harness.deadline_poll(
                    lambda: [w for w in watcher.seen() if int(w, 16) != shell_window], 10)
                self.assertTrue(popup, "the pop-up was mapped")
                harness.xdotool(self.xserver.display, "key", "Escape")
                self.assertTrue(harness.deadline_poll(
                    lambda: "IsViewable" not in harness.run_x(
                        self.xserver.display, ["xwininfo", "-id", popup[-1]], check=False),
                    10), "the pop-up closed")
            finally:
                watcher.stop()
        self.shell.alive()

    def test_c_menu_errors(self):
        bar = self.make("menu.new", {"kind": "menu"})
        sub = self.make("menu.new", {"kind": "submenu", "text": "S"})
        item = self.make("menu.new", {"kind": "item", "text": "I"})
        self.check_table([
            ("menu.new", {"kind": "box"}, ("error", arg_error(
                "kind", "menu.new", 'unknown kind "box", expected one of menu, submenu, item, '
                "check, icon, separator, predefined"))),
            ("menu.new", {"kind": "item", "accelerator": "Ctrl+Hyper+Q"}, ("error", arg_error(
                "accelerator", "menu.new", 'unknown modifier "Hyper" in "Ctrl+Hyper+Q"'))),
            ("menu.append", {"rid": bar, "items": [bar]}, ("error",
             "resource %d is a menu, which cannot go inside another; use a submenu" % bar)),
            ("menu.append", {"rid": sub, "items": [sub]}, ("error",
             "resource %d contains resource %d: a menu cannot hold itself" % (sub, sub))),
            ("menu.is_checked", {"rid": item}, ("error",
             "resource %d is a menu item, not a check item" % item)),
            ("menu.popup", {"rid": item}, ("error",
             "resource %d is a menu item, not a menu or submenu" % item)),
            ("menu.popup", {"rid": bar, "x": 1}, ("error", arg_error(
                "y", "menu.popup", "give both x and y, or neither for the pointer"))),
            ("menu.remove", {"rid": bar, "item": item}, ("error",
             "resource %d is not in menu %d" % (item, bar))),
            ("menu.set_as_window_menu", {}, ("error", missing("rid", "menu.set_as_window_menu"))),
        ])

    def test_d_menu_bar_sits_above_the_web_view(self):
        full = self.view_height()
        inner = self.assert_ok(self.invoke("window.inner_size"))
        bar = self.make("menu.create_default", {})
        self.assert_ok(self.invoke("menu.set_as_window_menu", {"rid": bar}), None)
        self.assertTrue(harness.deadline_poll(lambda: self.view_height() < full, 10),
                        "the bar takes room from the web view")
        self.assertEqual(self.assert_ok(self.invoke("window.inner_size")), inner,
                         "the window keeps its size")
        self.assert_ok(self.invoke("menu.set_as_app_menu", {"rid": None}), None)
        self.assertTrue(harness.deadline_poll(lambda: self.view_height() == full, 10),
                        "no bar, the whole window again")

    # ---- lifetime, refusal, last: navigation --------------------------------------------------

    def test_e_every_operation_is_built(self):
        # Called without arguments, each answers with something of its own: an argument error,
        # a failure text or a value, never "not available".
        for name in [n for group in GROUPS.values() for n in group]:
            with self.subTest(name):
                report = self.invoke(name, {})
                self.assertNotEqual(report.get("error"), name + " is not available in this shell")

    def test_e_foreign_frame_is_refused_everything(self):
        names = [name for group in GROUPS.values() for name in group]
        report = self.page.run("""
            const frame = document.createElement("iframe");
            frame.src = "http://127.0.0.1:3002/frame_ops.html#" + encodeURIComponent(%s);
            document.body.appendChild(frame);
            await new Promise(resolve => frame.addEventListener("load", resolve));
            return "loaded";""" % json.dumps(json.dumps(names)))
        self.assert_ok(report, "loaded")
        result = self.foreign.wait_result("frame_ops", timeout=60)["value"]
        self.assertEqual(sorted(result), sorted(names))
        for name, answer in result.items():
            with self.subTest(name):
                self.assertEqual(answer, {"ok": False, "error": ACL % name, "errorType": "string"})

    def test_z_handles_end_with_the_document(self):
        full = self.view_height()
        rid = self.make("image.from_rgba", {"rgba": "AAAAAA==", "width": 1, "height": 1})
        bar = self.make("menu.create_default", {})
        self.assert_ok(self.invoke("menu.set_as_window_menu", {"rid": bar}), None)
        hellos = len(self.page.hellos)
        self.page.run("setTimeout(() => location.reload(), 50); return 1;")
        self.page.wait_hello(count=hellos + 1, timeout=30)
        self.check_table([
            ("image.size", {"rid": rid}, ("error", "resource %d is not open" % rid)),
            ("menu.items", {"rid": bar}, ("error", "resource %d is not open" % bar)),
        ])
        self.assertTrue(harness.deadline_poll(lambda: self.view_height() == full, 10),
                        "the old document's menu bar is gone")
        # Ids keep counting: the new document's handles never collide with the old ones.
        self.assertGreater(self.make("image.from_rgba", {"rgba": "AAAAAA==", "width": 1,
                                                         "height": 1}), rid)

    def test_zz_quit_with_menus_shown_ends_with_status_0(self):
        # The document's state goes with the web view, after the window's widgets: tearing it
        # down at exit must not touch them.
        bar = self.make("menu.create_default", {})
        self.assert_ok(self.invoke("menu.set_as_window_menu", {"rid": bar}), None)
        self.assert_ok(self.popup_on_click(self.shell, self.page, {"rid": bar, "x": 5, "y": 5}),
                       None)
        self.page.run("return await window.__TAVRO__.invoke('quit_app', {});", wait=False)
        code = self.shell.wait_exit(timeout=20)
        self.assertEqual(code, 0, harness.describe_status(code))
        self.assertEqual(self.shell.stderr(), "")
