#include "host/win32/bridge_logic.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace tavro::host::win32 {
namespace {

using nlohmann::json;

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// The page API. `chrome.webview` exists in every frame the engine gives it to; the host answers
// only the top-level document's calls, frames get the refusal. The object is frozen and not
// writable, so a page script cannot swap `invoke` for another function under the same name.
constexpr std::string_view kPageApi = R"js((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window.__TAVRO__) return;
  const pending = new Map();
  let next = 1;
  webview.addEventListener("message", (event) => {
    const m = event.data;
    if (!m || typeof m.id !== "number" || !pending.has(m.id)) return;
    const { resolve, reject } = pending.get(m.id);
    pending.delete(m.id);
    if (m.ok) resolve(m.value); else reject(m.error);
  });
  const bytesOf = (args) => {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8Array(args));
    if (ArrayBuffer.isView(args))
      return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    return null;
  };
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    const message = { id, cmd: String(command) };
    const bytes = bytesOf(args);
    if (bytes) message.bytes = bytes; else message.args = args === undefined ? {} : args;
    try { webview.postMessage(message); } catch (e) { pending.delete(id); reject(String(e)); }
  });
  Object.defineProperty(window, "__TAVRO__", {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false });
})();
)js";

}  // namespace

std::string https_filter(std::string_view scheme) {
  return "https://" + std::string(scheme) + ".localhost/*";
}

std::string scheme_filter(std::string_view scheme) {
  return std::string(scheme) + "://*";
}

bool is_scheme_request(std::string_view uri, std::string_view scheme) {
  const std::string https = "https://" + std::string(scheme) + ".localhost/";
  const std::string plain = std::string(scheme) + ":";
  return starts_with_ci(uri, https) || starts_with_ci(uri, plain);
}

std::string_view page_api_script() {
  return kPageApi;
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view json_text) {
  const json message = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number()) return std::nullopt;
  BridgeMessage call;
  call.id = id->get<double>();
  if (const auto cmd = message.find("cmd"); cmd != message.end() && cmd->is_string()) {
    call.command = cmd->get<std::string>();
  }
  if (const auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_array()) {
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes->size());
    for (const json& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
      raw.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.args = std::move(raw);
  } else if (const auto args = message.find("args"); args != message.end()) {
    call.args = *args;
  } else {
    call.args = json::object();
  }
  return call;
}

namespace {

PageOrigin origin_of(const CallSite& site) {
  if (site.local) return PageOrigin{PageOrigin::Kind::local, {}};
  return PageOrigin{PageOrigin::Kind::remote, site.source};
}

}  // namespace

PageReply decide_call(const BridgeMessage& message, const CallSite& site, const AccessCheck& access,
                      const HostOperationRunner& host_operations, const CommandRunner& commands) {
  std::optional<Caller> caller;
  if (site.top_level) {
    caller = Caller{origin_of(site), site.window_label, site.webview_label};
  }
  return route_call(message.command, message.args, caller, access, host_operations, commands);
}

std::string reply_message(double id, const PageReply& reply) {
  json out = json::object();
  // Ids are the page's own small integers; keep them integral in the answer.
  if (std::floor(id) == id && std::abs(id) < 9007199254740992.0) {
    out["id"] = static_cast<std::int64_t>(id);
  } else {
    out["id"] = id;
  }
  if (reply) {
    out["ok"] = true;
    const std::string& text = reply->text;
    out["value"] = text.empty() ? json(nullptr) : json::parse(text, nullptr, false);
  } else {
    out["ok"] = false;
    out["error"] = reply.error();
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string headers_block(const SchemeResponse& response) {
  std::string block;
  for (const auto& [name, value] : response.headers) {
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return block;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

}  // namespace tavro::host::win32
