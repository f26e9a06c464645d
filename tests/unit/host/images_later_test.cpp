// image.from_bytes and image.from_path through a bridge that answers later: the decode runs on
// the backend's workers, here a stand-in stepped by hand, and the reply comes only once the
// work has run and come back to the UI thread. A document that goes meanwhile gets nothing and
// keeps nothing; the budget is charged on the way back, so two decodes racing for its last room
// end with one refused in the budget's words. The other operations answer as before, at once.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/common/operations.hpp"
#include "host/common/page_document.hpp"
#include "recording_port.hpp"

namespace tavro::host {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A stand-in file format: the PNG signature, then width and height as 32-bit big-endian numbers.
Bytes fake_png(std::uint32_t width, std::uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (std::uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  return b;
}

// Threads that run nothing by themselves: the test runs each piece of work, then its way back.
struct SteppedThreads final : OffThread {
  struct Piece {
    std::function<void()> work;
    std::function<void()> back;
    bool worked = false;
  };
  std::deque<Piece>* pieces;

  explicit SteppedThreads(std::deque<Piece>* list) : pieces(list) {}
  void run(std::function<void()> work, std::function<void()> back) override {
    pieces->push_back(Piece{std::move(work), std::move(back)});
  }
};

// The bytes that may wait for their decode here: small, so that a test can fill them.
constexpr std::uint64_t kWaitingBytes = 1000;

// One document as a backend keeps it, with the stand-in decoder; `reset` is a navigation.
struct Document {
  fakes::RecordingPort port;
  PageDocument page{port, "main", "main"};
  ImageBudget& images = page.images;
  ResourceTable& resources = page.resources;

  Document() { images = ImageBudget{kWaitingBytes}; }

  void reset() { page.document_committed(); }
};

struct StandInDocument final : HeldDocument {
  StandInDocument(Document& d, ImageDecoder decoder) : HeldDocument(d.page, std::move(decoder)) {}
  MenuHost* menus() override { return nullptr; }
  TrayHost* tray() override { return nullptr; }
};

struct Engine final : HostEngine {
  StaticContext static_context;
  Document* doc = nullptr;
  ImageDecoder decoder;
  WorkerQueue* queue = nullptr;
  std::optional<DirectorySystem> system;
  std::optional<StandInDocument> engine_doc;

  const StaticContext& context() const override { return static_context; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  std::string host_version() const override { return "tavro-test 1"; }
  std::optional<ProgramFolders> program_folders() const override { return std::nullopt; }
  std::vector<WindowLabels> windows() const override { return {{"main", "main"}}; }
  WindowEngine* window() override { return nullptr; }
  std::expected<DocumentEngine*, std::string> document() override {
    if (doc == nullptr) return std::unexpected(std::string(kLoopGone));
    engine_doc.emplace(*doc, decoder);
    return &*engine_doc;
  }
  std::optional<DirectorySystem> directories() const override { return system; }
  WorkerQueue* workers() override { return queue; }
};

struct ImagesLater : ::testing::Test {
  std::deque<SteppedThreads::Piece> pieces;
  WorkerQueue queue{std::make_unique<SteppedThreads>(&pieces)};
  Document doc;
  Engine engine;
  int decodes = 0;  // how often the decoder ran
  std::vector<std::optional<PageReply>> replies;

  ImagesLater() {
    engine.doc = &doc;
    engine.queue = &queue;
    engine.decoder = [this](ImageFormat, std::span<const std::uint8_t> bytes,
                            const ImageSizeCheck& check) -> DecodedImage {
      ++decodes;
      auto read = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
      };
      const std::uint32_t w = read(8);
      const std::uint32_t h = read(12);
      if (auto fits = check(w, h); !fits) return std::unexpected(fits.error());
      auto image = std::make_shared<Image>();
      image->width = w;
      image->height = h;
      return image;
    };
  }

  // Calls the operation; returns the index of its reply slot, filled when the reply comes.
  std::size_t call(std::string_view name, const PagePayload& args) {
    const std::size_t slot = replies.size();
    replies.emplace_back();
    run_host_operation(engine, name, args, [this, slot](PageReply reply) {
      ASSERT_FALSE(replies[slot]) << "answered twice";
      replies[slot] = std::move(reply);
    });
    return slot;
  }
  std::size_t decode(std::uint32_t w, std::uint32_t h) {
    return call("image.from_bytes", PagePayload(fake_png(w, h)));
  }

  // Runs the oldest piece's work, or its way back when the work has run.
  void step() {
    ASSERT_FALSE(pieces.empty());
    SteppedThreads::Piece& piece = pieces.front();
    if (!piece.worked) {
      piece.worked = true;
      piece.work();
      return;
    }
    auto back = std::move(piece.back);
    pieces.pop_front();
    back();
  }
  void finish_all() {
    while (!pieces.empty()) step();
  }
};

constexpr char kFull[] =
    "an image of 4096 x 4096 pixels does not fit: a page's images may hold at most 67108864 "
    "pixels in all, and 67108864 are in use";

TEST_F(ImagesLater, AnsweredOnlyOnceTheWorkHasComeBack) {
  const auto slot = decode(3, 2);
  EXPECT_FALSE(replies[slot]);
  EXPECT_EQ(decodes, 0) << "nothing is decoded on the calling thread";
  ASSERT_EQ(pieces.size(), 1u);
  step();  // the decode, on the worker
  EXPECT_EQ(decodes, 1);
  EXPECT_FALSE(replies[slot]);
  EXPECT_EQ(doc.images.images(), 0u) << "charged only back on the UI thread";
  step();  // back on the UI thread
  ASSERT_TRUE(replies[slot]);
  ASSERT_TRUE(*replies[slot]) << replies[slot]->error();
  const auto rid = json::parse((*replies[slot])->text).get<ResourceId>();
  const auto image = doc.resources.get<Image>(rid);
  ASSERT_TRUE(image);
  EXPECT_EQ(((*image)->width), 3u);
  EXPECT_EQ(doc.images.pixels(), 6u);
  EXPECT_EQ(queue.running(), 0u);
}

TEST_F(ImagesLater, AFailedDecodeIsAnsweredTheSameWay) {
  const auto svg = call("image.from_bytes", PagePayload(Bytes{'<', 's', 'v', 'g', '>'}));
  const auto huge = decode(16385, 1);
  EXPECT_FALSE(replies[svg]);
  finish_all();
  EXPECT_EQ(replies[svg],
            std::unexpected(std::string("the image is not a PNG, JPEG, ICO or WebP file")));
  EXPECT_EQ(replies[huge], std::unexpected(std::string(
                               "an image of 16385 x 1 pixels is too large: at most 16384 x "
                               "16384 and 256 MiB of pixels")));
  EXPECT_EQ(doc.images.images(), 0u);
  EXPECT_EQ(doc.resources.size(), 0u);
}

TEST_F(ImagesLater, ADocumentGoneMeanwhileGetsNothingAndKeepsNothing) {
  struct Case {
    const char* when;
    int steps_before;  // pieces of the first decode run before the document goes
  };
  const Case cases[] = {{"before the worker ran", 0}, {"while the way back was pending", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    replies.clear();
    const auto slot = decode(4096, 4096);
    for (int i = 0; i < c.steps_before; ++i) step();
    doc.reset();  // a navigation: the state stays, its document is a new one
    finish_all();
    EXPECT_FALSE(replies[slot]);
    EXPECT_EQ(doc.images.images(), 0u);
    EXPECT_EQ(doc.images.pixels(), 0u);
    EXPECT_EQ(doc.resources.size(), 0u);
    // The next document has its whole budget: four of these fit.
    std::vector<std::size_t> next;
    for (int i = 0; i < 4; ++i) next.push_back(decode(4096, 4096));
    finish_all();
    for (const auto n : next) EXPECT_TRUE(replies[n] && *replies[n]);
    EXPECT_EQ(doc.images.pixels(), kMaxImagePixels);
    doc.reset();
  }
}

TEST_F(ImagesLater, WaitingWorkOfAGoneDocumentNeverRuns) {
  const auto first = decode(1, 1);
  const auto second = decode(1, 1);
  const auto third = decode(1, 1);
  EXPECT_EQ(queue.running(), kWorkersAtOnce);
  EXPECT_EQ(queue.waiting(), 1u);
  doc.reset();
  finish_all();
  EXPECT_EQ(decodes, 2) << "the waiting decode was dropped unrun";
  EXPECT_FALSE(replies[first] || replies[second] || replies[third]);
  EXPECT_EQ(queue.waiting(), 0u);
  EXPECT_EQ(doc.images.images(), 0u);
}

TEST_F(ImagesLater, AtMostAFewAtOnceTheRestInTurn) {
  std::vector<std::size_t> slots;
  for (int i = 0; i < 5; ++i) slots.push_back(decode(1, 1));
  EXPECT_EQ(pieces.size(), kWorkersAtOnce);
  EXPECT_EQ(queue.waiting(), 5 - kWorkersAtOnce);
  step();
  step();  // the first is answered; the next one starts in its place
  EXPECT_TRUE(replies[slots[0]]);
  EXPECT_EQ(pieces.size(), kWorkersAtOnce);
  finish_all();
  for (const auto s : slots) EXPECT_TRUE(replies[s] && *replies[s]);
  EXPECT_EQ(doc.images.images(), 5u);
}

TEST_F(ImagesLater, TwoDecodesRacingForTheLastRoomOneIsRefused) {
  std::vector<std::shared_ptr<const void>> held;
  for (int i = 0; i < 3; ++i) held.push_back(doc.images.charge(4096, 4096));
  const auto a = decode(4096, 4096);
  const auto b = decode(4096, 4096);
  // Both started while the room was there: each worker's check passes on its copy of the use.
  step();
  step();
  EXPECT_TRUE(replies[a] && *replies[a]);
  step();
  step();
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(replies[b], std::unexpected(std::string(kFull)));
  EXPECT_EQ(doc.images.pixels(), kMaxImagePixels);
  EXPECT_EQ(doc.resources.size(), 1u);
}

TEST_F(ImagesLater, TheWorkersCheckSeesTheBudgetAsItWasWhenItStarted) {
  std::vector<std::shared_ptr<const void>> held;
  for (int i = 0; i < 3; ++i) held.push_back(doc.images.charge(4096, 4096));
  const auto a = decode(4096, 4096);
  const auto b = decode(4096, 4096);
  const auto late = decode(4096, 4096);  // waits: both workers are busy
  finish_all();
  EXPECT_TRUE(replies[a] && *replies[a]);
  EXPECT_EQ(replies[b], std::unexpected(std::string(kFull)));
  // Started after the first was kept: refused by the worker's check, before any pixels.
  EXPECT_EQ(replies[late], std::unexpected(std::string(kFull)));
  EXPECT_EQ(decodes, 3);
}

TEST_F(ImagesLater, RefusalsBeforeTheWorkAreAnsweredAtOnce) {
  const auto missing = call("image.from_bytes", PagePayload(json::object()));
  const auto no_path = call("image.from_path", PagePayload(json::object()));
  EXPECT_TRUE(replies[missing] && !*replies[missing]);
  EXPECT_EQ(replies[no_path],
            std::unexpected(invalid_args_text(
                "path", "image.from_path", "command image.from_path missing required key path")));
  std::vector<std::shared_ptr<const void>> held;
  for (std::size_t i = 0; i < kMaxImages; ++i) held.push_back(doc.images.charge(1, 1));
  const auto full = decode(1, 1);
  EXPECT_EQ(replies[full],
            std::unexpected(std::string("too many images: a page may hold at most 256 at once")));
  engine.doc = nullptr;  // the window's web view is gone
  const auto gone = decode(1, 1);
  EXPECT_EQ(replies[gone], std::unexpected(std::string(kLoopGone)));
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(decodes, 0);
}

TEST_F(ImagesLater, FromPathReadsTheFileOnTheWorker) {
  const auto root =
      std::filesystem::temp_directory_path() /
      ("tavro-images-later-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(root);
  const auto file = root / "art.png";
  {
    std::ofstream out(file, std::ios::binary);
    const Bytes png = fake_png(5, 7);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  engine.system = live_directory_system("com.fennickworks.tavro-test", root.string());
  const auto slot = call("image.from_path", PagePayload(json{{"path", file.string()}}));
  std::filesystem::remove(file);  // read on the worker, not before: now it is missing
  finish_all();
  ASSERT_TRUE(replies[slot]);
  ASSERT_FALSE(*replies[slot]);
  EXPECT_TRUE(
      replies[slot]->error().starts_with("the image file cannot be read: " + file.string() + ": "))
      << replies[slot]->error();
  std::filesystem::remove_all(root);
}

TEST_F(ImagesLater, OtherOperationsAnswerAtOnce) {
  const std::string pixels = "AAAAAA==";
  const auto rgba =
      call("image.from_rgba", PagePayload(json{{"rgba", pixels}, {"width", 1}, {"height", 1}}));
  ASSERT_TRUE(replies[rgba] && *replies[rgba]);
  const auto rid = json::parse((*replies[rgba])->text).get<ResourceId>();
  const auto size = call("image.size", PagePayload(json{{"rid", rid}}));
  EXPECT_EQ(replies[size], PageReply(JsonText{R"({"height":1,"width":1})"}));
  const auto closed = call("resources.close", PagePayload(json{{"rid", rid}}));
  EXPECT_EQ(replies[closed], PageReply(JsonText{"null"}));
  const auto refused = call("window.set_title", PagePayload(json::object()));
  EXPECT_EQ(replies[refused],
            std::unexpected(std::string("window.set_title is not available in this shell")));
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(queue.running(), 0u);
}

TEST_F(ImagesLater, WithoutWorkersTheDecodeRunsOnTheCallingThread) {
  engine.queue = nullptr;
  const auto slot = decode(2, 2);
  EXPECT_TRUE(replies[slot] && *replies[slot]);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(doc.images.pixels(), 4u);
}

// Files handed over wait with their bytes: counted before they are copied for the decode, at
// the limit still taken, one file more refused at once, given back once their decode has come
// back, and at once for the waiting files of a document that has gone.
TEST_F(ImagesLater, BytesWaitingToDecodeAreBounded) {
  auto file = [this](std::size_t size) {
    Bytes bytes = fake_png(1, 1);
    bytes.resize(size);  // the stand-in decoder reads the header only
    return call("image.from_bytes", PagePayload(bytes));
  };
  const ByteBudget& waiting = doc.images.waiting();
  file(400);
  file(400);
  ASSERT_EQ(queue.running(), kWorkersAtOnce);
  const auto queued = file(200);  // at the limit: taken
  EXPECT_EQ(waiting.used(), kWaitingBytes);
  EXPECT_EQ(queue.waiting(), 1u);
  EXPECT_FALSE(replies[queued]);

  const auto over = file(16);  // one file more: refused at once, nothing copied or queued
  EXPECT_EQ(replies[over], std::unexpected(std::string(
                               "too many image bytes waiting: a page's files waiting to decode "
                               "may hold at most 1000 bytes, and 1000 are waiting")));
  EXPECT_EQ(queue.waiting(), 1u);
  EXPECT_EQ(waiting.used(), kWaitingBytes);

  step();  // the first decode runs: its bytes still count until it is back
  EXPECT_EQ(waiting.used(), kWaitingBytes);
  step();
  EXPECT_EQ(waiting.used(), 600u) << "given back with the answer";
  const auto fits = file(400);
  EXPECT_EQ(waiting.used(), kWaitingBytes);

  doc.reset();  // a navigation: the new document's first file drops the old one's waiting files
  const auto next = file(16);
  EXPECT_FALSE(replies[next]) << "taken";
  EXPECT_EQ(waiting.used(), 400u + 200 + 16) << "the running decodes' bytes, and the new file's";
  finish_all();
  EXPECT_EQ(waiting.used(), 0u);
  EXPECT_FALSE(replies[queued] || replies[fits]) << "the gone document is not answered";
  EXPECT_TRUE(replies[next] && *replies[next]);
}

}  // namespace
}  // namespace tavro::host
