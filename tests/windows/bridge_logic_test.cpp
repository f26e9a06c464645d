// The WebView2 host's decisions without the engine: message parsing, who the caller is (the
// routing itself is the host core's, tested there), the answer's form, and the scheme response's
// pieces.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "asset_scheme/asset_scheme.hpp"
#include "host/common/page_document.hpp"
#include "host/win32/bridge_logic.hpp"

namespace tavro::host::win32 {
namespace {

using nlohmann::json;

// An access check that admits only `admitted` for window "main" from `origin_url` (remote) or
// from local pages, and records what it was asked.
struct RecordingAccess {
  std::string admitted = "load_settings";
  std::vector<std::string> asked;
  std::vector<PageOrigin> origins;
  AccessCheck check() {
    return [this](std::string_view command, const PageOrigin& origin, std::string_view window,
                  std::string_view) -> std::expected<void, std::string> {
      asked.emplace_back(command);
      origins.push_back(origin);
      if (command == admitted && window == "main") return {};
      return std::unexpected(access_refusal_text(command));
    };
  }
};

// The program's own schemes, in the form the engine serves here.
const std::vector<std::string> kShellSchemes = {"tavro", "tavroasset"};

CallSite top_level(std::string source) {
  const bool local = is_shell_address(source, kShellSchemes, HttpsForm::served);
  return CallSite{std::move(source), true, "main", "main", local};
}

CommandRunner commands_answering(std::string name, std::string reply_json) {
  return
      [name, reply_json](std::string_view called, const PagePayload&) -> std::optional<PageReply> {
        if (called != name) return std::nullopt;
        return PageReply(JsonText{reply_json});
      };
}

TEST(BridgeMessage, ParsesJsonArgumentsBytesAndDefaults) {
  const auto with_args =
      parse_bridge_message(R"({"id":7,"cmd":"save_settings","args":{"width":1}})");
  ASSERT_TRUE(with_args);
  EXPECT_EQ(with_args->id, 7);
  EXPECT_EQ(with_args->command, "save_settings");
  EXPECT_EQ(std::get<json>(with_args->args), json({{"width", 1}}));

  const auto bytes = parse_bridge_message(R"({"id":2,"cmd":"x","bytes":[0,255,16]})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->args),
            (std::vector<std::uint8_t>{0, 255, 16}));

  const auto no_args = parse_bridge_message(R"({"id":3,"cmd":"quit_app"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(std::get<json>(no_args->args), json::object());
}

TEST(BridgeMessage, WhatIsNoCallGetsNoAnswer) {
  for (const char* text : {"", "null", "[1]", R"({"cmd":"x"})", R"({"id":"1","cmd":"x"})",
                           R"({"id":1,"cmd":"x","bytes":[256]})",
                           R"({"id":1,"cmd":"x","bytes":[-1]})", "{\"id\":1,"}) {
    EXPECT_FALSE(parse_bridge_message(text)) << text;
  }
  // A call without a usable name is still a call: it gets the refusal.
  const auto nameless = parse_bridge_message(R"({"id":4,"cmd":12})");
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->command, "");
}

TEST(BridgeDecision, OnlyTheTopLevelDocumentOfMainMayCall) {
  RecordingAccess access;
  const BridgeMessage call{1, "load_settings", json::object()};
  const auto commands = commands_answering("load_settings", R"({"display":{}})");

  const PageReply admitted =
      decide_call(call, top_level("http://127.0.0.1:3001/"), access.check(), nullptr, commands);
  ASSERT_TRUE(admitted) << admitted.error();
  EXPECT_EQ(admitted->text, R"({"display":{}})");

  // A frame, however admitted its page would be, is refused before the table is asked.
  CallSite frame = top_level("http://127.0.0.1:3001/");
  frame.top_level = false;
  access.asked.clear();
  const PageReply from_frame = decide_call(call, frame, access.check(), nullptr, commands);
  EXPECT_EQ(from_frame, PageReply(std::unexpected("Command load_settings not allowed by ACL")));
  EXPECT_TRUE(access.asked.empty());

  // Another window label is the table's business, and it refuses.
  CallSite other_window = top_level("http://127.0.0.1:3001/");
  other_window.window_label = "second";
  EXPECT_EQ(decide_call(call, other_window, access.check(), nullptr, commands),
            PageReply(std::unexpected("Command load_settings not allowed by ACL")));
}

TEST(BridgeDecision, OriginComesFromTheEngineSource) {
  RecordingAccess access;
  const BridgeMessage call{1, "load_settings", json::object()};
  decide_call(call, top_level("https://tavro.fennickworks.com/steam?x=1"), access.check(), nullptr,
              commands_answering("load_settings", "{}"));
  decide_call(call, top_level("https://tavro.localhost/index.html"), access.check(), nullptr,
              commands_answering("load_settings", "{}"));
  ASSERT_EQ(access.origins.size(), 2u);
  EXPECT_EQ(access.origins[0].kind, PageOrigin::Kind::remote);
  EXPECT_EQ(access.origins[0].url, "https://tavro.fennickworks.com/steam?x=1");
  EXPECT_EQ(access.origins[1].kind, PageOrigin::Kind::local);
}

TEST(BridgeReply, AnswersCarryTheIdAndTheValueOrTheText) {
  EXPECT_EQ(json::parse(reply_message(5, PageReply(JsonText{R"({"a":1})"}))),
            json({{"id", 5}, {"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(reply_message(6, PageReply(JsonText{""}))),
            json({{"id", 6}, {"ok", true}, {"value", nullptr}}));
  const std::string text = "invalid args `width` for command `save_settings`: \xc3\xbc";
  EXPECT_EQ(json::parse(reply_message(7, PageReply(std::unexpected(text)))),
            json({{"id", 7}, {"ok", false}, {"error", text}}));
}

// The page script's token names the calling document; the answer carries it back, and only a
// call that had one gets one.
TEST(PageMessages, TokensCallsAndCloseAnswers) {
  const PageMessage call = parse_page_message(R"({"id":3,"cmd":"x","args":{},"doc":"t1"})");
  ASSERT_TRUE(call.call);
  EXPECT_EQ(call.document, "t1");
  EXPECT_EQ(call.call->command, "x");
  EXPECT_FALSE(call.close_answer);

  const PageMessage word = parse_page_message(R"({"doc":"t2"})");
  EXPECT_EQ(word.document, "t2");
  EXPECT_FALSE(word.call);
  EXPECT_FALSE(word.close_answer);

  const PageMessage answer = parse_page_message(R"({"doc":"t3","close":2,"prevented":true})");
  ASSERT_TRUE(answer.close_answer);
  EXPECT_EQ(answer.close_answer->question, 2u);
  EXPECT_TRUE(answer.close_answer->prevented);

  struct Case {
    const char* text;
    bool has_document;
  };
  for (const Case c :
       {Case{R"({"id":1,"cmd":"x"})", false}, Case{R"({"doc":7})", false}, Case{"[1]", false},
        Case{R"({"doc":"t","close":"1","prevented":true})", true},
        Case{R"({"doc":"t","close":1})", true},
        Case{R"({"doc":"t","close":-1,"prevented":false})", true}}) {
    SCOPED_TRACE(c.text);
    const PageMessage m = parse_page_message(c.text);
    EXPECT_EQ(m.document.has_value(), c.has_document);
    EXPECT_FALSE(m.close_answer);
  }
}

// A drop names its document and where the files fell; the files themselves travel beside the
// message, as the engine's additional objects.
TEST(PageMessages, DropsNameTheirDocumentAndPosition) {
  const PageMessage drop = parse_page_message(R"({"doc":"t1","drop":{"x":300.5,"y":-2}})");
  EXPECT_EQ(drop.document, "t1");
  ASSERT_TRUE(drop.drop);
  EXPECT_EQ(*drop.drop, (DragPoint{300.5, -2}));
  EXPECT_FALSE(drop.call);
  EXPECT_FALSE(drop.close_answer);

  for (const char* text : {
           R"({"drop":{"x":1,"y":2}})",                             // no token: from no page script
           R"({"doc":7,"drop":{"x":1,"y":2}})",                     // nor a token of the wrong type
           R"({"doc":"t","drop":{"x":1}})",                         // half a position
           R"({"doc":"t","drop":{"x":"1","y":2}})",                 // a position in words
           R"({"doc":"t","drop":[1,2]})",                           // nor in a list
           R"({"doc":"t","drop":null})",                            // nor null
           R"({"id":1,"cmd":"x","doc":"t","drop":{"x":1,"y":2}})",  // a call stays a call
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_page_message(text).drop);
  }
}

// The same events, in the same shape, as Linux sends for a drag that is announced at its drop.
TEST(FileDrops, DroppedFilesBecomeEnterAndDrop) {
  const std::string one = "C:\\Users\\p\\card one.png";
  const std::string two = "D:\\Karten\\K\u00f6nigin \u2660.png";
  const json files = json::array({one, two});
  const json position = {{"x", 400}, {"y", 250.5}};
  const auto events =
      file_drop_events(DragPoint{400, 250.5}, {one, std::nullopt, std::string(), two});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, kDragEnterEvent);
  EXPECT_EQ(events[0].payload, json({{"paths", files}, {"position", position}}));
  EXPECT_EQ(events[1].event, kDragDropEvent);
  EXPECT_EQ(events[1].payload, events[0].payload);
}

TEST(FileDrops, NoFileNoEvents) {
  EXPECT_TRUE(file_drop_events(DragPoint{1, 2}, {}).empty());
  EXPECT_TRUE(file_drop_events(DragPoint{1, 2}, {std::nullopt, std::string()}).empty());
}

TEST(FileDrops, FileAddressesAreTold) {
  for (const char* uri :
       {"file:///C:/Users/p/card.png", "FILE:///c:/x", "File://server/share/x", "file:C:/x"}) {
    EXPECT_TRUE(is_file_address(uri)) << uri;
  }
  for (const char* uri : {"https://tavro.fennickworks.com/steam", "https://x/file:///y",
                          "filesystem:https://x/y", "about:blank", "fil", ""}) {
    EXPECT_FALSE(is_file_address(uri)) << uri;
  }
}

TEST(PageMessages, AnswersAndEventsNameTheirDocument) {
  EXPECT_EQ(json::parse(reply_message(5, PageReply(JsonText{"1"}), std::string("t1"))),
            json({{"id", 5}, {"ok", true}, {"value", 1}, {"doc", "t1"}}));
  const std::vector<Delivery> deliveries = {{3, "resized", {{"width", 10}, {"height", 20}}},
                                            {4, "close_requested", nullptr}};
  EXPECT_EQ(json::parse(events_message("t1", delivery_batch(deliveries))),
            json::parse(R"({"doc":"t1","events":[[3,"resized",{"width":10,"height":20}],)"
                        R"([4,"close_requested",null]]})"));
  EXPECT_EQ(json::parse(events_message("t1", json::array(), 7)),
            json::parse(R"({"doc":"t1","events":[],"close":7})"));
}

TEST(SchemeResponse, HeadersAndReasonForTheEngine) {
  SchemeResponse response;
  response.status = 200;
  response.headers = {{"access-control-allow-origin", "*"}, {"content-type", "image/png"}};
  EXPECT_EQ(headers_block(response), "access-control-allow-origin: *\r\ncontent-type: image/png");
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(204), "No Content");
  EXPECT_EQ(reason_phrase(400), "Bad Request");
  EXPECT_EQ(reason_phrase(404), "Not Found");
}

TEST(SchemeResponse, TheAssetHandlersAnswerPassesThroughWhole) {
  // An OPTIONS request on any path: 204 with the fixed headers, in order.
  const SchemeResponse response = handle_asset_request(
      "OPTIONS", "https://tavroasset.localhost/cards/painted/x.png", std::nullopt);
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(headers_block(response),
            "access-control-allow-origin: *\r\naccess-control-allow-methods: GET, OPTIONS\r\n"
            "cache-control: public, max-age=31536000, immutable");
}

TEST(SchemeFilters, BothFormsOfTheAssetScheme) {
  EXPECT_EQ(https_filter("tavroasset"), "https://tavroasset.localhost/*");
  EXPECT_EQ(scheme_filter("tavroasset"), "tavroasset://*");
  EXPECT_TRUE(is_scheme_request("https://tavroasset.localhost/favicon.ico", "tavroasset"));
  EXPECT_TRUE(is_scheme_request("HTTPS://TavroAsset.localhost/favicon.ico", "tavroasset"));
  EXPECT_TRUE(is_scheme_request("tavroasset://localhost/favicon.ico", "tavroasset"));
  EXPECT_FALSE(is_scheme_request("https://tavroasset.localhost.evil/x", "tavroasset"));
  EXPECT_FALSE(is_scheme_request("https://tavro.localhost/index.html", "tavroasset"));
}

}  // namespace
}  // namespace tavro::host::win32
