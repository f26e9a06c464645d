// The core's menu nodes as Win32 menus, read back with GetMenuItemInfoW: texts, command ids,
// marks, grayed items, separators, submenus and icons; activation through WM_COMMAND; the menu
// bar on a real window; and the accelerator keys as the engine reports them.

#include "host/win32/menu_win32.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace tavro::host::win32 {
namespace {

using Node = std::shared_ptr<MenuNode>;

// Builds a node whose string id is "n" followed by the resource id, so rid 12 gives "n12";
// activation events report this id next to the number, as in {"id":"n12","rid":12}.
Node node(MenuKind type, std::string text, ResourceId rid, std::vector<Node> items = {}) {
  auto n = std::make_shared<MenuNode>();
  n->type = type;
  n->text = std::move(text);
  n->rid = rid;
  n->id = "n" + std::to_string(rid);
  n->items = std::move(items);
  return n;
}

// The label comes from predefined_text, so the copy node reads back as "Copy" without the test
// spelling it out.
Node predefined(PredefinedAction action, ResourceId rid) {
  auto n = node(MenuKind::predefined, std::string(predefined_text(action)), rid);
  n->action = action;
  return n;
}

// Parses before storing, so a node never holds accelerator text its keys do not match; a parse
// failure fails the test with the parser's message.
void accelerate(const Node& n, std::string_view text) {
  auto keys = parse_accelerator(text);
  ASSERT_TRUE(keys) << keys.error();
  n->accelerator = std::string(text);
  n->keys = *keys;
}

// Holds what read_item asks GetMenuItemInfoW for, copied out so a test can compare one entry
// before and after a change.
struct ItemFacts {
  std::wstring text;
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  HBITMAP bitmap = nullptr;
};

// EqualRect returns a BOOL; comparing against FALSE turns it into a bool for EXPECT_TRUE.
bool same(const RECT& a, const RECT& b) {
  return ::EqualRect(&a, &b) != FALSE;
}

// Reads by position, because TRUE is passed as the by-position flag. cch is 255 so the 256-unit
// buffer keeps room for the terminator. Separators get an empty text instead of the buffer. A
// failed read is recorded, but zeroed facts are still returned.
ItemFacts read_item(HMENU menu, UINT position) {
  wchar_t buffer[256] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
  info.dwTypeData = buffer;
  info.cch = 255;
  EXPECT_TRUE(::GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
  return ItemFacts{(info.fType & MFT_SEPARATOR) != 0 ? L"" : buffer,
                   info.fType,
                   info.fState,
                   info.wID,
                   info.hSubMenu,
                   info.hbmpItem};
}

// Gives MenuCallbacks its four callbacks in order: page events, predefined actions, a fit count,
// and the fullscreen answer. The lambdas capture this, so anything holding them must not outlive
// the Recorder; every test declares r before the menus it feeds.
struct Recorder {
  std::vector<nlohmann::json> events;
  std::vector<PredefinedAction> actions;
  int fits = 0;
  bool fullscreen = false;
  MenuCallbacks callbacks() {
    return MenuCallbacks{[this](const nlohmann::json& p) { events.push_back(p); },
                         [this](PredefinedAction a) { actions.push_back(a); }, [this] { ++fits; },
                         [this] { return fullscreen; }};
  }
};

// Every kind of node once, as a page would build them.
struct Sample {
  // The '&' is doubled when built, because Win32 menus read a single '&' as a mnemonic prefix.
  Node open = node(MenuKind::item, "Open & Save", 11);
  Node check = node(MenuKind::check, "Music", 12);
  Node off = node(MenuKind::item, "Unavailable", 13);
  // A separator still has a rid but gets no command id and no entry in built.items.
  Node line = node(MenuKind::separator, "", 14);
  Node inner = node(MenuKind::item, "Inner", 15);
  // The only nested node, which checks that ids, lookups and in-place changes reach into submenus.
  Node sub = node(MenuKind::submenu, "More", 16, {inner});
  Node copy = predefined(PredefinedAction::copy, 17);
  Node rule = predefined(PredefinedAction::separator, 18);
  Node icon = node(MenuKind::icon, "Pictured", 19);
  // The eight children sit at menu positions 0 to 7 in this order, which the tests rely on when
  // they call read_item by index.
  Node root = node(MenuKind::menu, "", 10, {open, check, off, line, sub, copy, rule, icon});
  Sample() {
    accelerate(open, "CmdOrCtrl+S");
    check->checked = true;
    off->enabled = false;
    // A 2×1 image needs width × height × 4 = 8 RGBA bytes.
    auto image = std::make_shared<Image>();
    image->width = 2;
    image->height = 1;
    image->rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    icon->icon = image;
  }
};

TEST(Win32Menus, NodesReadBackAsBuilt) {
  Sample s;
  // Command ids start at 100 and follow build order: open 100, check 101, off 102. Later tests use
  // those numbers directly.
  const BuiltMenu built = build_menu(*s.root, false, 100);
  ASSERT_TRUE(built.menu);
  HMENU menu = built.menu.get();
  ASSERT_EQ(::GetMenuItemCount(menu), 8);
  const ItemFacts open = read_item(menu, 0);
  // The accelerator text is added after a tab. CmdOrCtrl+S shows as Ctrl+S.
  EXPECT_EQ(open.text, L"Open && Save\tCtrl+S");
  EXPECT_EQ(open.id, 100u);
  EXPECT_EQ(open.state & (MFS_CHECKED | MFS_GRAYED), 0u);
  const ItemFacts check = read_item(menu, 1);
  EXPECT_EQ(check.text, L"Music");
  EXPECT_EQ(check.id, 101u);
  EXPECT_NE(check.state & MFS_CHECKED, 0u);
  EXPECT_NE(read_item(menu, 2).state & MFS_GRAYED, 0u);
  EXPECT_NE(read_item(menu, 3).type & MFT_SEPARATOR, 0u);
  const ItemFacts sub = read_item(menu, 4);
  EXPECT_EQ(sub.text, L"More");
  ASSERT_NE(sub.submenu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(sub.submenu), 1);
  EXPECT_EQ(read_item(sub.submenu, 0).text, L"Inner");
  EXPECT_EQ(read_item(menu, 5).text, L"Copy");
  EXPECT_NE(read_item(menu, 6).type & MFT_SEPARATOR, 0u);
  const ItemFacts icon = read_item(menu, 7);
  EXPECT_EQ(icon.text, L"Pictured");
  EXPECT_NE(icon.bitmap, nullptr);
  // Ids map back to the nodes they were given to: the submenu's item too.
  ASSERT_EQ(built.items.size(), 7u);  // items with a command id: not the separators
  // built.items maps each id to a weak reference; lock() gives back the page's own node while it
  // is still alive.
  EXPECT_EQ(built.items.at(read_item(sub.submenu, 0).id).lock(), s.inner);
  EXPECT_EQ(built.items.at(icon.id).lock(), s.icon);
}

TEST(Win32Menus, ChoosingAnItemRunsTheCoreActivation) {
  Sample s;
  Recorder r;
  const BuiltMenu built = build_menu(*s.root, false, 100);
  // A check item: the mark flips, in the node and in the menu, and the page hears of it.
  ASSERT_TRUE(activate_built(built, 101, r.callbacks()));
  EXPECT_FALSE(s.check->checked);
  EXPECT_EQ(::GetMenuState(built.menu.get(), 101, MF_BYCOMMAND) & MF_CHECKED, 0u);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], (nlohmann::json{{"id", "n12"}, {"rid", 12}, {"checked", false}}));
  // A predefined item runs the shell's action, with no event.
  const UINT copy_id = read_item(built.menu.get(), 5).id;
  ASSERT_TRUE(activate_built(built, copy_id, r.callbacks()));
  EXPECT_EQ(r.actions, std::vector<PredefinedAction>{PredefinedAction::copy});
  EXPECT_EQ(r.events.size(), 1u);
  // Nothing for a disabled item, a submenu, an unknown id, or a node the page has let go.
  const UINT sub_id = read_item(built.menu.get(), 4).id;
  // Id 102 is the disabled node.
  EXPECT_FALSE(activate_built(built, 102, r.callbacks()));
  EXPECT_FALSE(activate_built(built, sub_id, r.callbacks()));
  EXPECT_FALSE(activate_built(built, 999, r.callbacks()));
  const UINT open_id = read_item(built.menu.get(), 0).id;
  // Clearing root's list and resetting s.open drops the last strong references, so the weak entry
  // in built.items expires and activating open_id does nothing.
  s.root->items.clear();
  s.open.reset();
  EXPECT_FALSE(activate_built(built, open_id, r.callbacks()));
  // The counts are unchanged from the two successful activations above, so none of the refused
  // ones reported anything.
  EXPECT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.actions.size(), 1u);
}

