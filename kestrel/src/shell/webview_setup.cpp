/*
 * Prepares what a web view needs before the engine makes it: its start URL, its profile folders
 * and the scripts that run in its pages. Window creation resolves the URL and the folders first,
 * then builds the transport and metadata scripts and puts them in order with the bridge. The
 * functions keep no state between calls, and expected failures come back as results.
 */
#include "shell/webview_setup.hpp"

#include <cerrno>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <nlohmann/json.hpp>

#include "core/asset_serving.hpp"
#include "core/user_dirs.hpp"
#include "kestrel_js/scripts.hpp"

namespace kestrel {

std::string private_local_origin(PrivateOriginForm form, bool https) {
  return private_scheme_origin(kLocalScheme, form, https);
}

Result<std::string> resolve_start_url(const StartUrl& url, std::string_view local_origin) {
  if (const auto* external = std::get_if<ExternalUrl>(&url)) return external->url.href();
  if (const auto* custom = std::get_if<CustomProtocolUrl>(&url)) {
    // Refused here, so window creation fails before any native window exists.
    if (custom->url.scheme() == "data") return Error{"data URLs are not supported as start URLs"};
    return custom->url.href();
  }
  std::string_view path = std::get<AppPath>(url).path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The app's index is served at the root: `/index.html` loses its slash above and becomes the
  // origin plus `/`. Other paths, such as `docs/a.html`, are parsed and returned in the parser's
  // normal form.
  if (path == "index.html") return std::string(local_origin) + "/";
  auto parsed = Url::parse(std::string(local_origin) + "/" + std::string(path));
  if (!parsed) return Error{"invalid app path `" + std::string(path) + "`: " + parsed.error().message};
  return parsed->href();
}

// Gives both folders or none: if either base folder is unknown, the other is not used alone.
std::optional<ProfileFolders> profile_folders(std::string_view identifier, const EnvLookup& env) {
  auto data = xdg_base_folder(env, "XDG_DATA_HOME", ".local/share");
  auto cache = xdg_base_folder(env, "XDG_CACHE_HOME", ".cache");
  if (!data || !cache) return std::nullopt;
  return ProfileFolders{*data / identifier, *cache / identifier};
}

namespace {

// Creates `dir` (its parents with the default mode) readable by its owner
// alone: the profile holds the user's cookies and site storage. A folder
// left open to others by an older build is closed again.
std::error_code create_private_folder(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return ec;
#ifdef _WIN32
  // The per-user known folders are private already.
  fs::create_directory(dir, ec);
#else
  // The mode is given at creation, so the folder is not open to others even briefly. EEXIST is let
  // through because the folder is normally there from an earlier run; the next check catches a
  // plain file of that name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
#endif
  if (!fs::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
#ifndef _WIN32
  const auto open_to_others = fs::perms::group_all | fs::perms::others_all;
  // A folder with mode 0755 has bits in this mask and ends as 0700; the owner's bits are not
  // touched.
  if ((fs::status(dir, ec).permissions() & open_to_others) != fs::perms::none) {
    // Best effort: a folder the user does not own still works as it is.
    std::error_code ignored;
    fs::permissions(dir, open_to_others, fs::perm_options::remove, ignored);
  }
#endif
  return {};
}

}  // namespace

Result<void> create_profile_folders(const ProfileFolders& folders) {
  for (const auto& dir : {folders.data, folders.cache}) {
    if (const std::error_code ec = create_private_folder(dir)) {
      return Error{"failed to create folder `" + dir.string() + "`: " + ec.message() + " (os error " +
                   std::to_string(ec.value()) + ")"};
    }
  }
  return {};
}

// The order is part of the contract: the metadata script defines a property on the bridge object,
// so that object must exist by then, and plugin scripts come after the bridge.
std::vector<std::string> ordered_scripts(const PageScripts& parts) {
  std::vector<std::string> scripts;
  scripts.reserve(4 + parts.after_bridge.size());
  scripts.emplace_back(parts.marker);
  scripts.push_back(parts.transport);
  scripts.push_back(parts.metadata);
  scripts.emplace_back(parts.bridge);
  for (auto s : parts.after_bridge) scripts.emplace_back(s);
  return scripts;
}

// dump() writes each label as a quoted, escaped literal, so a quote in a label cannot end the
// string early. A property defined this way is read-only by default, and the frozen objects keep
// pages from changing the labels.
std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  const nlohmann::json window = std::string(window_label);
  const nlohmann::json webview = std::string(webview_label);
  return "Object.defineProperty(window.__KESTREL_BRIDGE__, 'metadata', {value: Object.freeze({"
         "currentWindow: Object.freeze({label: " + window.dump() + "}), "
         "currentWebview: Object.freeze({label: " + webview.dump() + "})})});";
}

std::string transport_script(std::string_view invoke_key, std::string_view os_name, bool use_https_scheme) {
  // Each placeholder of the template is replaced by a JSON literal.
  std::string script(js::transport);
  // The search resumes behind the inserted literal, so a value that contains the token is not
  // replaced again without end. A 5-character literal put in at position 10 makes it go on from
  // 15.
  auto replace = [&script](std::string_view token, const nlohmann::json& value) {
    const std::string literal = value.dump();
    for (auto pos = script.find(token); pos != std::string::npos; pos = script.find(token, pos + literal.size())) {
      script.replace(pos, token.size(), literal);
    }
  };
  replace("__KESTREL_INVOKE_KEY__", std::string(invoke_key));
  replace("__KESTREL_OS_NAME__", std::string(os_name));
  // A boolean becomes a bare true or false, while the two strings above get quotes.
  replace("__KESTREL_HTTPS_SCHEME__", use_https_scheme);
  return script;
}

}  // namespace kestrel
