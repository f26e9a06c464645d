#pragma once
// Owners of the window system's handles the menus and tray icons make: each destroys its handle
// with the one call that fits it, once.

#include <windows.h>

#include <memory>
#include <type_traits>

#include "host/common/images.hpp"

namespace tavro::host::win32 {

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
struct IconDeleter {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
// A menu the window system may already have destroyed with its window: checked first.
struct MenuDeleter {
  void operator()(HMENU menu) const {
    if (::IsMenu(menu)) ::DestroyMenu(menu);
  }
};
struct WindowDeleter {
  void operator()(HWND window) const {
    if (::IsWindow(window)) ::DestroyWindow(window);
  }
};

using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// A message-only window of the class `class_name` (registered with `proc` on first use): for
// messages posted to code that has no visible window of its own. Null on failure.
OwnedWindow message_window(const wchar_t* class_name, WNDPROC proc);

// A 32-bit top-down DIB section of the image's pixels as BGRA: straight alpha for icons,
// premultiplied for menu item bitmaps (the menu blends them as AlphaBlend does). Null on failure.
OwnedBitmap dib_of(const Image& image, bool premultiplied);

// An icon of the image (alpha from its pixels; the mask is unused then). Null on failure.
OwnedIcon icon_of(const Image& image);

}  // namespace tavro::host::win32
