#pragma once
// How much one document may hold at once. A game needs a tray icon or two, a few dozen listeners
// and a handful of small images; without a limit a page can exhaust the process (open files,
// memory) or freeze the window. Each check runs before anything is made, so a refused call
// leaves nothing behind, and closing a handle (or removing a listener) makes room again.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/args.hpp"

namespace tavro::host {

inline constexpr std::size_t kMaxTrayIcons = 4;
inline constexpr std::size_t kMaxListeners = 256;
inline constexpr std::size_t kMaxImages = 256;
// The largest single image (256 MiB of RGBA) fits, nothing beside it.
inline constexpr std::uint64_t kMaxImagePixels = 64ull << 20;
// Menu nodes alive in a document (with or without an open handle), in all its menus. A change
// of structure rebuilds the menu that shows it, so this also bounds the time one change takes.
inline constexpr std::size_t kMaxMenuNodes = 1024;
// What one menu shows, each entry of its submenus counted, as often as it appears: a node may
// stand in many places, so without this a few hundred nodes can make a menu of billions.
inline constexpr std::uint64_t kMaxMenuEntries = 1024;

// The bytes behind the handles and queues, which live in the shell's own process, outside the
// engine's limits: without these a few calls fill the memory with copies.
// One text the page stores in a handle: a menu item's text or id, a tray icon's id, tooltip,
// title or folder.
inline constexpr std::size_t kMaxTextBytes = 4096;
// One event name (event.listen, app.register_listener, emits): with the listener limit this
// bounds the names a document holds.
inline constexpr std::size_t kMaxEventNameBytes = 256;
// All the text a document's handles hold at once.
inline constexpr std::uint64_t kMaxHandleTextBytes = 1ull << 20;
// Deliveries waiting to be sent to the page, every listener's copy of a payload counted.
inline constexpr std::uint64_t kMaxQueuedEventBytes = 16ull << 20;
// Files handed to image.from_bytes whose decode has not finished: one file of the largest size
// a decode takes (256 MiB), or many smaller ones.
inline constexpr std::uint64_t kMaxDecodeBytes = 256ull << 20;

// Refused with the page's text when `open` icons are shown already.
std::expected<void, std::string> admit_tray_icon(std::size_t open);
// Refused when the document (or the application) has `open` listeners already.
std::expected<void, std::string> admit_listener(std::size_t open);

// Refused when the member `key` is a string longer than kMaxTextBytes; asked before it is copied.
std::expected<void, std::string> check_text_length(const Args& args, std::string_view key);
// The member `key` when it is a string of at most kMaxTextBytes; nullopt when absent or null.
std::expected<std::optional<std::string>, std::string> bounded_text(const Args& args,
                                                                    std::string_view key);

// Bytes of one kind a document holds. A charge gives its share back when it goes, whichever of
// it and the budget is last, on any thread.
class ByteBudget {
 public:
  explicit ByteBudget(std::uint64_t limit);
  // Whether `more` bytes fit beside those in use once `released` of those are given back.
  bool fits(std::uint64_t more, std::uint64_t released = 0) const;
  std::shared_ptr<const void> charge(std::uint64_t bytes);
  std::uint64_t used() const { return *used_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::shared_ptr<std::atomic<std::uint64_t>> used_;
};

// The refusals of the byte budgets, each asked before anything is copied:
// `more` text bytes in a document's handles, once `released` of those in use are given back.
std::expected<void, std::string> admit_handle_text(const ByteBudget& texts, std::uint64_t more,
                                                   std::uint64_t released = 0);
// An emit of `each` bytes to `copies` listeners, beside `queued` bytes already waiting.
std::expected<void, std::string> admit_event_bytes(std::uint64_t queued, std::uint64_t each,
                                                   std::uint64_t copies);
// A file of `more` bytes to decode beside those waiting.
std::expected<void, std::string> admit_decode_bytes(const ByteBudget& waiting, std::uint64_t more);

// Refused when a menu would show more than kMaxMenuEntries entries.
std::expected<void, std::string> admit_menu_entries(std::uint64_t entries);

// The player's last input to the web view as the backend saw it: a click, a touch or a key
// (modifier keys alone do not count); never an event the page made itself.
struct UserInput {
  std::uint64_t id = 0;             // tells one input from the next (a count, a time stamp)
  std::chrono::milliseconds age{};  // how long ago it came
};

// What the backend knows when a page asks for a pop-up.
struct PopupFacts {
  bool active = false;             // the window is the one the system gives the player's input to
  std::optional<UserInput> input;  // none since the window was made
};

// A pop-up takes the pointer and the keyboard until it closes, so a page that opened one again
// and again would keep the player from the window's close button and from other programs. It
// opens only while the window is active, within kAfterInput of the player's own input to the
// web view, and once for each such input. One per document's menus, across its documents.
class PopupGate {
 public:
  static constexpr std::chrono::milliseconds kAfterInput{1000};
  // Refused with the page's text, or admitted, and then that input is spent.
  std::expected<void, std::string> admit(const PopupFacts& facts);

 private:
  std::optional<std::uint64_t> spent_;
};

// The menu nodes a document holds alive; a node keeps its charge for as long as it lives. Also
// the pop-ups' gate (menus.hpp), which the same document state keeps.
class MenuBudget {
 public:
  MenuBudget();
  // Whether `more` nodes fit beside those alive now.
  std::expected<void, std::string> admit(std::size_t more) const;
  std::shared_ptr<const void> charge();
  std::size_t nodes() const { return *live_; }
  PopupGate& popups() { return popups_; }

 private:
  std::shared_ptr<std::size_t> live_;
  PopupGate popups_;
};

// What a document's images hold at one moment. A decode on a worker checks a copy taken on the
// UI thread: the budget itself is the UI thread's.
struct ImageUse {
  std::size_t images = 0;
  std::uint64_t pixels = 0;
};

// Whether one more image of width x height fits beside `use`.
std::expected<void, std::string> admit_image(const ImageUse& use, std::uint64_t width,
                                             std::uint64_t height);

// The images a document holds, in number and in pixels. An image keeps its charge for as long
// as it lives (also inside a menu whose handle the page closed), not only while its handle is
// open.
class ImageBudget {
 public:
  // `waiting_limit`: the bytes of files waiting to decode (kMaxDecodeBytes in the shell).
  explicit ImageBudget(std::uint64_t waiting_limit = kMaxDecodeBytes);

  // Whether one more image of width x height fits beside those alive now.
  std::expected<void, std::string> admit(std::uint64_t width, std::uint64_t height) const;
  ImageUse use() const;
  // The bytes of files waiting for their decode (or being decoded), kMaxDecodeBytes at most.
  ByteBudget& waiting() { return waiting_; }
  // Counts an image of width x height until the returned charge is released.
  std::shared_ptr<const void> charge(std::uint64_t width, std::uint64_t height);

  std::size_t images() const;
  std::uint64_t pixels() const;

 private:
  std::shared_ptr<struct ImageTotals> totals_;
  ByteBudget waiting_;
};

}  // namespace tavro::host
