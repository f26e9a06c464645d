#include "host/gtk/gtk_app.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "host/common/builder.hpp"
#include "host/common/private_files.hpp"
#include "host/common/shell_pages.hpp"
#include "host/gtk/body_stream.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/drop_events.hpp"
#include "host/gtk/glib_threads.hpp"
#include "host/gtk/render_path.hpp"
#include "host/gtk/window_care.hpp"
#include "host/gtk/x11_util.hpp"

namespace tavro::host::gtk {
namespace {

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

// Per-application engine data lives in the XDG directories (GLib applies the ~/.local/share and
// ~/.cache fallbacks).
std::string engine_dir(const char* base, const std::string& identifier) {
  return (std::filesystem::path(base) / identifier).string();
}

class GtkHostBuilder final : public HookedBuilder {
 public:
  std::expected<std::unique_ptr<App>, std::string> build(StaticContext context) override {
    for (const auto& [name, handler] : hooks_.schemes) {
      if (name == kPageScheme) {
        return std::unexpected("the scheme name " + name + " is reserved by the host");
      }
    }
    // The backend needs exact window geometry, which only X11 gives; Wayland still works for
    // the page, with the geometry queries that need it failing.
    gdk_set_allowed_backends("x11,wayland");
    // The rendering path is read from the environment by GTK and the engine as they start.
    render::apply_for_this_machine();
    // WM_CLASS and the desktop's idea of which application this is.
    if (g_get_prgname() == nullptr) g_set_prgname(context.identifier.c_str());
    g_set_application_name(context.product_name.c_str());
    if (!gtk_init_check()) {
      const char* name = g_getenv("DISPLAY");
      if (name == nullptr || *name == '\0') name = g_getenv("WAYLAND_DISPLAY");
      if (name == nullptr || *name == '\0') {
        return std::unexpected(
            std::string("cannot open display: neither DISPLAY nor WAYLAND_DISPLAY is set"));
      }
      return std::unexpected(std::string("cannot open display: ") + name);
    }
    auto app = std::make_unique<GtkApp>(std::move(context), std::move(hooks_));
    if (auto ok = app->init(); !ok) return std::unexpected(ok.error());
    return std::unique_ptr<App>(std::move(app));
  }
};

}  // namespace

GtkApp::GtkApp(StaticContext context, HostHooks hooks)
    // The https form is rewritten to the scheme form before a request leaves the page, so a
    // document the shell serves always has the scheme form.
    : WindowedApp(std::move(context), std::move(hooks), executable_dir(), HttpsForm::not_served),
      workers_(glib_threads()) {}

GtkApp::~GtkApp() {
  shutdown();
}

std::expected<void, std::string> GtkApp::init() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  instance_ = std::make_unique<OneInstance>(context_.identifier, [this] {
    for (GtkHostWindow* w : windows()) {
      if (GtkWindow* gw = w->gtk_window()) gtk_window_present(gw);
    }
  });
  if (instance_->handed_over()) {
    // The running shell shows its window; this one ends before the setup hook or the engine
    // touch any file, saying so: a player who started it from a terminal sees why nothing opened.
    std::printf("%s\n", context_.handed_over_note.c_str());
    std::fflush(stdout);
    request_exit(0);
    return {};
  }
  // The engine keeps the session's cookies and storage in these: the player's alone, before the
  // engine makes them (it would make them readable by all) or opens anything in them. The state
  // folder, for what the shell writes about its runs, is made where it is written; one an older
  // version left open is closed here. Best effort: the engine reports what it cannot use.
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
    (void)ensure_private_directory(engine_dir(base, context_.identifier));
  }
  if (const auto state = engine_dir(g_get_user_state_dir(), context_.identifier);
      g_file_test(state.c_str(), G_FILE_TEST_IS_DIR)) {
    (void)ensure_private_directory(state);
  }
  web_context_ = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);

  // The shell's schemes are secure (reachable from https pages without mixed-content blocking)
  // and CORS-enabled (fetch() may use them).
  for (std::size_t i = 0; i < hooks_.schemes.size(); ++i) {
    const std::string& name = hooks_.schemes[i].first;
    slots_.push_back(std::make_unique<SchemeSlot>(SchemeSlot{this, i}));
    webkit_web_context_register_uri_scheme(web_context_, name.c_str(), &GtkApp::on_custom_scheme,
                                           slots_.back().get(), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }

  const std::string page(kPageScheme);
  webkit_web_context_register_uri_scheme(web_context_, page.c_str(), &GtkApp::on_page_scheme, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, page.c_str());
  // The built-in pages run with local rights: no other page may frame them or navigate to them.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, page.c_str());

  return {};
}

