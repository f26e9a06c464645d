// The live mode's Windows side: the connection to the relay (a reader thread that posts each
// frame to the UI thread), and the view window that shows the page and takes its input.

// winsock2.h before windows.h (live.hpp brings it).
#include <winsock2.h>
#include <ws2tcpip.h>

#include "live.hpp"

#include <wincodec.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace standin {
namespace {

// ---- the relay's connection -----------------------------------------------------------------

// Frames: a little-endian u32 length, the JSON; an object with "raw": N is followed by N bytes.
class Link {
 public:
  // The Link is created on first use and never deleted. The reader thread keeps calling
  // Link::get() for the life of the process, so there is no static destructor that could run under
  // it at exit.
  static Link& get() {
    static Link* link = new Link;  // lives as long as the process (its reader thread does)
    return *link;
  }

  // The first view opens the connection. Numbers come from ++last_, so they start at 1 and are
  // never reused; a late frame for a closed view cannot reach a newer one.
  int add(LiveView* view) {
    connect();
    views_[++last_] = view;
    return last_;
  }
  void remove(int number) { views_.erase(number); }
  // Returns a copy, so a caller can send to each view while the map changes under it.
  std::vector<LiveView*> views() const {
    std::vector<LiveView*> out;
    for (const auto& [number, view] : views_) out.push_back(view);
    return out;
  }

  // Each frame is a 4-byte length copied in host byte order (little-endian on Windows), then the
  // JSON, then the raw bytes. For example {"op":"x"} with raw "abc" becomes the 18-byte body
  // {"op":"x","raw":3}, so 4 + 18 + 3 = 25 bytes are sent. The replace handler stops invalid UTF-8
  // in a string from throwing during dump.
  void send(const json& message, const std::string& raw) {
    json framed = message;
    if (!raw.empty()) framed["raw"] = raw.size();
    const std::string body = framed.dump(-1, ' ', false, json::error_handler_t::replace);
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string out(reinterpret_cast<const char*>(&size), 4);
    out += body;
    out += raw;
    // Held across the whole write loop, so frames from different callers never interleave on the
    // socket.
    std::lock_guard guard(lock_);
    for (std::size_t sent = 0; sent < out.size();) {
      const int n = ::send(socket_, out.data() + sent, static_cast<int>(out.size() - sent), 0);
      if (n <= 0) scenario_failed("the live engine's relay went (send)");
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  // Does nothing after the first successful call. live_port() is dereferenced without a check, so
  // this must only run in live mode. The relay is only ever looked for on the loopback address.
  void connect() {
    if (socket_ != INVALID_SOCKET) return;
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(*live_port()));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (socket_ == INVALID_SOCKET ||
        ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      scenario_failed("cannot reach the live engine's relay on 127.0.0.1:" +
                      std::to_string(*live_port()));
    }
    // Without this, Nagle's algorithm could hold back small input frames such as key events while
    // earlier ones wait for acknowledgement.
    BOOL no_delay = TRUE;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
                 sizeof(no_delay));
    // A captureless lambda serves as the thread function; the comma returns 0 after read_all ends.
    // The handle is closed at once, but the thread keeps running.
    const HANDLE thread = ::CreateThread(
        nullptr, 0, [](void*) -> DWORD { return Link::get().read_all(), 0; }, nullptr, 0, nullptr);
    if (thread == nullptr) scenario_failed("cannot start the relay's reader");
    ::CloseHandle(thread);
  }

