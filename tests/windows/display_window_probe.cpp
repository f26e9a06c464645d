// The real Win32 DisplayWindow, without an engine: every mode and size of the display settings is
// applied to a real top-level window through apply_display_settings, in an order that walks every
// change between modes, and the window is read back each time: client rectangle, styles, window
// and monitor rectangles, all exact. Run under Wine on Xvfb by test_display_window.py, which
// names the DPI and the screen size the run must see (TAVRO_EXPECT_DPI, TAVRO_EXPECT_SCREEN).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/win32/display_window_win32.hpp"
#include "host/win32/dpi_awareness.hpp"
#include "settings/apply_display_settings.hpp"
#include "settings/display_settings.hpp"

namespace tavro::host::win32 {
namespace {

constexpr LogicalSize kMinClient{960, 600};

LRESULT CALLBACK probe_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETMINMAXINFO) {
    fill_min_max_info(hwnd, *reinterpret_cast<MINMAXINFO*>(lparam), kMinClient);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

struct Read {
  RECT client{};
  RECT window{};
  RECT monitor{};
  DWORD style = 0;
};

Read read_back(HWND hwnd) {
  Read r;
  ::GetClientRect(hwnd, &r.client);
  ::GetWindowRect(hwnd, &r.window);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  r.monitor = info.rcMonitor;
  r.style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  return r;
}

std::string describe(const Read& r) {
  char text[256];
  std::snprintf(text, sizeof(text), "client %ldx%ld window (%ld,%ld)-(%ld,%ld) style %08lx",
                r.client.right, r.client.bottom, r.window.left, r.window.top, r.window.right,
                r.window.bottom, static_cast<unsigned long>(r.style));
  return text;
}

class DisplayWindowProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As the program does at start-up; the sizes are only exact with it.
    awareness_ = make_process_dpi_aware();
    std::printf("DPI awareness: %s\n", std::string(dpi_awareness_name(awareness_)).c_str());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = probe_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TavroDisplayWindowProbe";
    ASSERT_NE(::RegisterClassW(&window_class), 0);
  }

  void SetUp() override {
    hwnd_ = ::CreateWindowExW(0, L"TavroDisplayWindowProbe", L"Tavro probe", kFramedStyle, 40, 30,
                              800, 600, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    window_.emplace(hwnd_);
  }
  void TearDown() override {
    window_.reset();
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  }

  LONG scaled(std::uint32_t logical) const {
    return static_cast<LONG>(logical) * expected_dpi_ / USER_DEFAULT_SCREEN_DPI;
  }

  // The state one apply must leave, checked against the read-back.
  void expect_applied(const DisplaySettings& settings, const Read& before, const Read& r) {
    SCOPED_TRACE(settings.mode + " " + std::to_string(settings.width) + "x" +
                 std::to_string(settings.height) + ": " + describe(r));
    const LONG screen_w = r.monitor.right - r.monitor.left;
    const LONG screen_h = r.monitor.bottom - r.monitor.top;
    EXPECT_EQ(screen_w, env_int("TAVRO_EXPECT_SCREEN_WIDTH", screen_w));
    EXPECT_EQ(screen_h, env_int("TAVRO_EXPECT_SCREEN_HEIGHT", screen_h));
    EXPECT_NE(r.style & WS_VISIBLE, 0u);
    if (settings.mode == "fullscreen") {
      EXPECT_EQ(r.style & (WS_CAPTION | WS_THICKFRAME), 0u);
      EXPECT_NE(r.style & WS_POPUP, 0u);
      EXPECT_EQ(r.window.left, r.monitor.left);
      EXPECT_EQ(r.window.top, r.monitor.top);
      EXPECT_EQ(r.window.right, r.monitor.right);
      EXPECT_EQ(r.window.bottom, r.monitor.bottom);
      EXPECT_EQ(r.client.right, screen_w);
      EXPECT_EQ(r.client.bottom, screen_h);
      EXPECT_TRUE(window_->fullscreen());
      return;
    }
    EXPECT_FALSE(window_->fullscreen());
    const bool framed = settings.mode == "windowed";
    if (framed) {
      EXPECT_EQ(r.style & kFramedStyle, kFramedStyle);
      EXPECT_EQ(r.style & WS_POPUP, 0u);
    } else {
      EXPECT_EQ(r.style & (WS_CAPTION | WS_THICKFRAME), 0u);
      EXPECT_EQ(r.window.right - r.window.left, r.client.right);  // no frame at all
      EXPECT_EQ(r.window.bottom - r.window.top, r.client.bottom);
    }
    EXPECT_EQ(r.client.right, scaled(settings.width));
    EXPECT_EQ(r.client.bottom, scaled(settings.height));
    // The apply does not move the window: it keeps the top-left corner it had as an ordinary
    // window (coming from fullscreen, the one it had before fullscreen).
    const RECT& origin = was_fullscreen_ ? *window_before_fullscreen_ : before.window;
    EXPECT_EQ(r.window.left, origin.left);
    EXPECT_EQ(r.window.top, origin.top);
  }

  void apply_and_check(const DisplaySettings& settings) {
    const Read before = read_back(hwnd_);
    was_fullscreen_ = window_->fullscreen();
    if (!was_fullscreen_) window_before_fullscreen_ = before.window;
    const Status applied = apply_display_settings(*window_, settings);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    expect_applied(settings, before, read_back(hwnd_));
  }

  static inline DpiAwareness awareness_ = DpiAwareness::unaware;
  HWND hwnd_ = nullptr;
  std::optional<Win32DisplayWindow> window_;
  std::optional<RECT> window_before_fullscreen_;
  bool was_fullscreen_ = false;
  int expected_dpi_ = env_int("TAVRO_EXPECT_DPI", USER_DEFAULT_SCREEN_DPI);
};

// Per-monitor v2 wherever the system knows it (Windows 10 1703 and later), per-monitor (v1) on a
// system that does not.
TEST_F(DisplayWindowProbe, ProcessIsPerMonitorAware) {
  const DpiAwareness best = ::IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
                                ? DpiAwareness::per_monitor_v2
                                : DpiAwareness::per_monitor;
  EXPECT_EQ(dpi_awareness_name(awareness_), dpi_awareness_name(best));
  EXPECT_EQ(dpi_awareness_name(process_dpi_awareness()), dpi_awareness_name(awareness_));
}

TEST_F(DisplayWindowProbe, WindowHasTheExpectedDpi) {
  EXPECT_EQ(static_cast<int>(::GetDpiForWindow(hwnd_)), expected_dpi_);
  EXPECT_DOUBLE_EQ(window_->scale(), expected_dpi_ / 96.0);
}

TEST_F(DisplayWindowProbe, EveryModeAndSizeFromEveryMode) {
  const std::vector<std::string> modes = {"windowed", "borderless", "fullscreen"};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1280, 720}, {1280, 800}, {1600, 900}, {1920, 1080}, {2560, 1440}};
  // Each size in all three modes, the order of the modes turned by one for each size: every
  // change from one mode to another is made.
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    for (std::size_t k = 0; k < modes.size(); ++k) {
      const std::string& mode = modes[(i + k) % modes.size()];
      apply_and_check(DisplaySettings{sizes[i].first, sizes[i].second, mode});
    }
  }
}