// Each test gets a fresh top-level window, so menu bar and client-area checks do not leak between
// tests.
class Win32MenuWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = ::CreateWindowExW(0, L"STATIC", L"menus", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480,
                                nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { ::DestroyWindow(window_); }

  // The client rectangle excludes the menu bar, so it shows the room the bar takes.
  RECT client() const {
    RECT r{};
    ::GetClientRect(window_, &r);
    return r;
  }
  // The window rectangle includes the frame; it staying equal shows the bar shrinks the client
  // area instead of growing the window.
  RECT outer() const {
    RECT r{};
    ::GetWindowRect(window_, &r);
    return r;
  }

  HWND window_ = nullptr;
};

TEST_F(Win32MenuWindow, TheBarTakesRoomFromTheClientAreaAndGivesItBack) {
  Sample s;
  Recorder r;
  auto menus = make_win32_menus(window_, r.callbacks());
  const RECT before = client();
  const RECT frame = outer();
  // Attaching the bar shrinks only the client height and triggers one fit.
  ASSERT_TRUE(menus->set_menu_bar(s.root));
  ASSERT_NE(::GetMenu(window_), nullptr);
  EXPECT_EQ(::GetMenu(window_), menus->bar());
  EXPECT_EQ(::GetMenuItemCount(::GetMenu(window_)), 8);
  EXPECT_LT(client().bottom, before.bottom);
  EXPECT_EQ(client().right, before.right);
  EXPECT_TRUE(same(frame, outer()));
  EXPECT_EQ(r.fits, 1);

  // A change shows in the bar.
  s.open->text = "Load";
  // Dropping the keys removes the tab suffix, so the entry reads exactly "Load".
  s.open->keys.reset();
  menus->changed(*s.open, MenuChange::text);
  EXPECT_EQ(read_item(::GetMenu(window_), 0).text, L"Load");
  EXPECT_EQ(r.fits, 1);  // the bar stayed: the client area did not change

  // WM_COMMAND of a bar item reaches the page; another control's command is not the menus'.
  const UINT open_id = read_item(::GetMenu(window_), 0).id;
  // A high word of 0 marks the command as coming from a menu. With 1 in the high word, on_command
  // leaves it alone and nothing is reported.
  EXPECT_TRUE(menus->on_command(MAKEWPARAM(open_id, 0)));
  EXPECT_FALSE(menus->on_command(MAKEWPARAM(open_id, 1)));
  ASSERT_EQ(r.events.size(), 1u);
  // A plain item's event has no "checked" field; only check nodes add it.
  EXPECT_EQ(r.events[0], (nlohmann::json{{"id", "n11"}, {"rid", 11}}));

  // Removing the bar gives back exactly the client area it took, and counts a second fit.
  ASSERT_TRUE(menus->set_menu_bar(nullptr));
  EXPECT_EQ(::GetMenu(window_), nullptr);
  EXPECT_TRUE(same(before, client()));
  EXPECT_EQ(r.fits, 2);
}

