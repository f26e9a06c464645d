// What a hostile page cannot do with an admitted document: hold more tray icons, listeners,
// image pixels or menu nodes than the limits, build a menu of billions of entries from a few
// nodes, keep the window open against the player, or learn through
// image.from_path whether a path outside the application's folders exists, or make the engine
// save a file. Each limit is run
// through the group's operation with a stand-in backend: below it, the call that crosses it
// (its text, nothing made) and, after a close, one more that fits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/downloads.hpp"
#include "host/common/events.hpp"
#include "host/common/images.hpp"
#include "host/common/menus.hpp"
#include "host/common/page_limits.hpp"
#include "host/common/tray.hpp"

namespace tavro::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

PageReply run(std::optional<PageReply> reply) {
  if (!reply) return std::unexpected(std::string("not an operation of the group"));
  return *reply;
}

std::uint64_t rid_of(const PageReply& reply) {
  return std::stoull(reply->text);
}

// ---- menus -------------------------------------------------------------------------------------

struct SilentMenus final : MenuHost {
  std::expected<void, std::string> popup(std::shared_ptr<MenuNode>,
                                         std::optional<std::pair<double, double>>) override {
    return {};
  }
  std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode>) override { return {}; }
  void changed(const MenuNode&, MenuChange) override {}
  PopupFacts popup_facts() const override { return {}; }
};

class MenuLimits : public ::testing::Test {
 protected:
  MenuBudget budget;
  ResourceTable table;
  SilentMenus host;
  MenuContext context{table, host, budget};

  PageReply call(std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_menu_operation(Args(payload, name), context));
  }
  std::uint64_t make(const json& args) { return rid_of(call("menu.new", args)); }
  // `rid` `count` times, for an "items" list.
  static json times(std::uint64_t rid, std::size_t count) {
    return json(std::vector<std::uint64_t>(count, rid));
  }
  std::uint64_t entries(std::uint64_t rid) { return (*table.get<MenuNode>(rid))->entries; }
  static std::string too_many(std::uint64_t entries) {
    return "a menu may show at most 1024 entries, its submenus' included; this would make it " +
           std::to_string(entries);
  }
};

