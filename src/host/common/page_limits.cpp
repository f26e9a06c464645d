/*
 * Implements the per-document limits: free functions turn a count or size the caller has measured
 * into an admission or a refusal text, and three budget types keep counters that charges update. A
 * charge is a shared_ptr<const void> that gives back its share when the last copy goes, through a
 * deleter or, for images, a held Charge object. Each counter sits behind its own shared_ptr, so a
 * charge released after its budget is gone still finds the counter. Charging never refuses, so
 * callers ask admit or fits first and charge only after that.
 */
#include "host/common/page_limits.hpp"

#include <algorithm>
#include <utility>

namespace tavro::host {

// Images alive and their summed pixels, shared by one ImageBudget and every Charge it hands out.
struct ImageTotals {
  std::size_t images = 0;
  std::uint64_t pixels = 0;
};

namespace {

// Gives its image's share back when the image goes; the totals outlive whichever of the
// document and its last image goes first.
class Charge {
 public:
  // Adds the image as soon as the charge exists; e.g. a 100 x 50 image adds 1 image and 5000
  // pixels.
  Charge(std::shared_ptr<ImageTotals> totals, std::uint64_t pixels)
      : totals_(std::move(totals)), pixels_(pixels) {
    totals_->images += 1;
    totals_->pixels += pixels_;
  }
  // Subtracts exactly what the constructor added, so the totals return to what they were before
  // this image.
  ~Charge() {
    totals_->images -= 1;
    totals_->pixels -= pixels_;
  }
  // Copying is deleted so that each image's share is subtracted only once; sharing goes through
  // the shared_ptr that ImageBudget::charge returns.
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;