  // recv may return fewer bytes than asked, so it loops. It returns false when the peer closes (0)
  // or on an error (negative).
  bool read_exactly(char* into, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      const int n = ::recv(socket_, into + got, static_cast<int>(size - got), 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The reader thread: each frame becomes a task on the UI thread, in the order they came.
  void read_all() {
    for (;;) {
      std::uint32_t size = 0;
      std::string body;
      // Any short read, at any of the three stages, ends the loop and leads to the failure posted
      // below.
      if (!read_exactly(reinterpret_cast<char*>(&size), 4)) break;
      body.resize(size);
      if (!read_exactly(body.data(), size)) break;
      // Parsed without exceptions. A malformed body becomes a discarded value, which is not an
      // object, so dispatch drops it while the stream stays in step.
      json message = json::parse(body, nullptr, false);
      std::string raw;
      if (message.is_object() && message.contains("raw")) {
        raw.resize(message.at("raw").get<std::size_t>());
        if (!read_exactly(raw.data(), raw.size())) break;
      }
      post_to_ui([message = std::move(message), raw = std::move(raw)] {
        Link::get().dispatch(message, raw);
      });
    }
    post_to_ui([] { scenario_failed("the live engine's relay went"); });
  }

  // Runs on the UI thread through post_to_ui. "ready" is the only event handled without a view. A
  // message with no "view" looks up 0, which no view ever gets.
  void dispatch(const json& message, const std::string& raw) {
    if (!message.is_object()) return;
    if (message.value("ev", "") == "ready") {
      log_event("live_engine", {{"browser", message.value("version", "")}});
      return;
    }
    const auto found = views_.find(message.value("view", 0));
    if (found == views_.end()) return;  // a view that has gone
    if (message.value("ev", "") == "pixels") {
      found->second->take_pixels(raw);
      return;
    }
    found->second->deliver(message);
  }

  // Guards only socket writes; views_ is not covered by it.
  std::mutex lock_;
  SOCKET socket_ = INVALID_SOCKET;
  std::map<int, LiveView*> views_;
  int last_ = 0;
};

// ---- the view window ------------------------------------------------------------------------

LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The user data is null before the constructor stores `this` and after close clears it. Messages
  // in those windows fall through to the defaults instead of reaching a LiveView.
  auto* view = reinterpret_cast<LiveView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      // Erasing is skipped because paint covers the whole client area; an erase first would
      // flicker.
      return 1;
    case WM_PAINT:
      if (view != nullptr) {
        view->paint(hwnd);
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      if (view != nullptr) view->input(message, wparam, lparam);
      // A click takes the keyboard focus so that later key messages reach this window.
      if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) ::SetFocus(hwnd);
      return 0;
    case WM_GETDLGCODE:
      // Asks a dialog parent to pass Tab, arrows, Enter and characters through to the page rather
      // than using them for navigation.
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

const wchar_t* view_class() {
  // Registered once through the static initialiser; later calls reuse the same name.
  static const wchar_t* name = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = view_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"TavroStandinLiveView";
    ::RegisterClassW(&window_class);
    return window_class.lpszClassName;
  }();
  return name;
}

// The DevTools key name of the keys a page tells apart by name; others go by their text.
std::string key_name(WPARAM key) {
  static const std::map<WPARAM, std::string> names = {
      {VK_RETURN, "Enter"},    {VK_BACK, "Backspace"}, {VK_TAB, "Tab"},
      {VK_ESCAPE, "Escape"},   {VK_LEFT, "ArrowLeft"}, {VK_RIGHT, "ArrowRight"},
      {VK_UP, "ArrowUp"},      {VK_DOWN, "ArrowDown"}, {VK_DELETE, "Delete"},
      {VK_HOME, "Home"},       {VK_END, "End"},        {VK_SHIFT, "Shift"},
      {VK_CONTROL, "Control"}, {VK_MENU, "Alt"},       {VK_SPACE, " "},
      {VK_PRIOR, "PageUp"},    {VK_NEXT, "PageDown"},  {VK_F5, "F5"}};
  const auto found = names.find(key);
  // Keys not in the table get an empty name, so the page sees them only through keyCode or a later
  // WM_CHAR.
  return found != names.end() ? found->second : std::string();
}

// A PNG as BGRA pixels, through WIC (the program's apartment is the UI thread's).
bool decode_png(const std::string& png, std::vector<std::uint8_t>& pixels, int& width,
                int& height) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> converted;
  UINT w = 0, h = 0;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(factory.GetAddressOf()))) ||
      FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                          static_cast<DWORD>(png.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) ||
      FAILED(::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &converted)) ||
      FAILED(converted->GetSize(&w, &h))) {
    return false;
  }
  // Rows are packed with a stride of w * 4. An 800x600 frame, for example, needs 1,920,000 bytes
  // with a stride of 3200.
  pixels.resize(static_cast<std::size_t>(w) * h * 4);
  if (FAILED(
          converted->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size()), pixels.data()))) {
    return false;
  }
  // Width and height change only after the copy succeeds. A failure at any earlier step returns
  // false and leaves them as they were.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

std::optional<int> live_port() {
  // The environment is read once, on first call. Unset or empty means not live; a non-numeric
  // value gives 0 through atoi.
  static const std::optional<int> port = []() -> std::optional<int> {
    const char* value = std::getenv("TAVRO_STANDIN_LIVE");
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::atoi(value);
  }();
  return port;
}