TEST_F(MenuLimits, AFewNodesCannotMakeAMenuOfBillions) {
  const auto item = make({{"kind", "item"}, {"text", "x"}});
  const auto s1 = make({{"kind", "submenu"}, {"items", times(item, 32)}});  // 33 entries
  const auto s2 = make({{"kind", "submenu"}, {"items", times(s1, 31)}});    // 1 + 31 x 33
  EXPECT_EQ(entries(s2), 1024u);
  // One level more would show 1024 x 100000 entries; it stops at the first that does not fit.
  EXPECT_EQ(call("menu.new", {{"kind", "submenu"}, {"items", times(s2, 100'000)}}),
            std::unexpected(too_many(1 + 1024)));
  EXPECT_EQ(call("menu.append", {{"rid", s2}, {"items", {item}}}), std::unexpected(too_many(1025)));
  EXPECT_EQ(entries(s2), 1024u);  // nothing was added
  EXPECT_EQ((*table.get<MenuNode>(s2))->items.size(), 31u);
}

TEST_F(MenuLimits, GrowingASubmenuCountsInEveryMenuAboveIt) {
  const auto item = make({{"kind", "item"}, {"text", "x"}});
  const auto sub = make({{"kind", "submenu"}, {"items", times(item, 500)}});  // 501
  const auto bar = make({{"kind", "menu"}, {"items", {sub, sub}}});           // 1 + 2 x 501
  ASSERT_EQ(entries(bar), 1003u);
  // The submenu alone would fit; the bar holding it twice would not.
  EXPECT_EQ(call("menu.append", {{"rid", sub}, {"items", times(item, 11)}}),
            std::unexpected(too_many(1 + 2 * 512)));
  EXPECT_EQ(entries(sub), 501u);
  ASSERT_TRUE(call("menu.append", {{"rid", sub}, {"items", times(item, 10)}}));
  EXPECT_EQ(entries(bar), 1u + 2 * 511);
  // Taking entries out makes room again, above too.
  ASSERT_TRUE(call("menu.remove_at", {{"rid", sub}, {"position", 0}}));
  ASSERT_TRUE(call("menu.remove", {{"rid", bar}, {"item", sub}}));
  EXPECT_EQ(entries(bar), 1u + 510);
  EXPECT_EQ(entries(sub), 510u);
  ASSERT_TRUE(call("menu.append", {{"rid", sub}, {"items", times(item, 513)}}));
  EXPECT_EQ(entries(bar), 1024u);
}

TEST_F(MenuLimits, NodesAliveAreCountedWithOrWithoutTheirHandles) {
  const std::string refusal = "too many menu items: a page may hold at most 1024 at once";
  const auto held = make({{"kind", "item"}});
  const auto menu = make({{"kind", "menu"}, {"items", {held}}});
  for (int i = 2; i < 1024; ++i) make({{"kind", "separator"}});
  EXPECT_EQ(budget.nodes(), 1024u);
  EXPECT_EQ(call("menu.new", {{"kind", "item"}}), std::unexpected(refusal));
  EXPECT_EQ(call("menu.create_default", json::object()), std::unexpected(refusal));
  // The menu still holds the item: closing its handle frees nothing.
  ASSERT_TRUE(table.close(held));
  EXPECT_EQ(call("menu.new", {{"kind", "item"}}), std::unexpected(refusal));
  // The menu going takes the item with it: two places.
  ASSERT_TRUE(table.close(menu));
  EXPECT_EQ(budget.nodes(), 1022u);
  EXPECT_TRUE(call("menu.new", {{"kind", "item"}}));
  EXPECT_TRUE(call("menu.new", {{"kind", "item"}}));
  EXPECT_EQ(call("menu.new", {{"kind", "item"}}), std::unexpected(refusal));
}

struct CountingTrayForText final : TrayHost {
  struct Shown final : TrayShown {
    void update(const TrayIcon&) override {}
  };
  std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon&) override {
    return std::make_unique<Shown>();
  }
};

// ---- pop-ups need the player ------------------------------------------------------------------

// A pop-up grabs the pointer and the keyboard: one opens only while the window is active,
// within a second of the player's own input to the page, and once for that input.
TEST(PopupRule, OnePopupPerInputOfThePlayer) {
  using namespace std::chrono_literals;
  const std::string inactive = "a pop-up menu opens only while the window is active";
  const std::string no_input =
      "a pop-up menu opens only within 1000 ms of the player's own click or key press in the page";
  const std::string spent =
      "a pop-up menu opens only once for each click or key press of the player";
  struct Step {
    const char* what;
    PopupFacts facts;
    std::optional<std::string> refusal;  // none: it opens
  };
  auto input = [](std::uint64_t id, std::chrono::milliseconds age) {
    return std::optional<UserInput>(UserInput{id, age});
  };
  const Step steps[] = {
      {"no input yet", {true, std::nullopt}, no_input},
      {"a click, but the window is in the background", {false, input(1, 10ms)}, inactive},
      {"the same click once the window is active", {true, input(1, 20ms)}, std::nullopt},
      {"a second pop-up for that click", {true, input(1, 50ms)}, spent},
      {"and again, every 30 ms", {true, input(1, 80ms)}, spent},
      {"a new click after the pop-up", {true, input(2, 0ms)}, std::nullopt},
      {"an input older than a second", {true, input(3, 1001ms)}, no_input},
      {"an input a second old, at the limit", {true, input(4, 1000ms)}, std::nullopt},
      {"refused while inactive: the input is not spent", {false, input(5, 0ms)}, inactive},
      {"that input, active again", {true, input(5, 100ms)}, std::nullopt},
  };
  PopupGate gate;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto admitted = gate.admit(step.facts);
    if (step.refusal) {
      EXPECT_EQ(admitted, std::unexpected(*step.refusal));
    } else {
      EXPECT_TRUE(admitted) << admitted.error();
    }
  }
}

// Through menu.popup: a refusal reaches the page and the host is never asked to show it.
TEST(PopupRule, ARefusedPopupIsNeverShown) {
  struct Host final : MenuHost {
    std::expected<void, std::string> popup(std::shared_ptr<MenuNode>,
                                           std::optional<std::pair<double, double>>) override {
      ++shown;
      return {};
    }
    std::expected<void, std::string> set_menu_bar(std::shared_ptr<MenuNode>) override { return {}; }
    void changed(const MenuNode&, MenuChange) override {}
    PopupFacts popup_facts() const override { return facts; }
    PopupFacts facts;
    int shown = 0;
  } host;
  MenuBudget budget;
  ResourceTable table;
  MenuContext context{table, host, budget};
  auto call = [&](std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_menu_operation(Args(payload, name), context));
  };
  const auto menu = rid_of(call("menu.create_default", json::object()));
  host.facts = PopupFacts{true, std::nullopt};
  EXPECT_FALSE(call("menu.popup", {{"rid", menu}}));
  host.facts.input = UserInput{7, std::chrono::milliseconds(3)};
  EXPECT_EQ(call("menu.popup", {{"rid", menu}}), JsonText{"null"});
  EXPECT_FALSE(call("menu.popup", {{"rid", menu}, {"x", 1}, {"y", 2}}));
  EXPECT_EQ(host.shown, 1);
}

// ---- text in handles ----------------------------------------------------------------------------

// Menu texts and ids and tray texts are bounded one by one (checked before they are copied) and
// in all: at the limit taken, a byte over refused with nothing changed, room again once an
// object goes, and a new document starts with none.
TEST(PageLimits, TextInHandles) {
  CountingTrayForText tray;
  MenuBudget budget;
  ResourceTable table;
  SilentMenus menus;
  MenuContext menu_context{table, menus, budget};
  TrayContext tray_context{table, tray};
  auto menu = [&](std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_menu_operation(Args(payload, name), menu_context));
  };
  auto tray_op = [&](std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_tray_operation(Args(payload, name), tray_context));
  };
  const std::string longest(kMaxTextBytes, 'x');
  const std::string too_long(kMaxTextBytes + 1, 'x');
  auto one_too_long = [](std::string_view key, std::string_view command) {
    return std::unexpected(invalid_args_text(key, command,
                                             "a text may be at most 4096 bytes long, this one "
                                             "has 4097"));
  };
  const auto kept = rid_of(menu("menu.new", {{"kind", "item"}, {"text", longest}}));
  const auto icon = rid_of(tray_op("tray.new", {{"tooltip", "t"}}));
  struct Case {
    const char* what;
    std::function<PageReply()> call;
    std::string_view key, command;
  };
  const Case one_by_one[] = {
      {"a menu item's text",
       [&] {
         return menu("menu.new", {{"kind", "item"}, {"text", too_long}});
       },
       "text", "menu.new"},
      {"a menu item's id",
       [&] {
         return menu("menu.new", {{"kind", "item"}, {"id", too_long}});
       },
       "id", "menu.new"},
      {"a new text",
       [&] {
         return menu("menu.set_text", {{"rid", kept}, {"text", too_long}});
       },
       "text", "menu.set_text"},
      {"a tray icon's title",
       [&] {
         return tray_op("tray.new", {{"title", too_long}});
       },
       "title", "tray.new"},
      {"a new tooltip",
       [&] {
         return tray_op("tray.set_tooltip", {{"rid", icon}, {"tooltip", too_long}});
       },
       "tooltip", "tray.set_tooltip"},
  };
  for (const Case& c : one_by_one) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), one_too_long(c.key, c.command));
  }
  EXPECT_EQ(menu("menu.text", {{"rid", kept}}), JsonText{json(longest).dump()});
  EXPECT_EQ(table.texts().used(), kMaxTextBytes + 1);

  // Fill the document's text to the byte: 255 more items of 4096 bytes, less the tooltip's one.
  for (int i = 0; i < 254; ++i)
    ASSERT_TRUE(menu("menu.new", {{"kind", "item"}, {"text", longest}}));
  const auto last = rid_of(menu("menu.new", {{"kind", "item"}, {"text", longest.substr(1)}}));
  ASSERT_EQ(table.texts().used(), kMaxHandleTextBytes);
  const std::string full =
      "too much text: a page's menus and tray icons may hold at most 1048576 bytes of text in "
      "all, and 1048576 are in use";
  struct Refused {
    const char* what;
    std::function<PageReply()> call;
  };
  const Refused in_all[] = {
      {"an item with a byte of text",
       [&] {
         return menu("menu.new", {{"kind", "item"}, {"id", "x"}});
       }},
      {"a longer text",
       [&] {
         return menu("menu.set_text", {{"rid", last}, {"text", longest}});
       }},
      {"a tray icon",
       [&] {
         return tray_op("tray.new", {{"id", "x"}});
       }},
      {"a longer title",
       [&] {
         return tray_op("tray.set_title", {{"rid", icon}, {"title", "x"}});
       }},
  };
  for (const Refused& c : in_all) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), std::unexpected(full));
    EXPECT_EQ(table.texts().used(), kMaxHandleTextBytes);
  }
  // A text of the same length replaces its own share; a predefined item's own text is the host's.
  EXPECT_TRUE(menu("menu.set_text", {{"rid", last}, {"text", longest.substr(0, 4095)}}));
  EXPECT_TRUE(menu("menu.new", {{"kind", "predefined"}, {"action", "quit"}}));
  // The tooltip going makes room for a byte; an item going for its text.
  ASSERT_EQ(tray_op("tray.set_tooltip", {{"rid", icon}, {"tooltip", nullptr}}), JsonText{"null"});
  EXPECT_TRUE(menu("menu.new", {{"kind", "item"}, {"id", "x"}}));
  EXPECT_EQ(menu("menu.new", {{"kind", "item"}, {"id", "y"}}), std::unexpected(full));
  ASSERT_TRUE(table.close(kept));
  EXPECT_TRUE(menu("menu.new", {{"kind", "item"}, {"text", longest}}));
  table.close_all();  // a new document
  EXPECT_EQ(table.texts().used(), 0u);
  EXPECT_TRUE(tray_op("tray.new", {{"title", longest}}));
}

