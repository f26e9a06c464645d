#include "host/gtk/one_instance.hpp"

#include <cstdio>

namespace tavro::host::gtk {
namespace {

// How long the running shell has to show its window. It answers from its event loop, at once
// when it is idle; one that does not answer in this time is hung or is not a shell at all (any
// process of the session may take the name first).
constexpr int kAnswerTimeoutMs = 3000;

// GApplication's object path for an identifier: dots become slashes, dashes underscores.
std::string object_path(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
  return owned != FALSE;
}

// Asks the shell that owns the name to show its window, and waits for it to say it did. The
// same call GApplication makes for a second start, but answered: GApplication's own does not
// wait, so a name owner that never answers would end every start without a window.
bool ask_running_shell(GApplication* app, GDBusConnection* bus, const std::string& identifier) {
  // What the running shell needs to take the focus (the desktop's activation token), as
  // GApplication would send it.
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  if (auto* add = G_APPLICATION_GET_CLASS(app)->add_platform_data) add(app, &platform);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, identifier.c_str(), object_path(identifier).c_str(), "org.freedesktop.Application",
      "Activate", g_variant_new("(a{sv})", &platform), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kAnswerTimeoutMs, nullptr, &error);
  return reply != nullptr;
}

}  // namespace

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
  // Without a session bus every start runs on its own, as it would alone.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr && name_has_owner(bus, identifier)) {
    if (ask_running_shell(app, bus, identifier)) {
      handed_over_ = true;
      return;
    }
    // Ending here would leave the player without a game whenever the name's owner is hung or
    // hostile: this start runs on its own, as it does without a bus (and always on Windows).
    std::fprintf(stderr,
                 "the running instance (%s on the session bus) did not answer within %d s; "
                 "starting a separate one\n",
                 identifier.c_str(), kAnswerTimeoutMs / 1000);
    g_application_set_flags(app, G_APPLICATION_NON_UNIQUE);
  }
  // Registration takes the name (or, unshared, registers without it).
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(app, nullptr, &error) || !g_application_get_is_remote(app)) return;
  // Another start took the name between the question above and the registration: hand over to
  // it in the same way.
  if (ask_running_shell(app, bus, identifier)) handed_over_ = true;
}

OneInstance::~OneInstance() {
  if (application_ != nullptr) g_signal_handlers_disconnect_by_data(application_, this);
  // Not released: GApplication warns when it is finalised while registered on the bus, and only
  // g_application_run unregisters. It lives until the process ends, which follows at once.
}

}  // namespace tavro::host::gtk