TEST_F(DisplayWindowProbe, TheSameSettingsTwiceGiveTheSameWindow) {
  for (const char* mode : {"windowed", "borderless", "fullscreen"}) {
    const DisplaySettings settings{1600, 900, mode};
    ASSERT_TRUE(apply_display_settings(*window_, settings).has_value());
    const Read first = read_back(hwnd_);
    ASSERT_TRUE(apply_display_settings(*window_, settings).has_value());
    const Read second = read_back(hwnd_);
    EXPECT_EQ(describe(first), describe(second)) << mode;
  }
}

TEST_F(DisplayWindowProbe, NearestMonitorIsTheWholeScreen) {
  const auto monitor = window_->nearest_monitor();
  ASSERT_TRUE(monitor.has_value());
  ASSERT_TRUE(monitor->has_value());
  const Read r = read_back(hwnd_);
  EXPECT_EQ((*monitor)->width, static_cast<std::uint32_t>(r.monitor.right - r.monitor.left));
  EXPECT_EQ((*monitor)->height, static_cast<std::uint32_t>(r.monitor.bottom - r.monitor.top));
}

TEST_F(DisplayWindowProbe, MinimumClientSizeHolds) {
  // A user drag below the minimum stops at 960 x 600 logical pixels.
  ASSERT_TRUE(apply_display_settings(*window_, DisplaySettings{1280, 800, "windowed"}));
  ::SetWindowPos(hwnd_, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
  const Read r = read_back(hwnd_);
  EXPECT_EQ(r.client.right, scaled(960));
  EXPECT_EQ(r.client.bottom, scaled(600));
}

TEST_F(DisplayWindowProbe, AMenuBarDoesNotTakeFromTheClientArea) {
  HMENU bar = ::CreateMenu();
  ::AppendMenuW(bar, MF_STRING, 1, L"File");
  ASSERT_TRUE(::SetMenu(hwnd_, bar));  // the window owns and destroys it
  for (const char* mode : {"windowed", "borderless"}) {
    ASSERT_TRUE(apply_display_settings(*window_, DisplaySettings{1280, 800, mode}));
    const Read r = read_back(hwnd_);
    EXPECT_EQ(r.client.right, scaled(1280)) << mode;
    EXPECT_EQ(r.client.bottom, scaled(800)) << mode;
  }
}

TEST_F(DisplayWindowProbe, OperationsOnADestroyedWindowFail) {
  ::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  const Status applied = apply_display_settings(*window_, DisplaySettings{1280, 800, "windowed"});
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error(), kLoopGone);
}

}  // namespace
}  // namespace tavro::host::win32