// ---- tray icons ---------------------------------------------------------------------------------

struct CountingTray final : TrayHost {
  struct Shown final : TrayShown {
    explicit Shown(int& alive) : alive(alive) { ++alive; }
    ~Shown() override { --alive; }
    void update(const TrayIcon&) override {}
    int& alive;
  };
  std::expected<std::unique_ptr<TrayShown>, std::string> show(TrayIcon&) override {
    ++asked;
    return std::make_unique<Shown>(alive);
  }
  int asked = 0;  // how often the host was asked to show one (a bus connection each)
  int alive = 0;
};

TEST(PageLimits, TrayIcons) {
  CountingTray host;  // outlives the table: the icons it holds count themselves down in it
  ResourceTable table;
  TrayContext context{table, host};
  auto tray_new = [&](const json& args) {
    const PagePayload payload = args;
    return run(run_tray_operation(Args(payload, "tray.new"), context));
  };
  // Other handles do not count against the icons.
  table.add(std::make_shared<Image>());

  std::vector<std::uint64_t> icons;
  for (std::size_t i = 0; i < kMaxTrayIcons; ++i) {
    auto made = tray_new({{"id", "icon" + std::to_string(i)}});
    ASSERT_TRUE(made) << made.error();
    icons.push_back(rid_of(made));
  }
  const std::string refusal = "too many tray icons: a page may show at most 4 at once";
  struct Step {
    const char* what;
    json args;
    bool fits;
  };
  const Step crossing[] = {
      {"one more with an id", {{"id", "extra"}}, false},
      {"one more without an id", json::object(), false},
      {"one more with a taken id (the limit comes first)", {{"id", "icon0"}}, false},
  };
  for (const Step& step : crossing) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(tray_new(step.args), std::unexpected(refusal));
    EXPECT_EQ(host.asked, static_cast<int>(kMaxTrayIcons)) << "the host was not asked";
    EXPECT_EQ(table.size(), kMaxTrayIcons + 1) << "no handle was made";
  }
  // Closing one (its handle, or by id) makes room for exactly one.
  ASSERT_TRUE(table.close(icons[0]));
  EXPECT_EQ(host.alive, static_cast<int>(kMaxTrayIcons) - 1);
  EXPECT_TRUE(tray_new({{"id", "again"}}));
  EXPECT_EQ(tray_new({{"id", "too many"}}), std::unexpected(refusal));
  const PagePayload by_id = json{{"id", "icon1"}};
  EXPECT_EQ(run(run_tray_operation(Args(by_id, "tray.remove_by_id"), context)), JsonText{"true"});
  EXPECT_TRUE(tray_new({{"id", "and again"}}));
  // A new document starts empty.
  table.close_all();
  EXPECT_EQ(host.alive, 0);
  EXPECT_TRUE(tray_new(json::object()));
}

