/*
 * Turns WebView2 page messages into host decisions and turns the results back into page messages,
 * without touching any COM type. Page JSON is parsed without exceptions. Small extractors each
 * return nullopt on a missing or mistyped field, and their results fill a BridgeMessage or a
 * PageMessage. decide_call passes a call to route_call, with a Caller only for a top-level
 * document. reply_message and events_message serialize what goes back. The other functions build
 * the scheme filters, request matching, the injected script and the parts of an asset response.
 */
#include "host/win32/bridge_logic.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "host/scripts/page_scripts.hpp"

namespace tavro::host::win32 {
namespace {

using nlohmann::json;

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only A to Z are folded; every other byte, including UTF-8 bytes, must match exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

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

std::string page_api_script(bool whole_console) {
  // Produces "(<api>)(<events>, true);\n", which calls the API expression with the events
  // expression and the console flag.
  return "(" + std::string(scripts::page_api_webview2()) + ")(" +
         std::string(scripts::page_events()) + ", " + (whole_console ? "true" : "false") + ");\n";
}

namespace {

std::optional<std::string> document_of(const json& message) {
  const auto doc = message.find("doc");
  if (doc == message.end() || !doc->is_string()) return std::nullopt;
  return doc->get<std::string>();
}

std::optional<BridgeMessage> call_of(const json& message) {
  const auto id = message.find("id");
  // A missing or non-numeric id means the message is not a call. parse_page_message then reads the
  // message's other kinds.
  if (id == message.end() || !id->is_number()) return std::nullopt;
  BridgeMessage call;
  call.id = id->get<double>();
  // A missing or non-string cmd leaves the command empty.
  if (const auto cmd = message.find("cmd"); cmd != message.end() && cmd->is_string()) {
    call.command = cmd->get<std::string>();
  }
  // "bytes" takes precedence over "args" when it is an array. One element that is negative,
  // fractional, non-numeric or above 255 rejects the whole message as a call.
  if (const auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_array()) {
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes->size());
    for (const json& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
      raw.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    call.args = std::move(raw);
  } else if (const auto args = message.find("args"); args != message.end()) {
    // Any JSON value is passed on as args, null included.
    call.args = *args;
  } else {
    // With neither field present, the args are an empty object.
    call.args = json::object();
  }
  return call;
}

std::optional<PageMessage::CloseAnswer> close_answer_of(const json& message) {
  const auto question = message.find("close");
  const auto prevented = message.find("prevented");
  // Both fields must be present with exact types: "close" must be an unsigned integer and
  // "prevented" a boolean.
  if (question == message.end() || !question->is_number_unsigned() || prevented == message.end() ||
      !prevented->is_boolean()) {
    return std::nullopt;
  }
  return PageMessage::CloseAnswer{question->get<std::uint64_t>(), prevented->get<bool>()};
}

std::optional<DragPoint> drop_of(const json& message) {
  const auto drop = message.find("drop");
  if (drop == message.end() || !drop->is_object()) return std::nullopt;
  const auto x = drop->find("x");
  const auto y = drop->find("y");
  // Coordinates may be any number, negative or fractional included.
  if (x == drop->end() || !x->is_number() || y == drop->end() || !y->is_number()) {
    return std::nullopt;
  }
  return DragPoint{x->get<double>(), y->get<double>()};
}

std::optional<ConsoleMessage> console_of(const json& message) {
  const auto console = message.find("console");
  if (console == message.end() || !console->is_object()) return std::nullopt;
  static const std::pair<std::string_view, ConsoleLevel> kLevels[] = {
      {"error", ConsoleLevel::error},
      {"warn", ConsoleLevel::warn},
      {"info", ConsoleLevel::info},
      {"log", ConsoleLevel::log},
      {"debug", ConsoleLevel::debug}};
  ConsoleMessage out;
  const auto level = console->find("level");
  if (level == console->end() || !level->is_string()) return std::nullopt;
  // A level not in the table, such as "trace", drops the whole console entry.
  const auto* known = std::ranges::find(kLevels, level->get<std::string>(),
                                        &std::pair<std::string_view, ConsoleLevel>::first);
  if (known == std::end(kLevels)) return std::nullopt;
  out.level = known->second;
  const auto text = console->find("text");
  if (text == console->end() || !text->is_string()) return std::nullopt;
  out.text = text->get<std::string>();
  if (const auto source = console->find("source");
      source != console->end() && source->is_string()) {
    out.source = source->get<std::string>();
  }
  if (const auto line = console->find("line");
      line != console->end() && line->is_number_unsigned()) {
    // Clamped to 1 << 30 (1073741824) so that it fits in unsigned.
    out.line = static_cast<unsigned>(std::min<std::uint64_t>(line->get<std::uint64_t>(), 1u << 30));
  }
  return out;
}

PageOrigin origin_of(const CallSite& site) {
  // A local page carries no source address in its origin.
  if (site.local) return PageOrigin{PageOrigin::Kind::local, {}};
  return PageOrigin{PageOrigin::Kind::remote, site.source};
}

}  // namespace

std::optional<BridgeMessage> parse_bridge_message(std::string_view json_text) {
  // Malformed text yields a discarded value, which is not an object, so the result is nullopt
  // rather than an exception.
  const json message = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  return call_of(message);
}

PageMessage parse_page_message(std::string_view json_text) {
  const json message = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  PageMessage out;
  if (!message.is_object()) return out;
  out.document = document_of(message);
  out.call = call_of(message);
  // Once the message is a call, its other fields are not read.
  if (out.call) return out;
  out.close_answer = close_answer_of(message);
  // A drop is read only when the message carries a document token.
  if (out.document) out.drop = drop_of(message);
  // Close answer, drop and console are read independently, so one message can fill several of
  // them.
  out.console = console_of(message);
  return out;
}

std::vector<HostEvent> file_drop_events(DragPoint at,
                                        const std::vector<std::optional<std::string>>& paths) {
  std::vector<std::string> files;
  for (const auto& path : paths) {
    // Null and empty paths are left out of the list.
    if (path && !path->empty()) files.push_back(*path);
  }
  // A feed of its own for each drop: nothing of the drag came before it.
  return FileDragFeed{}.dropped(files, at);
}

bool is_file_address(std::string_view uri) {
  return starts_with_ci(uri, "file:");
}

namespace {

std::optional<Caller> caller_of(const CallSite& site) {
  // A frame that is not top-level reaches route_call with no Caller.
  if (!site.top_level) return std::nullopt;
  return Caller{origin_of(site), site.window_label, site.webview_label};
}

}  // namespace

PageReply decide_call(const BridgeMessage& message, const CallSite& site, const AccessCheck& access,
                      const HostOperationRunner& host_operations, const CommandRunner& commands) {
  return route_call(message.command, message.args, caller_of(site), access, host_operations,
                    commands);
}

void decide_call(const BridgeMessage& message, const CallSite& site, const AccessCheck& access,
                 const HostCallRunner& host_operations, const CommandRunner& commands,
                 ReplyTo reply) {
  route_call(message.command, message.args, caller_of(site), access, host_operations, commands,
             std::move(reply));
}

std::string reply_message(double id, const PageReply& reply,
                          const std::optional<std::string>& document) {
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
    // An empty reply text becomes null. Any other text is embedded as parsed JSON, not as a
    // string.
    out["value"] = text.empty() ? json(nullptr) : json::parse(text, nullptr, false);
  } else {
    out["ok"] = false;
    out["error"] = reply.error();
  }
  if (document) out["doc"] = *document;
  // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing during the
  // dump.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string events_message(const std::string& document, const json& batch,
                           std::optional<std::uint64_t> question) {
  json out = {{"doc", document}, {"events", batch}};
  // The "close" key is present only when there is a question for the page to answer.
  if (question) out["close"] = *question;
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string headers_block(const SchemeResponse& response) {
  std::string block;
  for (const auto& [name, value] : response.headers) {
    // Separators go only between headers, so two headers give "A: 1\r\nB: 2" with no CRLF at the
    // end.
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
      // Any status not listed gets an empty reason phrase.
      return "";
  }
}

}  // namespace tavro::host::win32
