#pragma once
// Tray icons as StatusNotifierItems on the session bus, each with its menu over
// com.canonical.dbusmenu, for the desktop's tray host (org.kde.StatusNotifierWatcher).

#include <expected>
#include <memory>
#include <string>

#include "host/common/tray.hpp"
#include "host/gtk/document_state.hpp"

namespace tavro::host::gtk {

// The tray host of one document; fails to show an icon when no tray host runs.
class SniTrayHost final : public TrayHost {
 public:
  explicit SniTrayHost(DocumentState& document) : document_(document) {}
  std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon& icon) override;

 private:
  DocumentState& document_;
};

}  // namespace tavro::host::gtk
