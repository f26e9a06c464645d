#pragma once
// What a backend tells the host core about its engine, and the few things the core asks it to
// do. The core reads these facts and builds every reply itself, so a page sees the same JSON on
// every platform; a fact a backend cannot give (nullopt, null) is answered "not available".
// Sizes and positions are device pixels.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/directories.hpp"
#include "host/common/events.hpp"
#include "host/common/images.hpp"
#include "host/common/menus.hpp"
#include "host/common/paths.hpp"
#include "host/common/resources.hpp"
#include "host/common/tray.hpp"
#include "host/common/workers.hpp"
#include "host/host.hpp"

namespace tavro::host {

// The text every window operation fails with once the window or its loop is gone.
inline constexpr std::string_view kLoopGone =
    "runtime error: failed to send message to the webview";

struct PixelPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct MonitorFacts {
  std::optional<std::string> name;  // the connector's or the system's name for it
  PixelSize size;
  PixelPoint position;
  double scale_factor = 1;
};

// The window's states, as its window system reports them.
struct WindowFlags {
  bool always_on_top = false;
  bool closable = true;
  bool decorated = true;
  bool enabled = true;
  bool focused = false;
  bool fullscreen = false;
  bool maximizable = true;
  bool maximized = false;
  bool minimizable = true;
  bool minimized = false;
  bool resizable = true;
  bool visible = true;
};

// The live window a call came from.
class WindowEngine {
 public:
  virtual ~WindowEngine() = default;
  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<bool> dark_theme() const = 0;
  // The client area's top left on the screen.
  virtual std::optional<PixelPoint> inner_position() const = 0;
  virtual PixelSize inner_size() const = 0;
  // The frame's top left.
  virtual std::optional<PixelPoint> outer_position() const = 0;
  virtual PixelSize outer_size() const = 0;
  virtual std::optional<PixelPoint> cursor_position() const = 0;
  virtual WindowFlags flags() const = 0;
  // The monitor the window is on (or nearest to); nullopt without monitors.
  virtual std::optional<MonitorFacts> current_monitor() const = 0;
  // The one the system calls primary; nullopt where it names none.
  virtual std::optional<MonitorFacts> primary_monitor() const = 0;
  virtual std::vector<MonitorFacts> monitors() const = 0;
  virtual void toggle_maximize() = 0;
  // The web view's place inside the client area, and its size.
  virtual PixelPoint webview_position() const = 0;
  virtual PixelSize webview_size() const = 0;
  // False where the engine has no developer tools to show.
  virtual bool toggle_devtools() = 0;
};

// What the host keeps for the document in the calling web view. A group the backend does not
// show (null) is "not available".
class DocumentEngine {
 public:
  virtual ~DocumentEngine() = default;
  virtual ResourceTable& resources() = 0;
  virtual EventHub* events() = 0;
  // Called after an event operation: deliveries go out on a later turn of the loop.
  virtual void events_changed() = 0;
  virtual const ImageDecoder* image_decoder() = 0;
  // The document's images, in number and pixels, checked before one more is decoded.
  virtual ImageBudget& image_budget() = 0;
  // The document's menu nodes, checked before one more is made.
  virtual MenuBudget& menu_budget() = 0;
  virtual MenuHost* menus() = 0;
  virtual TrayHost* tray() = 0;
  // Expired once this document is over: work that comes back later then keeps nothing.
  virtual std::weak_ptr<const void> life() const = 0;
};

struct ProgramFolders {
  paths::PathStyle style = paths::PathStyle::posix;
  std::vector<std::string> folders;  // absolute, UTF-8
};

struct WindowLabels {
  std::string window;
  std::string webview;
};

// One call's view of the host.
class HostEngine {
 public:
  virtual ~HostEngine() = default;
  virtual const StaticContext& context() const = 0;
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // "tavro-<backend> <version> (<engine and toolkit versions>)".
  virtual std::string host_version() const = 0;
  // Where this system installs programs, by its path rules; nullopt: not known here.
  virtual std::optional<ProgramFolders> program_folders() const = 0;
  virtual std::vector<WindowLabels> windows() const = 0;
  // The calling window; null once it is gone.
  virtual WindowEngine* window() = 0;
  // The calling document: kLoopGone once its web view is gone, null where the backend keeps no
  // documents.
  virtual std::expected<DocumentEngine*, std::string> document() = 0;
  // The well-known directories as this system names them; nullopt: not known here.
  virtual std::optional<DirectorySystem> directories() const = 0;
  // The backend's threads for work that answers later; null: such work runs on the calling
  // thread, and the call is answered before it returns.
  virtual WorkerQueue* workers() { return nullptr; }
};

}  // namespace tavro::host
