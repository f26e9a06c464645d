#pragma once
// How much one document may hold at once. A game needs a tray icon or two, a few dozen listeners
// and a handful of small images; without a limit a page can exhaust the process (open files,
// memory) or freeze the window. Each check runs before anything is made, so a refused call
// leaves nothing behind, and closing a handle (or removing a listener) makes room again.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace tavro::host {

inline constexpr std::size_t kMaxTrayIcons = 4;
inline constexpr std::size_t kMaxListeners = 256;
inline constexpr std::size_t kMaxImages = 256;
// The largest single image (256 MiB of RGBA) fits, nothing beside it.
inline constexpr std::uint64_t kMaxImagePixels = 64ull << 20;
// Menu nodes alive in a document (with or without an open handle).
inline constexpr std::size_t kMaxMenuNodes = 4096;
// What one menu shows, each entry of its submenus counted, as often as it appears: a node may
// stand in many places, so without this a few hundred nodes can make a menu of billions.
inline constexpr std::uint64_t kMaxMenuEntries = 4096;

// Refused with the page's text when `open` icons are shown already.
std::expected<void, std::string> admit_tray_icon(std::size_t open);
// Refused when the document (or the application) has `open` listeners already.
std::expected<void, std::string> admit_listener(std::size_t open);

// Refused when a menu would show more than kMaxMenuEntries entries.
std::expected<void, std::string> admit_menu_entries(std::uint64_t entries);

// The menu nodes a document holds alive; a node keeps its charge for as long as it lives.
class MenuBudget {
 public:
  MenuBudget();
  // Whether `more` nodes fit beside those alive now.
  std::expected<void, std::string> admit(std::size_t more) const;
  std::shared_ptr<const void> charge();
  std::size_t nodes() const { return *live_; }

 private:
  std::shared_ptr<std::size_t> live_;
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
  ImageBudget();

  // Whether one more image of width x height fits beside those alive now.
  std::expected<void, std::string> admit(std::uint64_t width, std::uint64_t height) const;
  ImageUse use() const;
  // Counts an image of width x height until the returned charge is released.
  std::shared_ptr<const void> charge(std::uint64_t width, std::uint64_t height);

  std::size_t images() const;
  std::uint64_t pixels() const;

 private:
  std::shared_ptr<struct ImageTotals> totals_;
};

}  // namespace tavro::host