// A text, a mark, a state or an accelerator changes that entry in place: the bar and its
// submenus stay the same menus, the other entries keep their ids; only a change of structure in
// the bar builds it anew, and a node the bar does not show changes nothing there.
TEST_F(Win32MenuWindow, AChangeTouchesOnlyItsEntry) {
  Sample s;
  Recorder r;
  auto menus = make_win32_menus(window_, r.callbacks());
  ASSERT_TRUE(menus->set_menu_bar(s.root));
  // Handles and ids are captured before the changes so the test can prove afterwards that they
  // were kept.
  HMENU bar = ::GetMenu(window_);
  const ItemFacts check = read_item(bar, 1);
  const ItemFacts sub = read_item(bar, 4);
  const UINT inner_id = read_item(sub.submenu, 0).id;
  const HBITMAP icon_bitmap = read_item(bar, 7).bitmap;

  s.inner->text = "Renamed";
  menus->changed(*s.inner, MenuChange::text);
  s.check->checked = false;
  menus->changed(*s.check, MenuChange::checked);
  s.open->enabled = false;
  menus->changed(*s.open, MenuChange::enabled);
  accelerate(s.open, "Ctrl+L");
  menus->changed(*s.open, MenuChange::accelerator);
  // This node is not in the bar, so a structural change to it must leave the bar untouched.
  const auto elsewhere = node(MenuKind::submenu, "Elsewhere", 30);
  menus->changed(*elsewhere, MenuChange::items);

  EXPECT_EQ(::GetMenu(window_), bar) << "the bar was not built anew";
  EXPECT_EQ(menus->bar(), bar);
  EXPECT_EQ(read_item(bar, 4).submenu, sub.submenu);
  const ItemFacts inner = read_item(sub.submenu, 0);
  EXPECT_EQ(inner.text, L"Renamed");
  EXPECT_EQ(inner.id, inner_id);
  EXPECT_EQ(read_item(bar, 1).id, check.id);
  EXPECT_EQ(read_item(bar, 1).state & MFS_CHECKED, 0u);
  const ItemFacts open = read_item(bar, 0);
  // The open node's text is still the original; only the accelerator changed, so the suffix
  // becomes Ctrl+L.
  EXPECT_EQ(open.text, L"Open && Save\tCtrl+L");
  EXPECT_NE(open.state & MFS_GRAYED, 0u);
  EXPECT_EQ(read_item(bar, 7).bitmap, icon_bitmap) << "the icon's bitmap was kept";

  // An entry more: the bar is built anew, with it.
  s.root->items.push_back(node(MenuKind::item, "Added", 31));
  // A change of root's item list replaces the whole HMENU, now with nine entries.
  menus->changed(*s.root, MenuChange::items);
  EXPECT_NE(::GetMenu(window_), bar);
  EXPECT_EQ(::GetMenuItemCount(::GetMenu(window_)), 9);
  EXPECT_EQ(read_item(::GetMenu(window_), 8).text, L"Added");
}

