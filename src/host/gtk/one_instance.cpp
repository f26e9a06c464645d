#include "host/gtk/one_instance.hpp"

namespace tavro::host::gtk {

OneInstance::OneInstance(const std::string& identifier, std::function<void()> raise)
    : raise_(std::move(raise)) {
  if (!g_application_id_is_valid(identifier.c_str())) return;
  application_ = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // The shell runs its own loop; GApplication only serves the bus. "activate" then only comes
  // from later starts.
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     static_cast<OneInstance*>(data)->raise_();
                   }),
                   this);
  GApplication* app = G_APPLICATION(application_);
  // Without a session bus registration still succeeds, unshared: the shell starts as it would
  // alone.
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(app, nullptr, &error) || !g_application_get_is_remote(app)) return;
  g_application_activate(app);
  // The call is queued on the connection; it must leave before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  handed_over_ = true;
}

OneInstance::~OneInstance() {
  if (application_ != nullptr) g_signal_handlers_disconnect_by_data(application_, this);
  // Not released: GApplication warns when it is finalised while registered on the bus, and only
  // g_application_run unregisters. It lives until the process ends, which follows at once.
}

}  // namespace tavro::host::gtk
