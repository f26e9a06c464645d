#include "host/common/page_limits.hpp"

#include <utility>

namespace tavro::host {

struct ImageTotals {
  std::size_t images = 0;
  std::uint64_t pixels = 0;
};

namespace {

// Gives its image's share back when the image goes; the totals outlive whichever of the
// document and its last image goes first.
class Charge {
 public:
  Charge(std::shared_ptr<ImageTotals> totals, std::uint64_t pixels)
      : totals_(std::move(totals)), pixels_(pixels) {
    totals_->images += 1;
    totals_->pixels += pixels_;
  }
  ~Charge() {
    totals_->images -= 1;
    totals_->pixels -= pixels_;
  }
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;

 private:
  std::shared_ptr<ImageTotals> totals_;
  std::uint64_t pixels_;
};

}  // namespace

std::expected<void, std::string> admit_tray_icon(std::size_t open) {
  if (open < kMaxTrayIcons) return {};
  return std::unexpected("too many tray icons: a page may show at most " +
                         std::to_string(kMaxTrayIcons) + " at once");
}

std::expected<void, std::string> admit_listener(std::size_t open) {
  if (open < kMaxListeners) return {};
  return std::unexpected("too many listeners: a page may have at most " +
                         std::to_string(kMaxListeners) + " at once");
}

std::expected<void, std::string> admit_menu_entries(std::uint64_t entries) {
  if (entries <= kMaxMenuEntries) return {};
  return std::unexpected("a menu may show at most " + std::to_string(kMaxMenuEntries) +
                         " entries, its submenus' included; this would make it " +
                         std::to_string(entries));
}

MenuBudget::MenuBudget() : live_(std::make_shared<std::size_t>(0)) {}

std::expected<void, std::string> MenuBudget::admit(std::size_t more) const {
  if (more <= kMaxMenuNodes - *live_) return {};
  return std::unexpected("too many menu items: a page may hold at most " +
                         std::to_string(kMaxMenuNodes) + " at once");
}

std::shared_ptr<const void> MenuBudget::charge() {
  ++*live_;
  // Gives the node's share back when the node goes, whichever of it and the document is last.
  return std::shared_ptr<const void>(nullptr, [live = live_](const void*) { --*live; });
}

std::expected<void, std::string> admit_image(const ImageUse& use, std::uint64_t width,
                                             std::uint64_t height) {
  if (use.images >= kMaxImages) {
    return std::unexpected("too many images: a page may hold at most " +
                           std::to_string(kMaxImages) + " at once");
  }
  // Sides are bounded before this is asked (check_image_size), so the product cannot wrap.
  const std::uint64_t wanted = width * height;
  if (wanted > kMaxImagePixels - use.pixels) {
    return std::unexpected("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels does not fit: a page's images may "
                           "hold at most " +
                           std::to_string(kMaxImagePixels) + " pixels in all, and " +
                           std::to_string(use.pixels) + " are in use");
  }
  return {};
}

ImageBudget::ImageBudget() : totals_(std::make_shared<ImageTotals>()) {}

std::expected<void, std::string> ImageBudget::admit(std::uint64_t width,
                                                    std::uint64_t height) const {
  return admit_image(use(), width, height);
}

ImageUse ImageBudget::use() const {
  return ImageUse{totals_->images, totals_->pixels};
}

std::shared_ptr<const void> ImageBudget::charge(std::uint64_t width, std::uint64_t height) {
  return std::make_shared<const Charge>(totals_, width * height);
}

std::size_t ImageBudget::images() const {
  return totals_->images;
}
std::uint64_t ImageBudget::pixels() const {
  return totals_->pixels;
}

}  // namespace tavro::host