// ---- listeners ---------------------------------------------------------------------------------

TEST(PageLimits, Listeners) {
  EventHub hub("main", "main");
  auto call = [&](std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_event_operation(Args(payload, name), hub));
  };
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < kMaxListeners; ++i) {
    auto made = call("event.listen", {{"event", i % 2 ? "menu" : "tray"}});
    ASSERT_TRUE(made) << made.error();
    ids.push_back(rid_of(made));
  }
  const std::string refusal = "too many listeners: a page may have at most 256 at once";
  const json crossing[] = {
      {{"event", "menu"}},
      {{"event", "another"}, {"target", {{"kind", "window"}, {"label", "main"}}}},
  };
  for (const json& args : crossing) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(call("event.listen", args), std::unexpected(refusal));
    EXPECT_EQ(hub.listener_count(), kMaxListeners);
  }
  // An emit still reaches every listener there is.
  EXPECT_EQ(call("event.emit", {{"event", "menu"}}), JsonText{"null"});
  EXPECT_EQ(hub.take().size(), kMaxListeners / 2);
  ASSERT_EQ(call("event.unlisten", {{"event", "tray"}, {"id", ids[0]}}), JsonText{"null"});
  EXPECT_TRUE(call("event.listen", {{"event", "close_requested"}}));
  EXPECT_EQ(call("event.listen", {{"event", "menu"}}), std::unexpected(refusal));
  hub.clear();  // the document went
  EXPECT_TRUE(call("event.listen", {{"event", "menu"}}));
}

