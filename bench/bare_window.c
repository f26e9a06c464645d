// The yardstick for bench/startup: the smallest GTK 4 + WebKitGTK 6.0 window that loads a page.
// Usage: bare_window [URL]   (default: $TAVRO_DESKTOP_URL, as the shell reads it)
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static void activate(GtkApplication* app, gpointer url) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  const char* url = argc > 1 ? argv[1] : g_getenv("TAVRO_DESKTOP_URL");
  g_signal_connect(app, "activate", G_CALLBACK(activate), (gpointer)(url ? url : "about:blank"));
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
