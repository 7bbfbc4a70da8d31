#pragma once
// Native objects that pages hold (images, menus, menu items), kept per web
// view under a numeric id. A page names an object by its id; only the web
// view that made it can reach it, and everything a web view holds goes when
// it closes or commits a new document.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "kestrel/result.hpp"

namespace kestrel {

using ResourceId = std::uint32_t;

// Base of every object kept in the table; the table owns a share of it.
class Resource {
 public:
  virtual ~Resource() = default;
};

// The text a page sees for an id it does not hold.
std::string invalid_resource_text(ResourceId rid);

class ResourceTable {
 public:
  ResourceId add(std::string_view webview, std::shared_ptr<Resource> resource);

  // The object behind `rid` in `webview`, if it is a `T`; any other id, or
  // an object of another type, is "resource id {rid} is invalid".
  template <class T>
  Result<std::shared_ptr<T>> get(std::string_view webview, ResourceId rid) const {
    auto found = find(webview, rid);
    if (auto typed = std::dynamic_pointer_cast<T>(found)) return typed;
    return Error{invalid_resource_text(rid)};
  }

  Result<void> close(std::string_view webview, ResourceId rid);
  // Everything `webview` holds goes; objects still shared elsewhere (a menu
  // shown in a window) live on there.
  void drop_webview(std::string_view webview);
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(std::string_view webview, ResourceId rid) const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, ResourceId>, std::shared_ptr<Resource>, std::less<>> entries_;
  ResourceId next_id_ = 1;
};

}  // namespace kestrel