// An emit copies its payload once per listener into the queue: the copies are counted before
// anything is copied, and the queue holds at most kMaxQueuedEventBytes until it is sent.
TEST(PageLimits, QueuedEventBytes) {
  EventHub hub("main", "main");
  auto call = [&](std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_event_operation(Args(payload, name), hub));
  };
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(call("event.listen", {{"event", "big"}}));
  // One delivery: the name, and the payload as sent ("…", 2 bytes of quotes).
  auto payload = [](std::uint64_t each) { return std::string(each - 3 - 2, 'p'); };
  constexpr std::uint64_t kEach = kMaxQueuedEventBytes / 16;
  const auto over = call("event.emit", {{"event", "big"}, {"payload", payload(kEach + 1)}});
  EXPECT_EQ(over, std::unexpected(std::string(
                      "too many event bytes waiting: a page's deliveries may hold at most 16777216 "
                      "bytes until they are sent, 0 are waiting, and this emit would add 16777232 "
                      "(16 listeners)")));
  EXPECT_FALSE(hub.pending()) << "nothing was queued";
  // At the limit: taken.
  ASSERT_EQ(call("event.emit", {{"event", "big"}, {"payload", payload(kEach)}}), JsonText{"null"});
  EXPECT_EQ(hub.queued_bytes(), kMaxQueuedEventBytes);
  const std::string full =
      "too many event bytes waiting: a page's deliveries may hold at most 16777216 bytes until "
      "they are sent, 16777216 are waiting, and this emit would add 112 (16 listeners)";
  EXPECT_EQ(call("event.emit", {{"event", "big"}}), std::unexpected(full));
  EXPECT_EQ(call("event.emit_to",
                 {{"target", {{"kind", "window"}, {"label", "main"}}}, {"event", "big"}}),
            std::unexpected(full));
  // No listener, no copy: nothing to refuse.
  EXPECT_EQ(call("event.emit", {{"event", "nobody"}, {"payload", payload(kEach)}}),
            JsonText{"null"});
  EXPECT_EQ(hub.take().size(), 16u);  // sent: room again
  EXPECT_EQ(hub.queued_bytes(), 0u);
  EXPECT_EQ(call("event.emit", {{"event", "big"}}), JsonText{"null"});
  EXPECT_EQ(hub.queued_bytes(), 16u * 7);
  hub.clear();  // a new document
  EXPECT_EQ(hub.queued_bytes(), 0u);
  EXPECT_FALSE(hub.pending());
}