// One custom-scheme request on a worker thread: what the handler needs, copied out of the
// engine's request on the UI thread. The engine's objects never reach the worker.
struct GtkApp::SchemeJob {
  GtkApp* app;
  std::size_t index;
  SchemeRequest request;
};

void GtkApp::on_custom_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* slot = static_cast<SchemeSlot*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto job = std::make_unique<SchemeJob>(
      SchemeJob{slot->app, slot->index,
                SchemeRequest{method != nullptr ? method : "GET",
                              webkit_uri_scheme_request_get_uri(request)}});
  // A handler may read a whole file: on the UI thread a large one would stall the window's
  // frames. Our reference keeps the request alive until it is answered, also when the page has
  // stopped waiting for it (a navigation). It travels as the callback's data, not in the task,
  // so that it is released on the UI thread: the task may be finalised on the worker.
  g_autoptr(GTask) task =
      g_task_new(nullptr, nullptr, &GtkApp::on_scheme_answered, g_object_ref(request));
  g_task_set_task_data(task, job.release(), [](gpointer p) { delete static_cast<SchemeJob*>(p); });
  g_task_run_in_thread(task, &GtkApp::run_scheme_job);
}

void GtkApp::run_scheme_job(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const SchemeJob*>(data);
  GtkApp& app = *job->app;
  auto* response = new SchemeResponse(app.hooks_.schemes[job->index].second(app, job->request));
  g_task_return_pointer(task, response, [](gpointer p) { delete static_cast<SchemeResponse*>(p); });
}

void GtkApp::on_scheme_answered(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(WebKitURISchemeRequest) request = static_cast<WebKitURISchemeRequest*>(data);
  std::unique_ptr<SchemeResponse> response(
      static_cast<SchemeResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  finish_scheme_request(request, std::move(*response));
}

void GtkApp::on_page_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish_scheme_request(request, shell_file_response(app->context_, path != nullptr ? path : ""));
}

namespace {

// The body's bytes as GBytes that own the vector's storage: a large file is not copied again.
GBytes* bytes_taking(std::vector<std::uint8_t>&& body) {
  if (body.empty()) return g_bytes_new(nullptr, 0);
  auto* owner = new std::vector<std::uint8_t>(std::move(body));
  return g_bytes_new_with_free_func(
      owner->data(), owner->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owner);
}

// A file body: GIO's stream over the file, whose reads the engine asks for one piece at a time
// and GIO runs on its worker threads. nullptr (with the reason) when the file cannot be opened now.
GInputStream* file_stream(const FileBody& file, GError** error) {
  g_autoptr(GFile) handle = g_file_new_for_path(file.path.c_str());
  return G_INPUT_STREAM(g_file_read(handle, nullptr, error));
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse&& response) {
  gint64 length = 0;
  g_autoptr(GInputStream) stream = nullptr;
  if (response.file) {
    g_autoptr(GError) error = nullptr;
    stream = file_stream(*response.file, &error);
    // Gone or closed to us since the handler looked: the request fails as a lost one would.
    if (stream == nullptr) {
      webkit_uri_scheme_request_finish_error(request, error);
      return;
    }
    length = static_cast<gint64>(response.file->size);
  } else {
    length = static_cast<gint64>(response.body.size());
    g_autoptr(GBytes) bytes = bytes_taking(std::move(response.body));
    stream = body_stream_new(bytes);
  }
  g_autoptr(WebKitURISchemeResponse) reply = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
}

namespace {

// The web process extension carries the page's end of the command bridge, and rewrites
// https://<scheme>.localhost/… to <scheme>://localhost/… (the engine will not let an application
// handle https itself). It must be in the web process sandbox, or the engine silently skips it.
std::expected<void, std::string> load_web_extension(
    WebKitWebContext* web_context, const std::optional<std::filesystem::path>& exe_dir,
    const std::vector<std::pair<std::string, SchemeHandler>>& schemes, bool https_scheme_form) {
  if (!exe_dir) return std::unexpected("cannot locate the program's directory");
  const auto extensions = *exe_dir / TAVRO_WEB_EXTENSION_DIR_NAME;
  std::error_code ec;
  if (!std::filesystem::is_directory(extensions, ec)) {
    return std::unexpected("the web process extension is missing: " + extensions.string());
  }
  webkit_web_context_set_web_process_extensions_directory(web_context, extensions.c_str());
  webkit_web_context_add_path_to_sandbox(web_context, extensions.c_str(), TRUE);
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
  if (https_scheme_form) {
    for (const auto& s : schemes) g_variant_builder_add(&names, "s", s.first.c_str());
  }
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      web_context, g_variant_builder_end(&names));
  return {};
}

// The engine's data and cache in the application's own folders, cookies kept on disk.
WebKitNetworkSession* new_network_session(const std::string& identifier) {
  const std::string data_dir = engine_dir(g_get_user_data_dir(), identifier);
  const std::string cache_dir = engine_dir(g_get_user_cache_dir(), identifier);
  WebKitNetworkSession* session = webkit_network_session_new(data_dir.c_str(), cache_dir.c_str());
  // Without persistent storage the cookie jar lives in memory only.
  const std::string cookies = (std::filesystem::path(data_dir) / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  refuse_downloads(session);
  return session;
}

WebKitWebView* new_web_view(WebKitWebContext* web_context, WebKitNetworkSession* session,
                            const MainWindowSpec& window_spec) {
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, window_spec.user_agent.c_str());
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (const render::Choice* choice = render::current()) {
    webkit_settings_set_enable_webgl(settings, choice->webgl ? TRUE : FALSE);
  }
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,          //
                                      "web-context", web_context,    //
                                      "network-session", session,    //
                                      "settings", settings,          //
                                      "website-policies", policies,  //
                                      nullptr));
}

