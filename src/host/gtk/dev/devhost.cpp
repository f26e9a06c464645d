// tavro-gtk-devhost: a stand-in for the shell, for trying the GTK backend by hand and from quick
// scripts. Not part of the product.
//
//   TAVRO_DEV_URL     start address (default tavro://localhost/index.html)
//   TAVRO_DEV_ASSETS  folder served under tavroasset (any path below it)
//   TAVRO_DEV_MODE    windowed | borderless | fullscreen, applied at start like the shell does
//
// Commands: quit_app, echo (returns its arguments), apply {mode,width,height} (the shell's apply
// sequence), fail (always fails). Admitted: local pages and http://127.0.0.1:$TAVRO_DEV_PORT
// (3001), window main.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/common/operations.hpp"
#include "host/host.hpp"

using namespace tavro;
using namespace tavro::host;

namespace {

// Reports its origin, whether it is framed, and one host call to the harness on 127.0.0.1:3011.
constexpr std::string_view kPage =
    "<!doctype html><title>devhost</title><p>Tavro GTK devhost placeholder</p><script>"
    "const r = (v) => fetch('http://127.0.0.1:3011/result', {method: 'POST', body: JSON.stringify("
    "{placeholder: location.href, origin: location.origin, framed: window !== top, v})});"
    "window.__TAVRO__.invoke('app.name').then(r, r);</script>";

// Fullscreen removes decorations, goes borderless fullscreen, then sizes the client area to the
// nearest monitor in physical pixels. A failed resize there is ignored, and with no monitor there
// is no resize. Other modes leave fullscreen, keep decorations only for windowed, and set the
// given logical size. The first failing step's status is returned.
Status apply(DisplayWindow& w, const std::string& mode, double width, double height) {
  if (mode == "fullscreen") {
    if (auto r = w.set_frame_decorations(false); !r) return r;
    if (auto r = w.set_fullscreen_borderless(true); !r) return r;
    auto m = w.nearest_monitor();
    if (m && *m) (void)w.set_client_size(PhysicalSize{(*m)->width, (*m)->height});
    return {};
  }
  if (auto r = w.set_fullscreen_borderless(false); !r) return r;
  if (auto r = w.set_frame_decorations(mode == "windowed"); !r) return r;
  return w.set_client_size(LogicalSize{width, height});
}

// Unknown names return nullopt. Known ones reply with JSON text or a failure string.
std::optional<PageReply> handle(std::string_view name, const PagePayload& args, App& app) {
  if (name == "quit_app") {
    // Exit is requested first; it exits at once only when that request is refused.
    if (!app.request_exit(0)) app.exit_now(0);
    return JsonText{"null"};
  }
  if (name == "echo") {
    // JSON arguments come back as they arrived. Bytes come back as an object whose bytes member is
    // the array of byte values.
    if (const auto* j = std::get_if<nlohmann::json>(&args)) return JsonText{j->dump()};
    const auto& bytes = std::get<std::vector<std::uint8_t>>(args);
    return JsonText{nlohmann::json{{"bytes", bytes}}.dump()};
  }
  if (name == "fail") return PageReply(std::unexpected(std::string("it failed \"as asked\"")));
  if (name == "apply") {
    // apply assumes JSON arguments. Missing members default to windowed, 1280 and 800.
    const auto& j = std::get<nlohmann::json>(args);
    Window* w = app.find_window("main");
    if (w == nullptr) return PageReply(std::unexpected(std::string("missing window")));
    auto r =
        apply(*w, j.value("mode", "windowed"), j.value("width", 1280.0), j.value("height", 800.0));
    if (!r) return PageReply(std::unexpected(r.error()));
    return JsonText{"null"};
  }
  return std::nullopt;
}

SchemeResponse assets(App&, const SchemeRequest& request) {
  SchemeResponse r;
  // Every response, a 404 included, carries permissive CORS and long-lived cache headers. An
  // OPTIONS preflight gets 204 and no body.
  r.headers = {{"access-control-allow-origin", "*"},
               {"access-control-allow-methods", "GET, OPTIONS"},
               {"cache-control", "public, max-age=31536000, immutable"}};
  if (request.method == "OPTIONS") {
    r.status = 204;
    return r;
  }
  const char* root = std::getenv("TAVRO_DEV_ASSETS");
  auto path = request.url.substr(request.url.find("://") + 3);
  path = path.substr(path.find('/'));
  path = path.substr(0, path.find_first_of("?#"));
  const std::string file = std::string(root != nullptr ? root : ".") + path;
  std::error_code ec;
  std::ifstream in(file, std::ios::binary);
  // Anything that is not an openable regular file, or a path containing .., gets 404.
  if (!std::filesystem::is_regular_file(file, ec) || !in || path.find("..") != std::string::npos) {
    r.status = 404;
    return r;
  }
  r.body.assign(std::istreambuf_iterator<char>(in), {});
  r.status = 200;
  // The type is chosen by extension alone: .svg is SVG, anything else is labelled PNG.
  r.headers.emplace_back("content-type", path.ends_with(".svg") ? "image/svg+xml" : "image/png");
  return r;
}

}  // namespace