// Event names are bounded: with the listener limit, a document's names hold little.
TEST(PageLimits, EventNameLength) {
  EventHub hub("main", "main");
  auto listen = [&](const std::string& name) {
    const PagePayload payload = json{{"event", name}};
    return run(run_event_operation(Args(payload, "event.listen"), hub));
  };
  EXPECT_TRUE(listen(std::string(kMaxEventNameBytes, 'e')));
  EXPECT_EQ(listen(std::string(kMaxEventNameBytes + 1, 'e')),
            std::unexpected(invalid_args_text(
                "event", "event.listen",
                "an event name may be at most 256 bytes long, this one has 257")));
  EXPECT_EQ(hub.listener_count(), 1u);
}

TEST(PageLimits, AdmitListenerAtTheEdge) {
  const std::pair<std::size_t, bool> cases[] = {
      {0, true}, {kMaxListeners - 1, true}, {kMaxListeners, false}, {kMaxListeners + 7, false}};
  for (const auto& [open, fits] : cases) EXPECT_EQ(admit_listener(open).has_value(), fits) << open;
}

// ---- images ------------------------------------------------------------------------------------

// A stand-in file format: the PNG signature, then width and height as 32-bit big-endian numbers.
Bytes fake_png(std::uint32_t width, std::uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (std::uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  return b;
}

struct ImageLimits : ::testing::Test {
  ResourceTable table;
  ImageBudget budget;
  std::vector<std::string> made;  // the images the decoder allocated, "w x h"
  bool skip_check = false;        // a decoder that forgets to ask

  ImageContext context{
      table,
      [this](ImageFormat, std::span<const std::uint8_t> bytes,
             const ImageSizeCheck& check) -> std::expected<std::shared_ptr<Image>, std::string> {
        auto read = [&](std::size_t at) {
          return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                 std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        };
        const std::uint32_t w = read(8);
        const std::uint32_t h = read(12);
        if (!skip_check) {
          if (auto fits = check(w, h); !fits) return std::unexpected(fits.error());
        }
        made.push_back(std::to_string(w) + " x " + std::to_string(h));
        auto image = std::make_shared<Image>();
        image->width = w;
        image->height = h;
        return image;
      },
      {},
      budget};

  PageReply from_bytes(std::uint32_t w, std::uint32_t h) {
    return run(run_image_operation(Args(PagePayload(fake_png(w, h)), "image.from_bytes"), context));
  }
  PageReply call(std::string_view name, const json& args) {
    const PagePayload payload = args;
    return run(run_image_operation(Args(payload, name), context));
  }
  PageReply close(std::uint64_t rid) { return call("resources.close", {{"rid", rid}}); }
};

TEST_F(ImageLimits, PixelsInAll) {
  // Four 4096 x 4096 images fill the budget (the eight would have taken 512 MiB).
  std::vector<std::uint64_t> rids;
  for (int i = 0; i < 4; ++i) {
    auto r = from_bytes(4096, 4096);
    ASSERT_TRUE(r) << r.error();
    rids.push_back(rid_of(r));
  }
  EXPECT_EQ(budget.pixels(), kMaxImagePixels);
  const std::string in_use =
      " pixels does not fit: a page's images may hold at most 67108864 "
      "pixels in all, and 67108864 are in use";
  struct Case {
    const char* what;
    std::function<PageReply()> call;
    std::string refusal;
  };
  const Case crossing[] = {
      {"a file", [&] { return from_bytes(4096, 4096); }, "an image of 4096 x 4096" + in_use},
      {"one pixel more", [&] { return from_bytes(1, 1); }, "an image of 1 x 1" + in_use},
      // Refused before its pixels are decoded from base64 (the text here is not even valid).
      {"raw pixels",
       [&] {
         return call("image.from_rgba", {{"rgba", "?"}, {"width", 2}, {"height", 2}});
       },
       "an image of 2 x 2" + in_use},
  };
  for (const Case& c : crossing) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), std::unexpected(c.refusal));
    EXPECT_EQ(made.size(), 4u) << "nothing was allocated";
    EXPECT_EQ(table.size(), 4u);
  }
  ASSERT_EQ(close(rids[0]), JsonText{"null"});
  EXPECT_TRUE(from_bytes(4096, 4096));
  EXPECT_EQ(from_bytes(1, 1), std::unexpected("an image of 1 x 1" + in_use));
}