// Destroying the menus object alone detaches the bar and restores the client area.
TEST_F(Win32MenuWindow, TheHostLeavesNoBarBehind) {
  Sample s;
  Recorder r;
  const RECT before = client();
  {
    auto menus = make_win32_menus(window_, r.callbacks());
    ASSERT_TRUE(menus->set_menu_bar(s.root));
  }
  EXPECT_EQ(::GetMenu(window_), nullptr);
  EXPECT_TRUE(same(before, client()));
}

TEST_F(Win32MenuWindow, AWindowGoneIsTheLoopGone) {
  Sample s;
  Recorder r;
  auto menus = make_win32_menus(window_, r.callbacks());
  ::DestroyWindow(window_);
  // Once the window is destroyed, both entry points fail with kLoopGone instead of touching the
  // window.
  EXPECT_EQ(menus->set_menu_bar(s.root).error(), kLoopGone);
  EXPECT_EQ(menus->popup(s.root, std::nullopt).error(), kLoopGone);
}

TEST_F(Win32MenuWindow, PopupPointsAreTheWebViewsInScreenPixels) {
  const UINT dpi = ::GetDpiForWindow(window_);
  // Page coordinates are scaled by DPI/96, with 96 used if GetDpiForWindow returns 0. At 144 DPI
  // the scale is 1.5, so (10, 20.5) becomes (15, lround(30.75) = 31) plus the client origin in
  // screen coordinates.
  const double scale = (dpi == 0 ? 96.0 : dpi) / 96.0;
  POINT origin{0, 0};
  ::ClientToScreen(window_, &origin);
  const POINT at = popup_point(window_, std::pair{10.0, 20.5});
  EXPECT_EQ(at.x, origin.x + std::lround(10 * scale));
  EXPECT_EQ(at.y, origin.y + std::lround(20.5 * scale));
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // With no point given, the popup opens at the cursor.
  const POINT pointer = popup_point(window_, std::nullopt);
  EXPECT_EQ(pointer.x, cursor.x);
  EXPECT_EQ(pointer.y, cursor.y);
}

