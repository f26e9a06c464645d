// The asset scheme's body stream: every byte in order, and frames between the reads of several
// large bodies read as the engine reads them.

#include "host/gtk/body_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavro::host::gtk {
namespace {

constexpr gsize kPiece = 8192;  // what the engine asks for per read
constexpr int kEnginePriority = G_PRIORITY_HIGH_IDLE;
constexpr int kRedrawPriority = G_PRIORITY_HIGH_IDLE + 20;

std::vector<guint8> pattern(gsize size, guint8 seed) {
  std::vector<guint8> out(size);
  for (gsize i = 0; i < size; ++i) out[i] = static_cast<guint8>(i * 31 + seed);
  return out;
}

// One body read to its end the engine's way: one async read after another.
struct Reader {
  GInputStream* stream = nullptr;
  std::vector<guint8> got;
  guint8 piece[kPiece];
  bool done = false;
  int* open = nullptr;

  void next() {
    g_input_stream_read_async(stream, piece, kPiece, kEnginePriority, nullptr, &Reader::on_read,
                              this);
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Reader*>(data);
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    ASSERT_GE(n, 0);
    if (n == 0) {
      self->done = true;
      --*self->open;
      return;
    }
    self->got.insert(self->got.end(), self->piece, self->piece + n);
    self->next();
  }
};

// Stands for GDK's redraws: counts the turns it gets while bodies are still being read.
struct Redraw {
  int* turns;
  int* open;
  static gboolean turn(gpointer p) {
    auto* self = static_cast<Redraw*>(p);
    if (*self->open > 0) ++*self->turns;
    return G_SOURCE_CONTINUE;
  }
};

struct Outcome {
  std::vector<std::vector<guint8>> got;
  int redraw_turns = 0;  // turns the loop gave the redraws' priority while bodies were read
};

Outcome read_all(const std::vector<std::vector<guint8>>& bodies) {
  std::vector<std::unique_ptr<Reader>> readers;
  int open = 0;
  for (const auto& body : bodies) {
    auto reader = std::make_unique<Reader>();
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    reader->stream = body_stream_new(bytes);
    g_bytes_unref(bytes);
    reader->open = &open;
    readers.push_back(std::move(reader));
    ++open;
  }
  Outcome run;
  Redraw redraw{&run.redraw_turns, &open};
  const guint redraw_source = g_idle_add_full(kRedrawPriority, &Redraw::turn, &redraw, nullptr);
  for (auto& reader : readers) reader->next();
  while (open > 0) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(redraw_source);
  for (auto& reader : readers) {
    run.got.push_back(std::move(reader->got));
    g_object_unref(reader->stream);
  }
  return run;
}

TEST(BodyStream, EveryByteInOrder) {
  const std::vector<gsize> sizes = {0, 1, kPiece - 1, kPiece, kPiece + 1, 3 * 1024 * 1024 + 17};
  for (gsize size : sizes) {
    SCOPED_TRACE(size);
    const auto body = pattern(size, static_cast<guint8>(size));
    EXPECT_EQ(read_all({body}).got.front(), body);
  }
  // Several at once, held back and released in turns.
  std::vector<std::vector<guint8>> bodies;
  for (guint8 i = 0; i < 4; ++i) bodies.push_back(pattern(2 * 1024 * 1024 + i, i));
  const Outcome run = read_all(bodies);
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(run.got[i], bodies[i]) << i;
}

TEST(BodyStream, RedrawsGetTurnsWhileSeveralBodiesAreRead) {
  // 4 bodies of 2 MiB: 1024 reads at the engine's priority, which would leave the redraws'
  // priority no turn at all until the last byte.
  std::vector<std::vector<guint8>> bodies;
  for (guint8 i = 0; i < 4; ++i) bodies.push_back(pattern(2 * 1024 * 1024, i));
  const Outcome run = read_all(bodies);
  const int reads = 4 * 2 * 1024 * 1024 / static_cast<int>(kPiece);
  EXPECT_GE(run.redraw_turns, reads / (kReadsPerTurn + 1) / 2);
}

TEST(BodyStream, OneBodyAloneIsNotHeldBack) {
  // Nothing else competes: no read waits for the redraws' priority, so it gets no turn.
  const Outcome run = read_all({pattern(2 * 1024 * 1024, 7)});
  EXPECT_EQ(run.redraw_turns, 0);
}

}  // namespace
}  // namespace tavro::host::gtk
