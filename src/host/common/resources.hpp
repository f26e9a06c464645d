#pragma once
// The handles a document holds: images, menus, menu items, tray icons. The page sees a number;
// the host keeps the object. A handle lives until the page closes it or the document that made
// it goes away (the host then calls close_all); ids are never handed out twice.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/page_limits.hpp"

namespace tavro::host {

// What a handle refers to. Each kind names itself, with its article, for the failure texts.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
};

using ResourceId = std::uint64_t;

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable();

  ResourceId add(std::shared_ptr<Resource> resource);

  // The handle's object when it is open and of kind T; otherwise the failure text.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(ResourceId id) const {
    auto any = find(id);
    if (!any) return std::unexpected(any.error());
    if (auto typed = std::dynamic_pointer_cast<T>(*any)) return typed;
    return std::unexpected(wrong_kind(id, (*any)->kind(), T::kKind));
  }
  std::expected<std::shared_ptr<Resource>, std::string> find(ResourceId id) const;

  // Every open handle of kind T with its id, oldest first.
  template <class T>
  std::vector<std::pair<ResourceId, std::shared_ptr<T>>> all() const {
    std::vector<std::pair<ResourceId, std::shared_ptr<T>>> out;
    for (const auto& [id, r] : open_) {
      if (auto typed = std::dynamic_pointer_cast<T>(r)) out.emplace_back(id, std::move(typed));
    }
    return out;
  }

  // Releases the handle; the object goes when nothing else (a menu holding an item) keeps it.
  std::expected<void, std::string> close(ResourceId id);
  // Releases every handle, newest first.
  void close_all();

  std::size_t size() const { return open_.size(); }

  // The page's text the objects hold (menu texts and ids, tray texts): each object keeps its
  // charge for as long as it lives, handle open or not.
  ByteBudget& texts() { return texts_; }

  // "resource {id} is not open" / "resource {id} is {kind}, not {wanted}".
  static std::string not_open(ResourceId id);
  static std::string wrong_kind(ResourceId id, std::string_view kind, std::string_view wanted);

 private:
  ByteBudget texts_{kMaxHandleTextBytes};  // before the handles: they give their share back
  std::map<ResourceId, std::shared_ptr<Resource>> open_;
  ResourceId last_ = 0;
};

}  // namespace tavro::host