// Drains the thread's queue, dispatching each message. The popup and the posted keys run during
// this call.
void pump() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

TEST_F(Win32MenuWindow, APopupOpensOnTheNextTurnAndReportsTheChoice) {
  Sample s;
  Recorder r;
  auto menus = make_win32_menus(window_, r.callbacks());
  ::ShowWindow(window_, SW_SHOW);
  // popup only schedules the menu; it returns before the menu is shown, which the check below
  // confirms.
  ASSERT_TRUE(menus->popup(s.root, std::pair{5.0, 5.0}));
  // A safety net: a menu that never takes the keys below is closed, and the test fails.
  const UINT_PTR guard =
      ::SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
  // Keys the menu's own loop reads once it is open: down to the first item, then Enter.
  ::PostMessageW(window_, WM_KEYDOWN, VK_DOWN, 0);
  ::PostMessageW(window_, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(r.events.empty());  // nothing shown inside the call
  // Down selects the first entry and Enter chooses it, so the single event is open's.
  pump();
  ::KillTimer(nullptr, guard);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], (nlohmann::json{{"id", "n11"}, {"rid", 11}}));
}

// ---- accelerators -----------------------------------------------------------------------------

struct KeyCase {
  const char* accelerator;
  KeyChord chord;
  bool matches;
};

// Argument order is key, control, shift, alt, super, with only control required.
KeyChord keys(UINT vk, bool control, bool shift = false, bool alt = false, bool super = false) {
  return KeyChord{vk, control, shift, alt, super};
}

// Cases that stand out: modifiers must match exactly, "Ctrl+1" also takes the numpad 1, "Plus" and
// "++" map to different keys, and "Meta+Left" does not match a chord without super.
TEST(Win32Accelerators, ChordsMatchTheParsedText) {
  const KeyCase cases[] = {
      {"CmdOrCtrl+Shift+Q", keys('Q', true, true), true},
      {"CmdOrCtrl+Shift+Q", keys('Q', true), false},  // modifiers match exactly
      {"CmdOrCtrl+Shift+Q", keys('Q', true, true, true), false},
      {"ctrl+q", keys('Q', true), true},
      {"Control+A", keys('B', true), false},
      {"Ctrl+1", keys('1', true), true},
      {"Ctrl+1", keys(VK_NUMPAD1, true), true},
      {"Ctrl+1", keys(VK_NUMPAD2, true), false},
      {"F5", keys(VK_F5, false), true},
      {"F24", keys(VK_F24, false), true},
      {"F5", keys(VK_F6, false), false},
      {"Alt+Enter", keys(VK_RETURN, false, false, true), true},
      {"Alt+Return", keys(VK_RETURN, false, false, true), true},
      {"Ctrl+Plus", keys(VK_OEM_PLUS, true), true},
      {"Ctrl++", keys(VK_ADD, true), true},
      {"Ctrl+Minus", keys(VK_SUBTRACT, true), true},
      {"Ctrl+Comma", keys(VK_OEM_COMMA, true), true},
      {"Ctrl+Period", keys(VK_OEM_PERIOD, true), true},
      {"Super+Left", keys(VK_LEFT, false, false, false, true), true},
      {"Meta+Left", keys(VK_LEFT, false), false},
      {"Ctrl+PageDown", keys(VK_NEXT, true), true},
      {"Ctrl+PageUp", keys(VK_PRIOR, true), true},
      {"Shift+Esc", keys(VK_ESCAPE, false, true), true},
      {"Ctrl+Backspace", keys(VK_BACK, true), true},
      {"Ctrl+Space", keys(VK_SPACE, true), true},
      {"Ctrl+Tab", keys(VK_TAB, true), true},
      {"Ctrl+Delete", keys(VK_DELETE, true), true},
      {"Ctrl+Insert", keys(VK_INSERT, true), true},
      {"Home", keys(VK_HOME, false), true},
      {"End", keys(VK_END, false), true},
      {"Up", keys(VK_UP, false), true},
      {"Down", keys(VK_DOWN, false), true},
      {"Right", keys(VK_RIGHT, false), true},
  };
  for (const KeyCase& c : cases) {
    // Labels every failure inside the loop with the accelerator text being checked.
    SCOPED_TRACE(c.accelerator);
    auto parsed = parse_accelerator(c.accelerator);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(accelerator_matches(*parsed, c.chord), c.matches) << "vk " << c.chord.virtual_key;
  }
}