LiveView::LiveView(HWND parent, Handler on_event) : on_event_(std::move(on_event)) {
  Link& link = Link::get();
  // Registers before the window exists, so the first view also opens the relay connection.
  number_ = link.add(this);
  RECT client{};
  ::GetClientRect(parent, &client);
  window_ = ::CreateWindowExW(0, view_class(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                              client.right, client.bottom, parent, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Sizes are clamped to at least 1, so a parent with an empty client area still asks for a 1x1
  // view.
  send({{"op", "create_view"},
        {"width", std::max<LONG>(1, client.right)},
        {"height", std::max<LONG>(1, client.bottom)}});
}

LiveView::~LiveView() {
  close();
}

void LiveView::send(json op, const std::string& raw) {
  // Every op after close is dropped here; the view number is stamped on afterwards.
  if (closed_) return;
  op["view"] = number_;
  Link::get().send(op, raw);
}

void LiveView::bounds(const RECT& r) {
  ::MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  // For a rect of {10,20,10,20}, the window gets width 0, but the relay is told 1.
  send({{"op", "bounds"},
        {"width", std::max<LONG>(1, r.right - r.left)},
        {"height", std::max<LONG>(1, r.bottom - r.top)}});
}

void LiveView::visible(bool visible) {
  ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void LiveView::background(COREWEBVIEW2_COLOR colour) {
  // Used only where no frame covers the window, either before the first frame or beside a smaller
  // one.
  background_ = colour;
  ::InvalidateRect(window_, nullptr, FALSE);
}

void LiveView::close() {
  if (closed_) return;
  // Sent before closed_ is set, because send drops everything once it is.
  send({{"op", "close_view"}});
  closed_ = true;
  // Removed from the map so that frames still in flight for this number are dropped in dispatch.
  Link::get().remove(number_);
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    window_ = nullptr;
  }
}

void LiveView::paint(HWND hwnd) {
  PAINTSTRUCT ps{};
  const HDC dc = ::BeginPaint(hwnd, &ps);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // Created for each paint and deleted before EndPaint.
  const HBRUSH brush = ::CreateSolidBrush(RGB(background_.R, background_.G, background_.B));
  if (pixels_.empty()) {
    ::FillRect(dc, &client, brush);
  } else {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    // The negative height means the top row comes first, which matches the row order WIC delivers.
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                        static_cast<UINT>(height_), pixels_.data(), &info, DIB_RGB_COLORS);
    // What the frame does not cover yet (the view grew): the background.
    RECT right{width_, 0, client.right, client.bottom};
    // For example, an 800x600 frame in a 1000x700 client fills x 800..1000 over the full height,
    // then x 0..800 with y 600..700.
    RECT below{0, height_, width_, client.bottom};
    if (right.left < right.right) ::FillRect(dc, &right, brush);
    if (below.top < below.bottom) ::FillRect(dc, &below, brush);
  }
  ::DeleteObject(brush);
  ::EndPaint(hwnd, &ps);
}

void LiveView::take_pixels(const std::string& png) {
  // Decoded and drawn on the UI thread; only then may the relay send the next frame, so that a
  // busy program gets the newest frame, not a backlog.
  if (decode_png(png, pixels_, width_, height_)) {
    ::InvalidateRect(window_, nullptr, FALSE);
  } else {
    log_event("pixels_failed", {{"size", png.size()}});
  }
  // Sent even when decoding failed, so the relay is never left waiting for an answer.
  send({{"op", "pixels_done"}});
}

void LiveView::input(UINT message, WPARAM wparam, LPARAM lparam) {
  const auto buttons = [&] {
    // Checked in this order, so when several buttons are held, only the first one found is
    // reported.
    if (wparam & MK_LBUTTON) return "left";
    if (wparam & MK_RBUTTON) return "right";
    if (wparam & MK_MBUTTON) return "middle";
    return "none";
  };
  // Mouse messages carry client coordinates, but WM_MOUSEWHEEL carries screen coordinates, which
  // are converted below.
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (message) {
    case WM_MOUSEMOVE:
      send({{"op", "mouse"},
            {"type", "mouseMoved"},
            {"x", at.x},
            {"y", at.y},
            {"button", buttons()}});
      return;
    case WM_MOUSEWHEEL:
      ::ScreenToClient(window_, &at);
      send({{"op", "mouse"},
            {"type", "mouseWheel"},
            {"x", at.x},
            {"y", at.y},
            {"dx", 0},
            {"dy", -GET_WHEEL_DELTA_WPARAM(wparam)}});
      return;
    case WM_KEYDOWN:
    case WM_KEYUP:
      send({{"op", "key"},
            {"type", message == WM_KEYDOWN ? "rawKeyDown" : "keyUp"},
            {"key", key_name(wparam)},
            {"keyCode", static_cast<int>(wparam)}});
      return;
    case WM_CHAR: {
      const wchar_t text[2] = {static_cast<wchar_t>(wparam), L'\0'};
      // Control characters are dropped except carriage return. Each WM_CHAR sends one UTF-16 unit
      // as its text.
      if (wparam >= 0x20 || wparam == L'\r') {
        send({{"op", "key"}, {"type", "char"}, {"text", wparam == L'\r' ? "\r" : utf8(text)}});
      }
      return;
    }
    default:
      break;
  }
  // Only the three press and three release messages reach this point; every other message has
  // returned above.
  const bool down =
      message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
  const char* button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)   ? "left"
                       : (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) ? "right"
                                                                                : "middle";
  send({{"op", "mouse"},
        {"type", down ? "mousePressed" : "mouseReleased"},
        {"x", at.x},
        {"y", at.y},
        {"button", button},
        {"clicks", 1}});
}

void live_offline(bool offline) {
  // Goes to every registered view, including hidden ones; closed views are no longer in the map.
  for (LiveView* view : Link::get().views()) view->send({{"op", "offline"}, {"value", offline}});
}

}  // namespace standin
