// The GTK backend's side of the host operations: the facts of the application, the calling window
// and its document, handed to the host core, which runs the operation and builds the reply.

#include "host/gtk/host_engine.hpp"
#include "host/common/images.hpp"

#include <string>

#include "host/common/operations.hpp"
#include "host/gtk/document_state.hpp"
#include "host/gtk/render_path.hpp"
#include "host/gtk/tray_sni.hpp"

namespace tavro::host::gtk {
namespace {

// Which rendering path this process took, for a tester.
std::string rendering() {
  // render::current() can return null, and then the suffix is empty, so the version text ends at
  // its closing parenthesis.
  const render::Choice* choice = render::current();
  return choice != nullptr ? "; rendering " + render::describe(*choice) : "";
}

// Wraps one DocumentState for the core. The page and the image decoder go to HeldDocument, the
// tray host is built with each wrapper, and the menus are built by GTK on first request.
class GtkDocument final : public HeldDocument {
 public:
  explicit GtkDocument(DocumentState& doc)
      : HeldDocument(doc.page, decode_image), doc_(doc), tray_(doc) {}

  MenuHost* menus() override {
    // The menus are made at most once and are owned by the DocumentState, not by this wrapper, so
    // they outlive the engine of one call and are shared by later engines for the same document.
    if (doc_.menus == nullptr) doc_.menus = make_gtk_menus(doc_);
    return doc_.menus.get();
  }
  TrayHost* tray() override { return &tray_; }

 private:
  // A reference only: the DocumentState must outlive this wrapper.
  DocumentState& doc_;
  SniTrayHost tray_;
};

// One engine serves one call (see engine_for). The window facts are built in the constructor,
// while the document wrapper is built only when document() first succeeds.
class GtkEngine final : public HostEngine {
 public:
  GtkEngine(GtkApp& app, GtkHostWindow& window)
      : app_(app), window_(window), live_(window_engine(window)) {}

  const StaticContext& context() const override { return app_.context(); }
  std::optional<std::filesystem::path> resource_dir() const override { return app_.resource_dir(); }
  std::string host_version() const override { return app_.host_version(); }
  // Where packages put programs.
  std::optional<ProgramFolders> program_folders() const override {
    // A fixed answer: the system is not probed.
    return ProgramFolders{paths::PathStyle::posix, {"/usr", "/opt"}};
  }
  std::vector<WindowLabels> windows() const override {
    std::vector<WindowLabels> out;
    for (GtkHostWindow* each : app_.windows()) {
      out.push_back({std::string(each->label()), std::string(each->webview_label())});
    }
    return out;
  }
  WindowEngine* window() override { return live_.get(); }
  std::expected<DocumentEngine*, std::string> document() override {
    DocumentState* doc = document_state(app_, window_);
    // When the document state can't be found, the reply is kLoopGone and no wrapper is made, so a
    // later call on this engine looks again.
    if (doc == nullptr) return std::unexpected(std::string(kLoopGone));
    // Built once per engine, so repeated calls return the same pointer, which stays valid as long
    // as this engine lives.
    if (!document_) document_.emplace(*doc);
    return &*document_;
  }
  std::optional<DirectorySystem> directories() const override {
    std::optional<std::string> resources;
    // The resource directory is optional and is passed on as text, or as nullopt when there is
    // none.
    if (auto dir = app_.resource_dir()) resources = dir->string();
    return live_directory_system(app_.context().identifier, std::move(resources));
  }
  WorkerQueue* workers() override { return &app_.workers(); }

 private:
  GtkApp& app_;
  GtkHostWindow& window_;
  std::unique_ptr<WindowEngine> live_;
  std::optional<GtkDocument> document_;
};

}  // namespace

// The text is the host name and its version, then the WebKitGTK and GTK versions as
// major.minor.micro in parentheses, then the rendering suffix when one was recorded.
std::string GtkApp::host_version() const {
  return std::string("tavro-gtk ") + TAVRO_HOST_GTK_VERSION + " (WebKitGTK " +
         std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version()) + ", GTK " +
         std::to_string(gtk_get_major_version()) + "." + std::to_string(gtk_get_minor_version()) +
         "." + std::to_string(gtk_get_micro_version()) + ")" + rendering();
}

std::unique_ptr<HostEngine> GtkApp::engine_for(GtkHostWindow& window) {
  return std::make_unique<GtkEngine>(*this, window);
}

}  // namespace tavro::host::gtk