TEST(Win32Accelerators, TheBarsEnabledItemsTakeTheirKeys) {
  Sample s;
  accelerate(s.inner, "Ctrl+I");
  accelerate(s.off, "Ctrl+U");
  // find_accelerated walks submenus as well, skips disabled nodes, and returns nullptr when no
  // node has that exact chord.
  EXPECT_EQ(find_accelerated(*s.root, keys('S', true)), s.open);
  EXPECT_EQ(find_accelerated(*s.root, keys('I', true)), s.inner);  // inside a submenu
  EXPECT_EQ(find_accelerated(*s.root, keys('U', true)), nullptr);  // disabled
  EXPECT_EQ(find_accelerated(*s.root, keys('S', false)), nullptr);

  HWND window = ::CreateWindowExW(0, L"STATIC", L"keys", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  Recorder r;
  {
    auto menus = make_win32_menus(window, r.callbacks());
    // With no bar set, no keys are handled.
    EXPECT_FALSE(menus->on_accelerator(keys('S', true)));  // no bar yet
    ASSERT_TRUE(menus->set_menu_bar(s.root));
    EXPECT_TRUE(menus->on_accelerator(keys('I', true)));
    EXPECT_FALSE(menus->on_accelerator(keys('U', true)));
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0], (nlohmann::json{{"id", "n15"}, {"rid", 15}}));
  }
  ::DestroyWindow(window);
}

TEST_F(Win32MenuWindow, AFullscreenWindowShowsNoBarAndKeepsItsKeys) {
  Sample s;
  Recorder r;
  auto menus = make_win32_menus(window_, r.callbacks());
  const RECT before = client();
  ASSERT_TRUE(menus->set_menu_bar(s.root));
  const RECT with_bar = client();
  ASSERT_EQ(::GetMenu(window_), menus->bar());

  r.fullscreen = true;
  // fit_to_mode asks the fullscreen callback. The bar is removed, the client area returns to its
  // size without a bar, and a fit is counted only when the mode actually changes.
  menus->fit_to_mode();
  EXPECT_EQ(::GetMenu(window_), nullptr);
  EXPECT_TRUE(same(before, client()));
  EXPECT_EQ(r.fits, 2);
  menus->fit_to_mode();  // no change: no refit
  EXPECT_EQ(r.fits, 2);
  // A change while fullscreen keeps the bar away; its keys still work.
  s.open->text = "Load";
  menus->changed(*s.open, MenuChange::text);
  EXPECT_EQ(::GetMenu(window_), nullptr);
  // The text change left open's keys (Ctrl+S) in place, and the hidden bar still answers them.
  EXPECT_TRUE(menus->on_accelerator(keys('S', true)));
  ASSERT_EQ(r.events.size(), 1u);

  r.fullscreen = false;
  menus->fit_to_mode();
  ASSERT_EQ(::GetMenu(window_), menus->bar());
  // The bar comes back with the change made while hidden; substr skips the "\tCtrl+S" suffix.
  EXPECT_EQ(read_item(::GetMenu(window_), 0).text.substr(0, 4), L"Load");
  // The client area returns exactly to its size with the bar, and a third fit is counted.
  EXPECT_TRUE(same(with_bar, client()));
  EXPECT_EQ(r.fits, 3);
}

}  // namespace
}  // namespace tavro::host::win32