 private:
  // Keeps the totals alive for as long as this charge lives, even after the budget has gone.
  std::shared_ptr<ImageTotals> totals_;
  std::uint64_t pixels_;
};

}  // namespace

std::expected<void, std::string> admit_tray_icon(std::size_t open) {
  // `open` is the count before this icon is added, hence the strict comparison: with 3 open the
  // call passes, with 4 it is refused.
  if (open < kMaxTrayIcons) return {};
  return std::unexpected("too many tray icons: a page may show at most " +
                         std::to_string(kMaxTrayIcons) + " at once");
}

std::expected<void, std::string> admit_listener(std::size_t open) {
  // Same rule as the tray icons: with 255 listeners open one more passes, with 256 it is refused.
  if (open < kMaxListeners) return {};
  return std::unexpected("too many listeners: a page may have at most " +
                         std::to_string(kMaxListeners) + " at once");
}

std::expected<void, std::string> admit_menu_entries(std::uint64_t entries) {
  // `entries` is the total the menu would show after the change, so a total equal to the limit
  // passes.
  if (entries <= kMaxMenuEntries) return {};
  return std::unexpected("a menu may show at most " + std::to_string(kMaxMenuEntries) +
                         " entries, its submenus' included; this would make it " +
                         std::to_string(entries));
}

std::expected<void, std::string> check_text_length(const Args& args, std::string_view key) {
  // An absent member or one that is not a string passes, because only a string's length is bounded
  // here.
  const nlohmann::json* v = args.optional(key);
  if (v == nullptr || !v->is_string()) return {};
  // get_ref reads the stored string in place, so the length is measured without copying the text.
  const std::size_t size = v->get_ref<const std::string&>().size();
  if (size <= kMaxTextBytes) return {};
  return std::unexpected(args.error(key, "a text may be at most " + std::to_string(kMaxTextBytes) +
                                             " bytes long, this one has " + std::to_string(size)));
}

std::expected<std::optional<std::string>, std::string> bounded_text(const Args& args,
                                                                    std::string_view key) {
  // The length is checked before optional_string copies the text, so an oversized string is
  // refused and never copied.
  if (auto fits = check_text_length(args, key); !fits) return std::unexpected(fits.error());
  return args.optional_string(key);
}

// The counter starts at zero behind its own shared_ptr, so the deleters of outstanding charges can
// still reach it.
ByteBudget::ByteBudget(std::uint64_t limit)
    : limit_(limit), used_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

bool ByteBudget::fits(std::uint64_t more, std::uint64_t released) const {
  // Takes `released` off first, clamped to the bytes in use so a larger release gives zero rather
  // than wrapping; e.g. with 900 in use and 100 released, 800 count.
  const std::uint64_t used = *used_ - std::min<std::uint64_t>(released, *used_);
  // Checks used against the limit first so that limit_ - used cannot wrap, then compares `more`
  // with the room left instead of adding; with limit 1000 and 800 used, 200 fits and 201 does not.
  return used <= limit_ && more <= limit_ - used;
}

// Adds without checking, so fits must be asked first. The returned pointer holds no object, and
// its deleter, which holds a copy of the counter, takes the bytes off when the last copy goes.
std::shared_ptr<const void> ByteBudget::charge(std::uint64_t bytes) {
  *used_ += bytes;
  return std::shared_ptr<const void>(nullptr,
                                     [used = used_, bytes](const void*) { *used -= bytes; });
}

std::expected<void, std::string> admit_handle_text(const ByteBudget& texts, std::uint64_t more,
                                                   std::uint64_t released) {
  // The refusal reports the limit and the bytes in use, not counting `released`.
  if (texts.fits(more, released)) return {};
  return std::unexpected("too much text: a page's menus and tray icons may hold at most " +
                         std::to_string(texts.limit()) + " bytes of text in all, and " +
                         std::to_string(texts.used()) + " are in use");
}

std::expected<void, std::string> admit_event_bytes(std::uint64_t queued, std::uint64_t each,
                                                   std::uint64_t copies) {
  // Both factors are bounded (a payload by the bridge, copies by the listener limit), so the
  // product cannot wrap.
  const std::uint64_t more = each * copies;
  // A queue already past the limit refuses everything; otherwise the product is compared with the
  // room left. E.g. with 15 MiB queued, 1 MiB sent to 2 listeners is refused.
  if (queued <= kMaxQueuedEventBytes && more <= kMaxQueuedEventBytes - queued) return {};
  return std::unexpected("too many event bytes waiting: a page's deliveries may hold at most " +
                         std::to_string(kMaxQueuedEventBytes) + " bytes until they are sent, " +
                         std::to_string(queued) + " are waiting, and this emit would add " +
                         std::to_string(more) + " (" + std::to_string(copies) + " listeners)");
}

std::expected<void, std::string> admit_decode_bytes(const ByteBudget& waiting, std::uint64_t more) {
  // No release is counted here, so the room is the limit minus every byte still waiting.
  if (waiting.fits(more)) return {};
  return std::unexpected(
      "too many image bytes waiting: a page's files waiting to decode may hold "
      "at most " +
      std::to_string(waiting.limit()) + " bytes, and " + std::to_string(waiting.used()) +
      " are waiting");
}

// Checks run in order: an active window, a recent input, then an unspent input. Only a full pass
// records the input as spent, so a refused call leaves the gate as it was.
std::expected<void, std::string> PopupGate::admit(const PopupFacts& facts) {
  if (!facts.active) {
    return std::unexpected(std::string("a pop-up menu opens only while the window is active"));
  }
  // A missing input, one older than kAfterInput or a negative age refuses; an age of 1000 ms
  // passes and 1001 ms does not.
  if (!facts.input || facts.input->age > kAfterInput || facts.input->age.count() < 0) {
    return std::unexpected("a pop-up menu opens only within " +
                           std::to_string(kAfterInput.count()) +
                           " ms of the player's own click or key press in the page");
  }
  // Only the last admitted input's id is kept, so a second pop-up for the same input is refused
  // and a new id passes again.
  if (spent_ == facts.input->id) {
    return std::unexpected(
        std::string("a pop-up menu opens only once for each click or key press of the player"));
  }
  spent_ = facts.input->id;
  return {};
}

MenuBudget::MenuBudget() : live_(std::make_shared<std::size_t>(0)) {}

std::expected<void, std::string> MenuBudget::admit(std::size_t more) const {
  // Compares `more` with the room left rather than adding it to the count alive; with 1000 alive,
  // 24 more fit and 25 do not.
  if (more <= kMaxMenuNodes - *live_) return {};
  return std::unexpected("too many menu items: a page may hold at most " +
                         std::to_string(kMaxMenuNodes) + " at once");
}

// Counts one node per call. The empty shared_ptr's deleter holds a copy of the counter and takes
// the node off when the last copy goes.
std::shared_ptr<const void> MenuBudget::charge() {
  ++*live_;
  // Gives the node's share back when the node goes, whichever of it and the document is last.
  return std::shared_ptr<const void>(nullptr, [live = live_](const void*) { --*live; });
}

std::expected<void, std::string> admit_image(const ImageUse& use, std::uint64_t width,
                                             std::uint64_t height) {
  // `use.images` counts the images alive before this one, so reaching the limit already refuses.
  if (use.images >= kMaxImages) {
    return std::unexpected("too many images: a page may hold at most " +
                           std::to_string(kMaxImages) + " at once");
  }
  // Sides are bounded before this is asked (check_image_size), so the product cannot wrap.
  const std::uint64_t wanted = width * height;
  // The room is the pixel limit minus the pixels in use; with 66,108,864 in use, 1,000,000 remain,
  // so 1000 x 1000 fits and 1000 x 1001 does not.
  if (wanted > kMaxImagePixels - use.pixels) {
    return std::unexpected("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels does not fit: a page's images may "
                           "hold at most " +
                           std::to_string(kMaxImagePixels) + " pixels in all, and " +
                           std::to_string(use.pixels) + " are in use");
  }
  return {};
}

ImageBudget::ImageBudget(std::uint64_t waiting_limit)
    : totals_(std::make_shared<ImageTotals>()), waiting_(waiting_limit) {}

std::expected<void, std::string> ImageBudget::admit(std::uint64_t width,
                                                    std::uint64_t height) const {
  // Uses a snapshot of the current totals, the same check a worker makes with a copy taken from
  // use().
  return admit_image(use(), width, height);
}

ImageUse ImageBudget::use() const {
  return ImageUse{totals_->images, totals_->pixels};
}

std::shared_ptr<const void> ImageBudget::charge(std::uint64_t width, std::uint64_t height) {
  // Unlike the other budgets this charge is a real Charge object, whose destructor runs when the
  // last owner of the returned pointer goes.
  return std::make_shared<const Charge>(totals_, width * height);
}

std::size_t ImageBudget::images() const {
  return totals_->images;
}
std::uint64_t ImageBudget::pixels() const {
  return totals_->pixels;
}

}  // namespace tavro::host
