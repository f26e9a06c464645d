#pragma once
// The engine's side of the page document (common/page_document.hpp): deliveries reach the page
// as user messages (web_extension/event_messages.hpp), whose web process extension calls the
// handlers; later turns and the close timer are GLib sources; the window's close request asks
// the page document first; the predefined menu actions run in the window and its web view.

#include <chrono>
#include <cstdint>
#include <optional>

#include <glib.h>

#include "host/common/page_document.hpp"

namespace tavro::host::gtk {

struct DocumentState;

class GtkDocumentPort final : public DocumentPort {
 public:
  explicit GtkDocumentPort(DocumentState& doc);
  ~GtkDocumentPort() override;
  GtkDocumentPort(const GtkDocumentPort&) = delete;
  GtkDocumentPort& operator=(const GtkDocumentPort&) = delete;

  bool send(const nlohmann::json& batch, std::optional<std::uint64_t> question) override;
  bool schedule_flush() override;
  void start_close_timer(std::chrono::milliseconds wait) override;
  void stop_close_timer() override;
  void drop_shown() override;
  void close_window() override;
  void edit(EditCommand command) override;
  void minimize() override;
  void toggle_maximize() override;
  bool fullscreen() const override;
  void set_fullscreen(bool on) override;
  void quit() override;
  void show_about() override;

 private:
  DocumentState& doc_;
  guint flush_source_ = 0;
  guint close_timer_ = 0;
  gulong close_handler_ = 0;  // the window's close-request handler
};

}  // namespace tavro::host::gtk