int main() {
  auto builder = make_host_builder();
  builder->set_command_handler(handle);
  // Makes the main window with decorations only in windowed mode, then runs the same apply as the
  // command, so the start mode takes effect exactly as a later apply would.
  builder->set_setup_hook([](App& app) -> Status {
    const char* url = std::getenv("TAVRO_DEV_URL");
    const char* mode_env = std::getenv("TAVRO_DEV_MODE");
    const std::string mode = mode_env != nullptr ? mode_env : "windowed";
    MainWindowSpec window_spec;
    window_spec.label = "main";
    window_spec.webview_label = "main";
    window_spec.url = url != nullptr ? url : "tavro://localhost/index.html";
    window_spec.title = "Tavro";
    window_spec.inner_width = 1280;
    window_spec.inner_height = 800;
    window_spec.min_inner_width = 960;
    window_spec.min_inner_height = 600;
    window_spec.decorations = mode == "windowed";
    window_spec.user_agent = "TavroDesktop/0.1 (linux)";
    auto w = app.create_window(window_spec);
    if (!w) return std::unexpected(w.error());
    return apply(**w, mode, 1280, 800);
  });
  builder->register_scheme("tavroasset", assets);

  // A 32 by 32 icon at four bytes per pixel, every pixel set to the same four values. It has
  // static storage, so it outlives main's locals.
  static std::vector<std::uint8_t> icon(32 * 32 * 4);
  for (std::size_t i = 0; i < icon.size(); i += 4) {
    icon[i] = 200;
    icon[i + 1] = 40;
    icon[i + 2] = 40;
    icon[i + 3] = 255;
  }
  StaticContext ctx;
  ctx.product_name = "Tavro";
  ctx.version = "0.5.0";
  ctx.identifier = "com.fennickworks.tavro";
  ctx.frontend.push_back(
      EmbeddedFile{"/index.html", "text/html",
                   std::span(reinterpret_cast<const std::uint8_t*>(kPage.data()), kPage.size())});
  ctx.window_icon = WindowIcon{32, 32, icon};
  ctx.access = [](std::string_view command, const PageOrigin& origin, std::string_view window,
                  std::string_view) -> Status {
    const bool own = command == "quit_app" || command == "echo" || command == "apply" ||
                     command == "fail" || command == "load_settings" || command == "save_settings";
    bool op = false;
    for (const auto& o : host_operations()) op = op || (o.name == command && o.default_set);
    const char* port_env = std::getenv("TAVRO_DEV_PORT");
    const std::string port = port_env != nullptr ? port_env : "3001";
    const bool page = origin.kind == PageOrigin::Kind::local ||
                      origin.url == "http://127.0.0.1:" + port + "/" ||
                      origin.url == "http://localhost:" + port + "/";
    if ((own || op) && page && window == "main") return {};
    return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
  };
  auto app = builder->build(std::move(ctx));
  // A failed build is reported on stderr and aborts the process.
  if (!app) {
    std::fprintf(stderr, "error while running Tavro: %s\n", app.error().c_str());
    std::abort();
  }
  (*app)->run();
}
