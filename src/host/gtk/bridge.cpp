// The page-to-native command bridge.
//
// The page calls window.__TAVRO__.invoke(command, args), which POSTs to
// ipc://localhost/<command>?<arguments>.
// Who is calling is taken from the Origin header that the engine sets on that request: it is the
// calling frame's own origin (a foreign iframe shows its own, a sandboxed one "null") and page
// script cannot set it. The web view, and with it the window, come from the engine as well.

#include <cstring>
#include <string>

#include "host/gtk/bridge_wire.hpp"
#include "host/gtk/gtk_app.hpp"
#include "host/operations.hpp"

namespace tavro::host::gtk {
namespace {

constexpr std::string_view kPageScript = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__TAVRO__')) return;
  const send = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const tag = (v) => Object.prototype.toString.call(v);
  const base64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const invoke = (command, args) => {
    let query;
    try {
      if (tag(args) === '[object ArrayBuffer]') {
        query = 'b=' + encode(base64(new Uint8Array(args)));
      } else if (ArrayBuffer.isView(args)) {
        query = 'b=' + encode(base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)));
      } else {
        let json = args === undefined ? '{}' : stringify(args);
        if (json === undefined) json = 'null';
        query = 'j=' + encode(json);
      }
    } catch (e) {
      return Promise.reject(String(e));
    }
    return send('ipc://localhost/' + encode(String(command)) + '?' + query, {
      method: 'POST',
      cache: 'no-store',
      credentials: 'omit',
    }).then((r) => r.text().then((text) => {
      if (r.status === 200) return parse(text);
      throw text;
    }));
  };
  Object.defineProperty(window, '__TAVRO__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

void reply(WebKitURISchemeRequest* request, std::uint16_t status, std::string_view content_type,
           std::string_view body, const char* origin) {
  SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("content-type", std::string(content_type));
  response.headers.emplace_back("cache-control", "no-store");
  // A reply is data, never a document: no sniffing it into HTML, and a frame that navigates to
  // the bridge gets an opaque origin.
  response.headers.emplace_back("x-content-type-options", "nosniff");
  response.headers.emplace_back("content-security-policy", "sandbox");
  // The fetch is cross-origin from the page's point of view; the caller may read its own answer.
  if (origin != nullptr) response.headers.emplace_back("access-control-allow-origin", origin);
  response.body.assign(body.begin(), body.end());
  finish_scheme_request(request, response);
}

void fail(WebKitURISchemeRequest* request, std::string_view text, const char* origin) {
  reply(request, 400, "text/plain; charset=utf-8", text, origin);
}

std::string refusal(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace

std::string_view page_script() { return kPageScript; }

void handle_bridge_request(GtkApp& app, WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin =
      headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const auto name = command_name(webkit_uri_scheme_request_get_path(request));
  const std::string shown = name.value_or("");

  // Everything that decides admission comes before the arguments are decoded.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    fail(request, "page calls must use POST", origin);
    return;
  }
  if (origin == nullptr || *origin == '\0' || !name) {
    fail(request, refusal(shown), origin);
    return;
  }
  GtkHostWindow* window = app.window_for_view(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) {
    fail(request, refusal(*name), origin);
    return;
  }
  const PageOrigin page =
      page_origin(origin, [&](std::string_view scheme) { return app.is_local_scheme(scheme); });
  if (const auto& access = app.context().access; !access) {
    fail(request, refusal(*name), origin);
    return;
  } else if (auto admitted = access(*name, page, window->label(), window->webview_label());
             !admitted) {
    fail(request, admitted.error(), origin);
    return;
  }

  auto args = page_arguments(webkit_uri_scheme_request_get_uri(request), *name);
  if (!args) {
    fail(request, args.error(), origin);
    return;
  }

  PageReply result;
  if (is_host_operation(*name)) {
    result = run_host_operation(app, *window, *name, *args);
  } else if (const auto& handler = app.command_handler(); handler) {
    auto handled = handler(*name, *args, app);
    result = handled ? std::move(*handled)
                     : PageReply(std::unexpected("Command " + *name + " not found"));
  } else {
    result = std::unexpected("Command " + *name + " not found");
  }

  if (result) {
    reply(request, 200, "application/json", result->text.empty() ? "null" : result->text, origin);
  } else {
    fail(request, result.error(), origin);
  }
}

}  // namespace tavro::host::gtk