TEST_F(ImageLimits, HandleCount) {
  std::vector<std::uint64_t> rids;
  for (std::size_t i = 0; i < kMaxImages; ++i) {
    auto r = i % 2 ? from_bytes(1, 1)
                   : call("image.from_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}});
    ASSERT_TRUE(r) << r.error();
    rids.push_back(rid_of(r));
  }
  const std::string refusal = "too many images: a page may hold at most 256 at once";
  const std::size_t decoded = made.size();
  EXPECT_EQ(from_bytes(1, 1), std::unexpected(refusal));
  EXPECT_EQ(call("image.from_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}}),
            std::unexpected(refusal));
  EXPECT_EQ(made.size(), decoded);
  EXPECT_EQ(table.size(), kMaxImages);
  ASSERT_EQ(close(rids[7]), JsonText{"null"});
  EXPECT_TRUE(from_bytes(1, 1));
  EXPECT_EQ(from_bytes(1, 1), std::unexpected(refusal));
}

TEST_F(ImageLimits, AnImageKeptByAMenuStillCounts) {
  auto big = from_bytes(8192, 8192);  // 64 Mi pixels: the whole budget
  ASSERT_TRUE(big);
  auto kept = *table.get<Image>(rid_of(big));  // as a menu item holding it as its icon
  ASSERT_EQ(close(rid_of(big)), JsonText{"null"});
  EXPECT_FALSE(from_bytes(1, 1)) << "the closed handle's pixels are still alive";
  kept.reset();  // the menu item went
  EXPECT_TRUE(from_bytes(1, 1));
  EXPECT_EQ(budget.images(), 1u);
  EXPECT_EQ(budget.pixels(), 1u);
}

TEST_F(ImageLimits, ADecoderThatDoesNotAskIsCaughtBeforeTheImageIsKept) {
  ASSERT_TRUE(from_bytes(8192, 8192));
  skip_check = true;
  EXPECT_FALSE(from_bytes(2, 2));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(budget.images(), 1u);
}

// ---- the player always wins against close_requested --------------------------------------------

TEST(CloseRule, AQuickSecondCloseWins) {
  using Step = CloseGate::Step;
  using namespace std::chrono_literals;
  const auto t0 = CloseGate::Clock::time_point{} + 1h;
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> closes;  // when each request comes, from t0
    std::optional<bool> prevents;                   // the page's answer to each; none: silent
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"prevented, again 1 s later", {0ms, 1000ms}, true, {Step::wait, Step::close_now}},
      {"prevented, again 5 s after the answer", {0ms, 5100ms}, true, {Step::wait, Step::close_now}},
      {"prevented, again much later: asked again",
       {0ms, 5101ms, 6000ms},
       true,
       {Step::wait, Step::wait, Step::close_now}},
      {"not prevented", {0ms}, false, {Step::wait}},
      {"while the page is still asked", {0ms, 1000ms}, std::nullopt, {Step::wait, Step::ignore}},
      {"prevented, then the page reloads, again 1 s later",
       {0ms, 1000ms},
       true,
       {Step::wait, Step::close_now}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseGate gate;
    std::vector<Step> steps;
    const bool reloads = std::string_view(c.what).find("reloads") != std::string_view::npos;
    for (auto at : c.closes) {
      const Step step = gate.request(true, t0 + at);
      steps.push_back(step);
      // The page answers right away (100 ms later), or never.
      if (step == Step::wait && c.prevents) gate.answer(*c.prevents, t0 + at + 100ms);
      if (reloads) gate.new_document();
    }
    EXPECT_EQ(steps, c.steps);
  }
}

// ---- image.from_path tells nothing about paths outside ---------------------------------------

TEST(FromPath, OneAnswerForEverythingOutside) {
  const fs::path base =
      fs::temp_directory_path() /
      ("tavro-limits-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(base);
  fs::create_directories(base / "app");
  fs::create_directories(base / "home" / ".ssh");
  std::ofstream(base / "home" / ".ssh" / "id_ed25519") << "x";
  std::error_code linked;
  fs::create_directory_symlink(base / "home", base / "app" / "home-link", linked);
  const std::vector<fs::path> roots = {base / "app"};
  const std::string b = base.string();
  const std::string refused =
      "image.from_path reads only the application's resource and data folders: ";
  std::vector<std::string> outside = {
      b + "/home/.ssh/id_ed25519",         // exists
      b + "/home/.ssh/nothing",            // missing, in a folder that exists
      b + "/home/.nowhere/nothing",        // missing folder
      b + "/app/../home/.ssh/id_ed25519",  // climbing out by text
      b + "/app/../home/.ssh/nothing",
      base.root_path().string(),  // the file system's root: "/" here, "C:\\" on Windows
  };
#ifndef _WIN32
  outside.push_back("/proc/self/root/etc/passwd");
#endif
  if (!linked) {
    // Through a link inside: judged where it leads, existing or not.
    outside.push_back(b + "/app/home-link/.ssh/id_ed25519");
    outside.push_back(b + "/app/home-link/.ssh/nothing");
    outside.push_back(b + "/app/home-link/.nowhere/nothing");
  }
  for (const auto& p : outside) {
    EXPECT_EQ(allowed_image_path(p, roots), std::unexpected(refused + p)) << p;
  }
  fs::remove_all(base);
}

// ---- responses the engine would save instead of showing -------------------------------------

TEST(Downloads, OnlyWhatTheEngineShowsIsLoaded) {
  struct Case {
    bool displayable;
    const char* disposition;
    ResponseAction action;
  };
  const Case cases[] = {
      {true, "", ResponseAction::show},
      {true, "inline", ResponseAction::show},
      {true, "inline; filename=\"a.html\"", ResponseAction::show},
      {true, "attachment", ResponseAction::drop},
      {true, "attachment; filename=\"update-0.desktop\"", ResponseAction::drop},
      {true, "  ATTACHMENT ;filename=evil.sh", ResponseAction::drop},
      {true, "Attachment", ResponseAction::drop},
      {true, "attachments", ResponseAction::show},  // not the type "attachment"
      {false, "", ResponseAction::drop},            // application/octet-stream and the like
      {false, "inline", ResponseAction::drop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(response_action(c.displayable, c.disposition), c.action)
        << c.displayable << " " << c.disposition;
  }
}

}  // namespace
}  // namespace tavro::host
