#pragma once
// The platform-free half of creating a web view: where it starts, where its
// profile lives, and which scripts every page gets.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_dirs.hpp"
#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"
#include "kestrel/window_definition.hpp"

namespace kestrel {

// The private scheme that serves the app's own front end.
inline constexpr std::string_view kLocalScheme = "kestrel";

// The private local origin in the engine's form: "kestrel://localhost", or
// "http://kestrel.localhost" ("https://" for a web view that asks for https).
std::string private_local_origin(PrivateOriginForm form, bool https);

// An absolute URL as written; an app path against `local_origin` ("index.html"
// is the origin itself). Data URLs are refused.
Result<std::string> resolve_start_url(const StartUrl& url, std::string_view local_origin);

struct ProfileFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

// $XDG_DATA_HOME/<identifier> and $XDG_CACHE_HOME/<identifier>, with the
// XDG defaults under $HOME; nothing when no base folder can be found.
std::optional<ProfileFolders> profile_folders(std::string_view identifier, const EnvLookup& env);

// Creates both folders with any missing parents, each readable by the user
// alone (mode 0700); the error is the file-system error.
Result<void> create_profile_folders(const ProfileFolders& folders);

struct PageScripts {
  std::string_view marker;
  std::string transport;  // carries the run's invoke key
  std::string metadata;   // the window and web-view labels
  std::string_view bridge;
  std::vector<std::string_view> after_bridge;  // see scripts_after_bridge
};

// The injected scripts of one web view, in the order pages rely on.
std::vector<std::string> ordered_scripts(const PageScripts& parts);

std::string metadata_script(std::string_view window_label, std::string_view webview_label);
// The transport script with the run's invoke key, the system's name and
// whether the web view serves its private schemes over https.
std::string transport_script(std::string_view invoke_key, std::string_view os_name, bool use_https_scheme);

}  // namespace kestrel
