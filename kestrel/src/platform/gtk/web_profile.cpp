/*
 * Hands out web contexts and keeps the persistent ones for reuse. context_for builds an incognito
 * context afresh, or looks up the folder pair in profiles_ and creates the profile on a miss. Each
 * stored profile remembers which schemes its context already has, so declare_schemes and later
 * context_for calls can add names without registering one twice. The callback and user data given
 * to the constructor serve every scheme of every context.
 */
#include "platform/gtk/web_profile.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace kestrel::gtk {
namespace {

std::filesystem::path default_folder(const char* base) {
  const char* name = g_get_prgname();
  // The program name keeps the folders of different programs apart: for a program called notes,
  // the folder is notes under the base.
  return std::filesystem::path(base) / (name != nullptr ? name : "kestrel");
}

Result<void> ensure_folder(const std::filesystem::path& folder) {
  // Folders that already exist count as success; those created here are open to the current user
  // only.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    // Saved at once, because building the message may itself change errno.
    const int err = errno;
    return make_error("cannot create profile folder " + folder.string() + ": " + std::strerror(err));
  }
  return {};
}

void apply_proxy(WebKitWebsiteDataManager* manager, const std::optional<std::string>& proxy_url) {
  // No proxy means no change, so a web view without one leaves a shared profile's current proxy in
  // place.
  if (!proxy_url) return;
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_url->c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace

ProfileRegistry::ProfileRegistry(WebKitURISchemeRequestCallback on_request, gpointer user_data)
    : on_request_(on_request), user_data_(user_data) {}

void ProfileRegistry::declare_schemes(std::span<const std::string> names) {
  for (const auto& name : names) declared_.push_back(name);
  // Profiles that already exist get the new names too; passing the whole list is fine, as names
  // already registered are skipped.
  for (auto& [key, profile] : profiles_) {
    register_schemes(profile.context.get(), profile.schemes, declared_);
  }
}

void ProfileRegistry::register_schemes(WebKitWebContext* context, std::set<std::string>& registered,
                                       std::span<const std::string> names) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& name : names) {
    // insert reports false for a name this context already has, including a duplicate within
    // names.
    if (!registered.insert(name).second) continue;
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_request_, user_data_, nullptr);
    // Secure keeps WebKit from treating the scheme's content as insecure in a secure page;
    // CORS-enabled lets pages make cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

Result<GObjectPtr<WebKitWebContext>> ProfileRegistry::context_for(const ProfileOptions& options,
                                                       std::span<const std::string> schemes) {
  if (options.incognito) {
    auto manager = adopt(webkit_website_data_manager_new_ephemeral());
    apply_proxy(manager.get(), options.proxy_url);
    // Only its web view holds this context; nothing else shares it.
    auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Needed only to skip names found in both lists. The context is not stored in profiles_, so
    // schemes declared later do not reach it.
    std::set<std::string> registered;
    register_schemes(context.get(), registered, declared_);
    register_schemes(context.get(), registered, schemes);
    return context;
  }

  const auto data_dir = options.data_dir.value_or(default_folder(g_get_user_data_dir()));
  const auto cache_dir = options.cache_dir.value_or(default_folder(g_get_user_cache_dir()));
  // The separator keeps pairs distinct: "/a" with "/b/c" and "/a/b" with "/c" would otherwise both
  // give "/a/b/c".
  const std::string key = data_dir.string() + '\n' + cache_dir.string();
  auto found = profiles_.find(key);
  if (found == profiles_.end()) {
    // A failure returns before anything is stored, so a later call with the same folders tries
    // again.
    if (auto made = ensure_folder(data_dir); !made) return made.error();
    if (auto made = ensure_folder(cache_dir); !made) return made.error();
    auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    // Without a persistent cookie store, cookies with an expiry are lost
    // when the process ends.
    const auto cookie_file = data_dir / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    Profile profile;
    profile.context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    found = profiles_.emplace(key, std::move(profile)).first;
    // Registers into the stored profile's set, since the local profile has been moved from.
    register_schemes(found->second.context.get(), found->second.schemes, declared_);
  }
  Profile& profile = found->second;
  // Runs for a reused profile as well as a new one, so the proxy can change under web views
  // already open in it.
  apply_proxy(webkit_web_context_get_website_data_manager(profile.context.get()), options.proxy_url);
  register_schemes(profile.context.get(), profile.schemes, schemes);
  // The caller gets a reference of its own while the map keeps the profile's.
  return retain(profile.context.get());
}

}  // namespace kestrel::gtk
