#include "host/common/resources.hpp"

#include <utility>
#include <vector>

namespace tavro::host {

ResourceTable::~ResourceTable() {
  close_all();
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  const ResourceId id = ++last_;
  open_.emplace(id, std::move(resource));
  return id;
}

std::string ResourceTable::not_open(ResourceId id) {
  return "resource " + std::to_string(id) + " is not open";
}

std::string ResourceTable::wrong_kind(ResourceId id, std::string_view kind,
                                      std::string_view wanted) {
  return "resource " + std::to_string(id) + " is " + std::string(kind) + ", not " +
         std::string(wanted);
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::find(ResourceId id) const {
  const auto it = open_.find(id);
  if (it == open_.end()) return std::unexpected(not_open(id));
  return it->second;
}

std::expected<void, std::string> ResourceTable::close(ResourceId id) {
  const auto it = open_.find(id);
  if (it == open_.end()) return std::unexpected(not_open(id));
  // Out of the table before the object goes: its destructor may reach the table again.
  auto keep = std::move(it->second);
  open_.erase(it);
  keep.reset();
  return {};
}

void ResourceTable::close_all() {
  // Newest first, so that a menu goes before the items it was built from.
  std::vector<std::shared_ptr<Resource>> keep;
  while (!open_.empty()) {
    auto last = std::prev(open_.end());
    keep.push_back(std::move(last->second));
    open_.erase(last);
  }
  for (auto& r : keep) r.reset();
}

}  // namespace tavro::host
