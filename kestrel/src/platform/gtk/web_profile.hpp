#pragma once
// Web contexts, one per profile: the folders where a web view keeps cookies,
// storage and cache, its proxy, and the private schemes it may load.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kestrel/result.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {

struct ProfileOptions {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  bool incognito = false;
  std::optional<std::string> proxy_url;
};

class ProfileRegistry {
 public:
  // Every scheme request of every context lands in `on_request`.
  ProfileRegistry(WebKitURISchemeRequestCallback on_request, gpointer user_data);

  // Schemes registered with every context made from now on.
  void declare_schemes(std::span<const std::string> names);

  // The context for `options`, made on first use. Web views with the same
  // folders share one context (two contexts must not write one folder);
  // each incognito web view gets a fresh ephemeral one and no folder.
  // Absent folders default to <user data or cache dir>/<program name>;
  // missing folders are created. `schemes` are
  // registered in addition to the declared ones. A proxy applies to the
  // whole profile, so the last web view that names one sets it.
  Result<GObjectPtr<WebKitWebContext>> context_for(const ProfileOptions& options,
                                        std::span<const std::string> schemes);

 private:
  void register_schemes(WebKitWebContext* context, std::set<std::string>& registered,
                        std::span<const std::string> names);

  WebKitURISchemeRequestCallback on_request_;
  gpointer user_data_;
  std::vector<std::string> declared_;
  struct Profile {
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> schemes;
  };
  std::map<std::string, Profile> profiles_;  // by folder pair
};

}  // namespace kestrel::gtk
