// Tray icons through Shell_NotifyIconW under Wine: adding, hiding and removing as the
// notification area answers, the icon's pixels, the tooltip's limit, and the icon window's click
// messages as the core's "tray" events.

#include "host/win32/tray_win32.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <windowsx.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tavro::host::win32 {
namespace {

void pump() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

std::shared_ptr<Image> sample_image() {
  auto image = std::make_shared<Image>();
  image->width = 2;
  image->height = 2;
  image->rgba = {200, 100, 50, 255, 10, 20, 30, 128, 0, 0, 0, 0, 255, 255, 255, 255};
  return image;
}

TEST(Win32Tray, TooltipsKeepToTheFieldWholeCharacters) {
  const std::string emoji = "\xF0\x9F\x8E\xAE";  // U+1F3AE: two UTF-16 units
  struct Case {
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"Tavro \xC3\xA9t\xC3\xA9", 9},
      {std::string(127, 'a'), 127},
      {std::string(300, 'a'), 127},
      {std::string(126, 'a') + emoji, 126},  // the pair would end past the field: dropped whole
      {std::string(125, 'a') + emoji + "b", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    const std::wstring tip = tray_tooltip(c.text);
    EXPECT_EQ(tip.size(), c.units);
    if (!tip.empty()) {
      EXPECT_FALSE(tip.back() >= 0xD800 && tip.back() <= 0xDBFF);
    }
  }
  EXPECT_EQ(tray_tooltip(std::string(125, 'a') + emoji).substr(125), L"\U0001F3AE");
}

TEST(Win32Tray, MouseMessagesMeanWhatTheCoreSays) {
  const auto menu = std::make_shared<MenuNode>();
  menu->type = MenuKind::menu;
  TrayIcon with_menu;
  with_menu.menu = menu;
  TrayIcon right_only;
  right_only.menu = menu;
  right_only.show_menu_on_left_click = false;
  const TrayIcon plain;
  struct Case {
    const char* what;
    UINT message;
    const TrayIcon& icon;
    decltype(TrayClick::what) what_happens;
    std::string_view type;
  };
  const Case cases[] = {
      {"left, menu on left", WM_LBUTTONUP, with_menu, TrayClick::menu, ""},
      {"left, menu on right only", WM_LBUTTONUP, right_only, TrayClick::event, "click"},
      {"left, no menu", WM_LBUTTONUP, plain, TrayClick::event, "click"},
      {"double", WM_LBUTTONDBLCLK, with_menu, TrayClick::event, "double_click"},
      {"middle", WM_MBUTTONUP, plain, TrayClick::event, "middle_click"},
      {"right, menu", WM_CONTEXTMENU, right_only, TrayClick::menu, ""},
      {"right, no menu", WM_CONTEXTMENU, plain, TrayClick::nothing, ""},
      {"press", WM_LBUTTONDOWN, plain, TrayClick::nothing, ""},
      {"move", WM_MOUSEMOVE, plain, TrayClick::nothing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TrayClick click = tray_click(c.message, c.icon);
    EXPECT_EQ(click.what, c.what_happens);
    EXPECT_EQ(click.type, c.type);
  }
}

TEST(Win32Tray, IconsCarryTheImagesStraightAlpha) {
  const auto image = sample_image();
  OwnedIcon icon = icon_of(*image);
  ASSERT_TRUE(icon);
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
  const OwnedBitmap color(info.hbmColor);
  const OwnedBitmap mask(info.hbmMask);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = 2;
  header.bmiHeader.biHeight = -2;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(16);
  HDC screen = ::GetDC(nullptr);
  ASSERT_EQ(::GetDIBits(screen, color.get(), 0, 2, bgra.data(), &header, DIB_RGB_COLORS), 2);
  ::ReleaseDC(nullptr, screen);
  EXPECT_EQ(bgra, (std::vector<std::uint8_t>{50, 100, 200, 255, 30, 20, 10, 128, 0, 0, 0, 0, 255,
                                             255, 255, 255}));
  // Menu item bitmaps are premultiplied.
  OwnedBitmap menu_bitmap = dib_of(*image, true);
  ASSERT_TRUE(menu_bitmap);
  DIBSECTION section{};
  ASSERT_EQ(::GetObjectW(menu_bitmap.get(), sizeof(section), &section), sizeof(section));
  const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
  EXPECT_EQ((std::vector<int>{bits[4], bits[5], bits[6], bits[7]}),
            (std::vector<int>{15, 10, 5, 128}));
}

struct Recorder {
  std::vector<nlohmann::json> events;
  TrayCallbacks callbacks() {
    return TrayCallbacks{[this](const nlohmann::json& p) { events.push_back(p); }, {}};
  }
};

// The notification area's callback message as it sends it for `message` at (x, y).
void post_click(const Win32TrayIcon& icon, UINT message, int x, int y) {
  if (icon.version4()) {
    ::PostMessageW(icon.window(), kTrayCallbackMessage, MAKEWPARAM(x, y), MAKELPARAM(message, 1));
  } else {
    ::PostMessageW(icon.window(), kTrayCallbackMessage, 1, message);
  }
}

void make_sample(TrayIcon& icon) {
  icon.rid = 7;
  icon.id = "main";
  icon.icon = sample_image();
  icon.tooltip = "Tavro";
}

TEST(Win32Tray, TheNotificationAreaTakesTheIconOrTheCoreTextSaysWhy) {
  Recorder r;
  auto host = make_win32_tray(r.callbacks());
  TrayIcon icon;
  make_sample(icon);
  auto shown = host->show(icon);
  if (!shown) {
    // No tray on this desktop: the page gets Linux's words.
    EXPECT_EQ(shown.error(), kNoSystemTray);
    GTEST_SKIP() << "no notification area here: " << shown.error();
  }
  auto* win = dynamic_cast<Win32TrayIcon*>(shown->get());
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->on_desktop());
  EXPECT_NE(win->picture(), nullptr);
  // Hidden: off the notification area; visible again: back on it.
  icon.visible = false;
  win->update(icon);
  EXPECT_FALSE(win->on_desktop());
  icon.visible = true;
  icon.tooltip = std::string(300, 'x');
  win->update(icon);
  EXPECT_TRUE(win->on_desktop());
  icon.icon.reset();  // the program's own icon then
  win->update(icon);
  EXPECT_NE(win->picture(), nullptr);
  EXPECT_TRUE(win->on_desktop());
  shown->reset();  // NIM_DELETE with the object
}

TEST(Win32Tray, ClickMessagesBecomeTheCoresEvents) {
  Recorder r;
  TrayIcon icon;
  make_sample(icon);
  // On the desktop where there is a tray (the callback's form is then the one it agreed to);
  // the window alone otherwise, which gets the messages all the same.
  auto win = make_tray_icon(icon, r.callbacks());
  ASSERT_NE(win, nullptr);
  win->add();
  std::printf("the notification area %s the icon, callback form %s\n",
              win->on_desktop() ? "took" : "did not take",
              win->version4() ? "NOTIFYICON_VERSION_4" : "before version 4");
  POINT cursor{};
  ::GetCursorPos(&cursor);
  post_click(*win, WM_LBUTTONUP, 300, 40);
  post_click(*win, WM_MBUTTONUP, 301, 41);
  post_click(*win, WM_LBUTTONDBLCLK, 302, 42);
  post_click(*win, WM_MOUSEMOVE, 303, 43);
  post_click(*win, WM_CONTEXTMENU, 304, 44);  // no menu: nothing
  pump();
  // Version 4 carries the anchor point; before it, the pointer's place when the message was sent.
  const auto at = [&](int x, int y) {
    return win->version4() ? std::pair{x, y} : std::pair{int{cursor.x}, int{cursor.y}};
  };
  const auto event = [&](const char* type, std::pair<int, int> xy) {
    return nlohmann::json{
        {"id", "main"}, {"rid", 7}, {"type", type}, {"x", xy.first}, {"y", xy.second}};
  };
  EXPECT_EQ(r.events, (std::vector<nlohmann::json>{event("click", at(300, 40)),
                                                   event("middle_click", at(301, 41)),
                                                   event("double_click", at(302, 42))}));
}

}  // namespace
}  // namespace tavro::host::win32
