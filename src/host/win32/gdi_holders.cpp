/*
 * Builds the window-system objects that menus and tray icons need, and returns each in its owning
 * holder. It can make a message-only window, a 32-bit DIB section from an RGBA image, or an icon
 * built on such a DIB. icon_of calls dib_of with straight alpha and pairs the result with a
 * one-bit mask. Both of those bitmaps are released when icon_of returns.
 */
#include "host/win32/gdi_holders.hpp"

#include <cstring>

namespace tavro::host::win32 {

OwnedWindow message_window(const wchar_t* class_name, WNDPROC proc) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = class_name;
  // A second registration fails with ERROR_CLASS_ALREADY_EXISTS and the first one serves.
  ::RegisterClassExW(&wc);
  // HWND_MESSAGE as parent makes a zero-sized, style-less window that is never shown and only
  // receives messages sent or posted to it.
  return OwnedWindow(::CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, nullptr));
}

OwnedBitmap dib_of(const Image& image, bool premultiplied) {
  // Empty images and buffers of the wrong length are refused: a 2x3 image needs exactly 24 bytes,
  // so a 23-byte buffer returns null.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  OwnedBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Both the handle and the pixel pointer are needed, since the loop below writes through the
  // pointer.
  if (!bitmap || bits == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::uint8_t* in = image.rgba.data();
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const unsigned a = in[i + 3];
    const auto channel = [&](std::uint8_t v) {
      // Rounded premultiplication: v=200, a=128 gives (25600+127)/255 = 100.
      return premultiplied ? static_cast<std::uint8_t>((v * a + 127) / 255) : v;
    };
    // The DIB stores pixels as B, G, R, A, so red and blue trade places while green and alpha stay
    // put.
    out[i] = channel(in[i + 2]);
    out[i + 1] = channel(in[i + 1]);
    out[i + 2] = channel(in[i]);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
  return bitmap;
}

OwnedIcon icon_of(const Image& image) {
  OwnedBitmap color = dib_of(image, false);
  if (!color) return nullptr;
  OwnedBitmap mask(
      ::CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  // The system copies both bitmaps: ours go when this returns.
  return OwnedIcon(::CreateIconIndirect(&info));
}

}  // namespace tavro::host::win32
