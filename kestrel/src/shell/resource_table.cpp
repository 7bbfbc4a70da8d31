/*
 * Keeps shared resources under a web view's name and a number, guarded by one mutex. The numbers
 * come from a single counter, but a lookup needs the name as well, so a number alone does not
 * reach another web view's entry.
 */
#include "kestrel/resources.hpp"

#include <vector>

namespace kestrel {

std::string invalid_resource_text(ResourceId rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

ResourceId ResourceTable::add(std::string_view webview, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids are unique across web views for the whole run; 0 is never one.
  ResourceId rid = next_id_++;
  while (rid == 0 || entries_.contains(std::pair(std::string(webview), rid))) rid = next_id_++;
  entries_.emplace(std::pair(std::string(webview), rid), std::move(resource));
  return rid;
}

// The caller gets a share of its own, so the resource outlives a close() that comes meanwhile.
std::shared_ptr<Resource> ResourceTable::find(std::string_view webview, ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::pair(std::string(webview), rid));
  return it == entries_.end() ? nullptr : it->second;
}

Result<void> ResourceTable::close(std::string_view webview, ResourceId rid) {
  std::shared_ptr<Resource> released;  // destroyed after the lock is let go
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::pair(std::string(webview), rid));
    // A second close of the same id ends here, as does an id held by another web view.
    if (it == entries_.end()) return Error{invalid_resource_text(rid)};
    released = std::move(it->second);
    entries_.erase(it);
  }
  return {};
}

void ResourceTable::drop_webview(std::string_view webview) {
  // Declared outside the block, so a resource whose last share this is gets destroyed with mutex_
  // free.
  std::vector<std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first.first == webview) {
        released.push_back(std::move(it->second));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kestrel
