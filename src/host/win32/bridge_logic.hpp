#pragma once
// The WebView2 host's decisions as plain functions, apart from the engine's COM types: what a
// page's message asks, whether its frame may ask at all, what it is answered, and how an asset
// response is handed to the engine. The COM glue (webview2_host.cpp) only moves data in and out.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/events.hpp"
#include "host/common/file_drops.hpp"
#include "host/common/page_log.hpp"
#include "host/common/routing.hpp"
#include "host/host.hpp"

namespace tavro::host::win32 {

// The asset scheme's two addresses: the https form every page uses, and the scheme itself.
inline constexpr std::string_view kAssetScheme = "tavroasset";
inline constexpr std::string_view kAssetHttpsPrefix = "https://tavroasset.localhost/";
// The host's own origin for its packaged front-end (the placeholder page).
inline constexpr std::string_view kLocalHttpsPrefix = "https://tavro.localhost/";

// The web resource filters the host registers for each scheme (https form and scheme form).
std::string https_filter(std::string_view scheme);   // "https://<scheme>.localhost/*"
std::string scheme_filter(std::string_view scheme);  // "<scheme>://*"

// The scheme a request URL belongs to, for a registered `scheme`: true for
// "https://<scheme>.localhost/..." and "<scheme>:...". ASCII case-insensitive on scheme and host.
bool is_scheme_request(std::string_view uri, std::string_view scheme);

// The page API: `window.__TAVRO__.invoke(command, args)` and `listen`, injected before every
// document's own scripts (host/scripts/page_api_webview2.js around page_events.js). Messages go
// out with chrome.webview.postMessage, answers come back as JSON messages. The page's console
// errors and warnings are posted for the log, and with `whole_console` every console message.
std::string page_api_script(bool whole_console);

// One page call as the page's script posts it:
//   {"id": <number>, "cmd": "<name>", "args": <JSON value>, "doc": "<token>"}   or
//   {"id": <number>, "cmd": "<name>", "bytes": [<0..255>, ...], "doc": "<token>"}
// "doc" is the calling document's token, made by the page script when the engine runs it in a new
// document; the answer carries it back, so that no other document takes it.
struct BridgeMessage {
  double id = 0;
  std::string command;
  PagePayload args;
};

// The call, or nullopt when the message is not one (no numeric id): such a message gets no answer.
// A call without a usable command name keeps an empty name and is refused like any unknown name.
std::optional<BridgeMessage> parse_bridge_message(std::string_view json_text);

// Everything the page script posts, calls and the rest, with the token of the document it came
// from:
//   {"doc": "<token>"}                                      the document's first word
//   {"doc": "<token>", "close": <n>, "prevented": <bool>}   the answer to close question n
//   {"doc": "<token>", "drop": {"x": <n>, "y": <n>}}        files dropped there (CSS pixels from
//                                                           the view's top left); the files are
//                                                           the message's additional objects
//   {"doc": "<token>", "console": {"level": "error"|"warn"|"info"|"log"|"debug", "text": "...",
//                                  "source": "<address>", "line": <n>}}   for the log
struct PageMessage {
  std::optional<std::string> document;
  std::optional<BridgeMessage> call;
  struct CloseAnswer {
    std::uint64_t question = 0;
    bool prevented = false;
  };
  std::optional<CloseAnswer> close_answer;
  // Only with a token: a drop is taken from the current document alone.
  std::optional<DragPoint> drop;
  std::optional<ConsoleMessage> console;
};
PageMessage parse_page_message(std::string_view json_text);

// The page's events for a drop at `at` whose additional objects had these paths, in order
// (nullopt: an object that is no file). Objects without a path are left out. The host hears of a
// drag only when it is dropped: the page gets drag_enter and drag_drop together, as Linux sends
// them for a drag announced at its drop, or nothing when no file had a path.
std::vector<HostEvent> file_drop_events(DragPoint at,
                                        const std::vector<std::optional<std::string>>& paths);

// A file: address, which the game never loads: a navigation there can only be a dropped file
// the page did not take. ASCII case-insensitive on the scheme.
bool is_file_address(std::string_view uri);

// Where the message came from, as the engine reports it.
struct CallSite {
  std::string source;      // the sending document's URL (the engine's message source)
  bool top_level = false;  // the message came from the window's top-level document
  std::string window_label;
  std::string webview_label;
  bool local = false;  // the source is one of the shell's own (HookedApp::is_local_address)
};

using HostOperationRunner = CallRunner;
using CommandRunner = CallRunner;

// The engine's view of the caller for the host's routing: only the top-level document of a
// window the host knows is a caller at all, with its origin from the engine's message source.
PageReply decide_call(const BridgeMessage& message, const CallSite& site, const AccessCheck& access,
                      const HostOperationRunner& host_operations, const CommandRunner& commands);
// The same, answering through `reply`: later for an operation whose work runs on a worker.
void decide_call(const BridgeMessage& message, const CallSite& site, const AccessCheck& access,
                 const HostCallRunner& host_operations, const CommandRunner& commands,
                 ReplyTo reply);

// The answer posted back: {"id":<id>,"ok":true,"value":<reply JSON>} or
// {"id":<id>,"ok":false,"error":"<failure text>"}, with "doc" when the call carried a token.
std::string reply_message(double id, const PageReply& reply,
                          const std::optional<std::string>& document = std::nullopt);

// Host events for the listeners of document `document` (the page document's batch, in order):
//   {"doc":"<token>","events":[[<listener id>,"<event>",<payload>],...]}
// and the same as close question `question`, which the page answers (PageMessage::close_answer):
//   {"doc":"<token>","close":<question>,"events":[...]}
std::string events_message(const std::string& document, const nlohmann::json& batch,
                           std::optional<std::uint64_t> question = std::nullopt);

// The engine's response pieces for a scheme response.
std::string headers_block(const SchemeResponse& response);  // "name: value\r\n" per header
std::string_view reason_phrase(std::uint16_t status);

}  // namespace tavro::host::win32