GtkWindow* new_toplevel(GtkApplication* application, const MainWindowSpec& window_spec,
                        WebKitWebView* view) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new());
  if (application != nullptr) gtk_window_set_application(win, application);
  gtk_window_set_title(win, window_spec.title.c_str());
  gtk_window_set_decorated(win, window_spec.decorations ? TRUE : FALSE);
  gtk_window_set_default_size(win, static_cast<int>(window_spec.inner_width),
                              static_cast<int>(window_spec.inner_height));
  // The minimum is a size request on the content, which GTK turns into the window's
  // WM_NORMAL_HINTS minimum.
  gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(window_spec.min_inner_width),
                              static_cast<int>(window_spec.min_inner_height));
  gtk_window_set_child(win, GTK_WIDGET(view));
  return win;
}

// GTK 4 only knows themed icon names; the compiled-in icon goes onto the X window itself.
void set_window_icon(const GtkHostWindow& window, const WindowIcon& icon) {
  if (icon.width > 0 && icon.height > 0) {
    x11::set_icon(window.surface(), icon.width, icon.height, icon.rgba);
  }
}

}  // namespace

std::expected<GtkHostWindow*, std::string> GtkApp::open_window(const MainWindowSpec& window_spec) {
  if (auto loaded =
          load_web_extension(web_context_, exe_dir_, hooks_.schemes, window_spec.https_scheme_form);
      !loaded) {
    return std::unexpected(loaded.error());
  }
  if (session_ == nullptr) session_ = new_network_session(context_.identifier);

  WebKitWebView* view = new_web_view(web_context_, session_, window_spec);
  GtkWindow* win = new_toplevel(instance_->application(), window_spec, view);
  connect_bridge(*this, view);
  connect_new_window_policy(view);
  drop_undisplayable_responses(view);
  watch_file_drops(win, view);
  look_after_window(win, view, context_.window_rules, window_spec.url);
  // Start the page before the window is mapped: the web process then starts while the window
  // manager is still placing the window, instead of after it.
  webkit_web_view_load_uri(view, window_spec.url.c_str());

  GtkHostWindow& window =
      adopt(std::make_unique<GtkHostWindow>(*this, window_spec.label, window_spec.webview_label));
  window.attach(win, view);
  set_window_icon(window, context_.window_icon);
  return &window;
}

GtkHostWindow* GtkApp::window_for_view(WebKitWebView* view) const {
  if (view == nullptr) return nullptr;
  return find([&](const GtkHostWindow& window) { return window.web_view() == view; });
}

void GtkApp::stop_loop() {
  g_main_loop_quit(loop_);
}

void GtkApp::shutdown() {
  // Windows go first, so that their web processes are told to end before the process does.
  auto windows = take_open_windows();
  for (auto& w : windows) {
    if (GtkWindow* gw = w->gtk_window()) gtk_window_destroy(gw);
  }
  windows.clear();
  release_closed_windows();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  if (session_ != nullptr) g_clear_object(&session_);
  if (web_context_ != nullptr) g_clear_object(&web_context_);
  instance_.reset();
  if (loop_ != nullptr) {
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
}

gboolean GtkApp::on_setup(gpointer data) {
  static_cast<GtkApp*>(data)->run_setup();
  return G_SOURCE_REMOVE;
}

void GtkApp::run_loop() {
  // The hook runs once, from inside the running loop.
  g_idle_add_full(G_PRIORITY_HIGH, &GtkApp::on_setup, this, nullptr);
  g_main_loop_run(loop_);
}

}  // namespace tavro::host::gtk

namespace tavro::host {

std::unique_ptr<HostBuilder> make_host_builder() {
  return std::make_unique<gtk::GtkHostBuilder>();
}

}  // namespace tavro::host
