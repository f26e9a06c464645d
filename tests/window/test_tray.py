"""Tray icons from an admitted page (127.0.0.1:3001), read back by a small tray host of the test's
own (tray_host.py) on the shell's private session bus: no tray host, the item's properties and
menu, changes, clicks in the menu, removal, argument errors, and icons ending with their document.
Tests run in name order."""

import base64

import harness
from harness import DriverPageTestCase
from tray_host import TrayHost

NO_TRAY = ("no system tray is running: nothing owns org.kde.StatusNotifierWatcher on the "
           "session bus")


def arg_error(key, command, detail):
    return "invalid args `%s` for command `%s`: %s" % (key, command, detail)


class TrayTest(DriverPageTestCase):
    def tray_host(self):
        host = TrayHost(self.bus.address)
        self.addCleanup(host.stop)
        return host

    def make(self, command, args):
        report = self.page.invoke(command, args)
        return self.assert_ok(report, msg=command)

    def call(self, command, args):
        return self.page.invoke(command, args)

    def test_a_without_a_tray_host_new_fails(self):
        self.assert_rejected(self.call("tray.new", {"id": "t"}), NO_TRAY)
        self.assert_ok(self.call("tray.get_by_id", {"id": "t"}), None)

    def test_b_icon_menu_and_clicks(self):
        host = self.tray_host()
        # 2 x 1: opaque red, half-transparent blue
        icon = self.make("image.from_rgba", {"rgba": base64.b64encode(
            bytes([255, 0, 0, 255, 0, 0, 255, 128])).decode(), "width": 2, "height": 1})
        hello = self.make("menu.new", {"kind": "item", "id": "hello", "text": "Say_hello",
                                       "accelerator": "Ctrl+H"})
        mute = self.make("menu.new", {"kind": "check", "id": "mute", "text": "Mute"})
        sep = self.make("menu.new", {"kind": "separator"})
        deep = self.make("menu.new", {"kind": "item", "id": "deep", "text": "Deep",
                                      "enabled": False})
        sub = self.make("menu.new", {"kind": "submenu", "text": "More", "items": [deep]})
        menu = self.make("menu.new", {"kind": "menu", "items": [hello, mute, sep, sub]})
        tray = self.make("tray.new", {"id": "main", "icon": icon, "tooltip": "Tavro tip",
                                      "title": "Tavro tray", "menu": menu})
        self.assertTrue(host.wait(lambda: len(host.items) == 1), "the item registered")
        service = host.items[0][0]
        self.assertTrue(service.startswith("org.kde.StatusNotifierItem-"), service)

        props = host.properties(service)
        self.assertEqual(props["Title"], "Tavro tray")
        self.assertEqual(props["Id"], "main")
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertEqual(props["Menu"], "/MenuBar")
        self.assertTrue(props["ItemIsMenu"])
        self.assertEqual(props["ToolTip"][2], "Tavro tip")
        # ARGB, big-endian, per pixel
        self.assertEqual(props["IconPixmap"], [(2, 1, [255, 255, 0, 0, 128, 0, 0, 255])])

        layout = host.menu(service, props["Menu"])
        items = layout["children"]
        self.assertEqual([c["id"] for c in items], [hello, mute, sep, sub])
        self.assertEqual(items[0]["props"]["label"], "Say__hello")  # '_' is not a mnemonic
        self.assertEqual(items[0]["props"]["shortcut"], [["Control", "H"]])
        self.assertEqual(items[1]["props"]["toggle-type"], "checkmark")
        self.assertEqual(items[1]["props"]["toggle-state"], 0)
        self.assertEqual(items[2]["props"]["type"], "separator")
        self.assertEqual(items[3]["props"]["children-display"], "submenu")
        self.assertEqual(items[3]["children"][0]["props"]["enabled"], False)

        # A click in the panel's menu flips the check item, as in a pop-up, and the page hears of
        # it; so it does of a click on the icon.
        self.assert_ok(self.page.run("""
          window.heard = [];
          for (const name of ["menu", "tray"]) {
            await window.__TAVRO__.listen(name, (e) => window.heard.push([e.event, e.payload]));
          }
          return 1;"""))
        host.click_menu(service, props["Menu"], mute)
        self.assertTrue(harness.deadline_poll(
            lambda: self.call("menu.is_checked", {"rid": mute}).get("value") is True, 5))
        self.assertEqual(host.menu(service, "/MenuBar")["children"][1]["props"]["toggle-state"], 1)
        host.activate(service, 10, 20)
        heard = harness.deadline_poll(lambda: (lambda v: v if len(v) >= 2 else None)(
            self.page.run("return window.heard;").get("value") or []), 10)
        self.assertEqual(heard, [
            ["menu", {"id": "mute", "rid": mute, "checked": True}],
            ["tray", {"id": "main", "rid": tray, "type": "click", "x": 10, "y": 20}]])

        # Changes show at once.
        for command, args in [("tray.set_tooltip", {"rid": tray, "tooltip": "new tip"}),
                              ("tray.set_title", {"rid": tray, "title": None}),
                              ("tray.set_visible", {"rid": tray, "visible": False}),
                              ("tray.set_show_menu_on_left_click", {"rid": tray, "show": False}),
                              ("tray.set_icon", {"rid": tray, "icon": None}),
                              ("tray.set_icon_as_template", {"rid": tray, "as_template": True}),
                              ("tray.set_temp_dir_path", {"rid": tray, "path": "/tmp"})]:
            with self.subTest(command):
                self.assert_ok(self.call(command, args), None)
        props = host.properties(service)
        self.assertEqual(props["ToolTip"][2], "new tip")
        self.assertEqual(props["Title"], "Tavro")  # no title: the product's name
        self.assertEqual(props["Status"], "Passive")
        self.assertFalse(props["ItemIsMenu"])
        self.assertEqual(props["IconPixmap"], [])
        self.assert_ok(self.call("tray.set_menu", {"rid": tray, "menu": None}), None)
        self.assertEqual(host.properties(service)["Menu"], "/")

        # Found by id, removed by id: the item leaves the bus.
        self.assert_ok(self.call("tray.get_by_id", {"id": "main"}), tray)
        self.assert_ok(self.call("tray.remove_by_id", {"id": "main"}), True)
        self.assertTrue(host.wait(lambda: service in host.gone), "the item left the bus")
        self.assert_ok(self.call("tray.remove_by_id", {"id": "main"}), False)
        self.assert_rejected(self.call("tray.set_title", {"rid": tray, "title": "x"}),
                             "resource %d is not open" % tray)

    def test_c_errors(self):
        self.tray_host()
        image = self.make("image.from_rgba", {"rgba": "AAAAAA==", "width": 1, "height": 1})
        item = self.make("menu.new", {"kind": "item", "text": "x"})
        tray = self.make("tray.new", {"id": "dup"})
        cases = [
            ("tray.new", {"id": "dup"}, 'a tray icon with the id "dup" exists already'),
            ("tray.new", {"icon": item}, "resource %d is a menu item, not an image" % item),
            ("tray.new", {"menu": item}, "resource %d is a menu item, not a menu or submenu" % item),
            ("tray.new", {"tooltip": 5}, arg_error("tooltip", "tray.new",
                                                   "invalid type: integer 5, expected a string")),
            ("tray.set_title", {"rid": image, "title": "x"},
             "resource %d is an image, not a tray icon" % image),
            ("tray.set_icon", {"rid": tray}, arg_error(
                "icon", "tray.set_icon", "command tray.set_icon missing required key icon")),
            ("tray.set_icon_with_as_template", {"rid": tray, "icon": image}, arg_error(
                "as_template", "tray.set_icon_with_as_template",
                "command tray.set_icon_with_as_template missing required key as_template")),
            ("tray.set_visible", {"rid": tray, "visible": "no"}, arg_error(
                "visible", "tray.set_visible", 'invalid type: string "no", expected a boolean')),
            ("tray.get_by_id", {}, arg_error("id", "tray.get_by_id",
                                             "command tray.get_by_id missing required key id")),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assert_rejected(self.call(command, args), text)
        self.assert_ok(self.call("tray.set_icon_with_as_template",
                                 {"rid": tray, "icon": image, "as_template": False}), None)
        self.assert_ok(self.call("resources.close", {"rid": tray}), None)

    def test_z_icons_end_with_the_document(self):
        host = self.tray_host()
        self.make("tray.new", {"id": "doc"})
        self.assertTrue(host.wait(lambda: len(host.items) == 1))
        service = host.items[0][0]
        hellos = len(self.page.hellos)
        self.page.run("setTimeout(() => location.reload(), 50); return 1;")
        self.page.wait_hello(count=hellos + 1, timeout=30)
        self.assertTrue(host.wait(lambda: service in host.gone), "the old document's icon left")
        self.assert_ok(self.call("tray.get_by_id", {"id": "doc"}), None)
