// File drags as page events: what the page hears for each sequence of the toolkit's reports.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "host/common/file_drops.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;

// The toolkit's reports, each at a time in ms.
struct Moved {
  double x, y;
  std::int64_t ms;
};
struct Files {
  std::vector<std::string> paths;
  std::int64_t ms;
};
struct Flush {
  std::int64_t ms;
};
struct Left {};
struct Dropped {
  std::vector<std::string> paths;
  double x, y;
};
using Report = std::variant<Moved, Files, Flush, Left, Dropped>;

std::vector<HostEvent> feed_all(FileDragFeed& feed, const std::vector<Report>& reports) {
  std::vector<HostEvent> heard;
  auto add = [&](std::vector<HostEvent> more) {
    heard.insert(heard.end(), more.begin(), more.end());
  };
  for (const Report& r : reports) {
    if (const auto* m = std::get_if<Moved>(&r)) add(feed.moved({m->x, m->y}, m->ms));
    if (const auto* f = std::get_if<Files>(&r)) add(feed.files_known(f->paths, f->ms));
    if (const auto* f = std::get_if<Flush>(&r)) add(feed.flush(f->ms));
    if (std::holds_alternative<Left>(r)) add(feed.left());
    if (const auto* d = std::get_if<Dropped>(&r)) add(feed.dropped(d->paths, {d->x, d->y}));
  }
  return heard;
}

json at(double x, double y) {
  return {{"x", x}, {"y", y}};
}
HostEvent enter(std::vector<std::string> p, double x, double y) {
  return {kDragEnterEvent, {{"paths", p}, {"position", at(x, y)}}};
}
HostEvent over(double x, double y) {
  return {kDragOverEvent, {{"position", at(x, y)}}};
}
HostEvent drop(std::vector<std::string> p, double x, double y) {
  return {kDragDropEvent, {{"paths", p}, {"position", at(x, y)}}};
}
const HostEvent leave{kDragLeaveEvent, nullptr};

TEST(FileDragFeed, WhatThePageHears) {
  const std::vector<std::string> two = {"/home/p/a b.png", "/tmp/ü.txt"};
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<HostEvent> heard;
  };
  const Case cases[] = {
      {"enter, move, drop",
       {Moved{10, 20, 0}, Files{two, 5}, Moved{30, 40, 100}, Dropped{two, 31, 41}},
       {enter(two, 10, 20), over(30, 40), drop(two, 31, 41)}},
      {"announced only once the files are known, at the latest position",
       {Moved{1, 1, 0}, Moved{2, 2, 10}, Moved{3, 3, 20}, Files{two, 30}},
       {enter(two, 3, 3)}},
      {"a drag without local files is never announced",
       {Moved{1, 1, 0}, Files{{}, 5}, Moved{9, 9, 500}, Left{}},
       {}},
      {"leave after enter", {Moved{5, 5, 0}, Files{two, 0}, Left{}}, {enter(two, 5, 5), leave}},
      {"leave before the files were known says nothing", {Moved{5, 5, 0}, Left{}}, {}},
      {"moves within the interval are kept, the latest sent when due",
       {Moved{0, 0, 0}, Files{two, 0}, Moved{1, 0, 10}, Moved{2, 0, 20}, Moved{3, 0, 30}, Flush{49},
        Flush{50}, Flush{60}},
       {enter(two, 0, 0), over(3, 0)}},
      {"a move back to the position already sent is not sent again",
       {Moved{0, 0, 0}, Files{two, 0}, Moved{7, 0, 10}, Moved{0, 0, 20}, Flush{100}},
       {enter(two, 0, 0)}},
      {"a kept move is dropped by the drop, which has the final position",
       {Moved{0, 0, 0}, Files{two, 0}, Moved{4, 4, 10}, Dropped{two, 5, 5}, Flush{100}},
       {enter(two, 0, 0), drop(two, 5, 5)}},
      {"the files came only with the drop: enter first",
       {Moved{0, 0, 0}, Dropped{two, 8, 9}},
       {enter(two, 8, 9), drop(two, 8, 9)}},
      {"no leave after a drop",
       {Moved{0, 0, 0}, Files{two, 0}, Dropped{two, 1, 1}, Left{}},
       {enter(two, 0, 0), drop(two, 1, 1)}},
      {"a drop without files is not the page's", {Moved{0, 0, 0}, Dropped{{}, 1, 1}}, {}},
      {"a second drag starts afresh",
       {Moved{0, 0, 0}, Files{two, 0}, Left{}, Moved{6, 6, 10}, Files{{"/x"}, 11}, Moved{7, 7, 20},
        Flush{61}},
       {enter(two, 0, 0), leave, enter({"/x"}, 6, 6), over(7, 7)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDragFeed feed;
    EXPECT_EQ(feed_all(feed, c.reports), c.heard);
  }
}

TEST(FileDragFeed, HundredsOfMovesASecondBecomeAtMostOnePerInterval) {
  FileDragFeed feed;
  feed.moved({0, 0}, 0);
  ASSERT_EQ(feed.files_known({"/f"}, 0).size(), 1u);
  std::vector<std::int64_t> sent_at;
  for (std::int64_t ms = 1; ms <= 1000; ms += 2) {  // 500 moves a second, all different
    for (const auto& e : feed.moved({static_cast<double>(ms), 0}, ms)) {
      EXPECT_EQ(e.event, kDragOverEvent);
      sent_at.push_back(ms);
    }
  }
  const auto most = static_cast<std::size_t>(1000 / FileDragFeed::kOverIntervalMs);
  EXPECT_LE(sent_at.size(), most);
  EXPECT_GE(sent_at.size(), most - 1);
  for (std::size_t i = 1; i < sent_at.size(); ++i) {
    EXPECT_GE(sent_at[i] - sent_at[i - 1], FileDragFeed::kOverIntervalMs);
  }
}

TEST(FileDragFeed, DueInSaysWhenTheKeptMoveIsDue) {
  FileDragFeed feed;
  EXPECT_EQ(feed.due_in(0), std::nullopt);
  feed.moved({0, 0}, 0);
  EXPECT_EQ(feed.due_in(0), std::nullopt) << "nothing kept before the drag is announced";
  feed.files_known({"/f"}, 100);
  feed.moved({1, 1}, 120);
  EXPECT_EQ(feed.due_in(120), 30);
  EXPECT_EQ(feed.due_in(200), 0);
  EXPECT_EQ(feed.flush(150).size(), 1u);
  EXPECT_EQ(feed.due_in(150), std::nullopt);
}

}  // namespace
}  // namespace tavro::host
