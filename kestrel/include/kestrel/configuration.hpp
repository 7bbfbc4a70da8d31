/*
 * Models an application's settings as a tree of plain values, with AppConfiguration at the root
 * owning its app, build and packaging sections. Copying the root therefore copies the whole tree,
 * and no part refers to another. Settings that come in different shapes are variants, so a reader
 * must find out which alternative is held before using it. Parts whose shape is left open stay as
 * JSON. AppContext carries the finished tree to the shell next to a PackageInformation.
 */
#pragma once
// The application configuration record, compiled into a Kestrel program.
// Every optional field distinguishes "absent" from "empty".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/semver.hpp"
#include "kestrel/url.hpp"
#include "kestrel/window_definition.hpp"

namespace kestrel {

// A content security policy: one policy text, or a map from directive name
// to its ordered sources.
using CspDirectives = std::map<std::string, std::vector<std::string>>;
using ContentSecurityPolicy = std::variant<std::string, CspDirectives>;

// Either a flag (true: never add nonces or hashes) or the directives that
// must not be changed.
using AssetPolicyModification = std::variant<bool, std::vector<std::string>>;

struct AssetProtocolScopeLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool require_literal_leading_dot = false;
};
// Either a plain list of allowed paths or allow/deny lists.
using AssetProtocolScope = std::variant<std::vector<std::string>, AssetProtocolScopeLists>;

struct AssetProtocolConfig {
  // Starts as the plain-list alternative with no paths, so code that wants AssetProtocolScopeLists
  // must test for it first; std::get on the wrong alternative throws.
  AssetProtocolScope scope = std::vector<std::string>{};
  bool enabled = false;
};

// Empty on purpose: holding this alternative is the whole setting, whereas PatternIsolated also
// needs its folder.
struct PatternDirect {};
struct PatternIsolated {
  std::string isolation_folder;
};
using BridgePattern = std::variant<PatternDirect, PatternIsolated>;

// A capability written inline (JSON) or referenced by its identifier.
using CapabilityEntry = std::variant<nlohmann::json, std::string>;

struct AdditionalResponseHeaders {
  std::optional<std::string> access_control_allow_credentials;
  std::optional<std::string> access_control_allow_headers;
  std::optional<std::string> access_control_allow_methods;
  std::optional<std::string> access_control_expose_headers;
  std::optional<std::string> access_control_max_age;
  std::optional<std::string> cross_origin_embedder_policy;
  std::optional<std::string> cross_origin_opener_policy;
  std::optional<std::string> cross_origin_resource_policy;
  std::optional<std::string> permissions_policy;
  std::optional<std::string> timing_allow_origin;
  std::optional<std::string> x_content_type_options;
};

struct SecurityPolicy {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  bool freeze_prototype = false;
  // Starts as the flag alternative holding false, which forbids nothing. An empty list is a
  // different state from the flag, although it names no directive either.
  AssetPolicyModification asset_policy_modification = false;
  AssetProtocolConfig asset_protocol;
  BridgePattern pattern = PatternDirect{};
  // Inline and referenced entries may be mixed and keep their order. Add an identifier as a
  // std::string: a bare literal converts equally well to JSON, so the variant cannot choose and
  // the code does not compile.
  std::vector<CapabilityEntry> capabilities;
  std::optional<AdditionalResponseHeaders> headers;

  // True when changing `directive` of served documents is forbidden.
  bool forbids_policy_change(std::string_view directive) const;
};

struct TrayIconConfig {
  std::optional<std::string> id;
  std::string icon_path;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
};

struct AppSection {
  std::vector<WindowDefinition> windows;
  SecurityPolicy security;
  std::optional<TrayIconConfig> tray_icon;
  bool macos_private_api = false;
  bool global_api = false;
  bool enable_gtk_app_id = false;
};

struct CommandSpec {
  std::string script;
  std::optional<std::string> cwd;
  bool wait = false;
};

// Where the front end comes from: a URL, a folder, or a list of files.
struct FrontendFolder {
  std::string path;
};
using FrontendLocation = std::variant<Url, FrontendFolder, std::vector<std::string>>;

struct BuildSection {
  std::optional<Url> dev_url;
  std::optional<FrontendLocation> frontend_location;
  std::optional<std::string> runner;
  std::optional<CommandSpec> before_dev_command;
  std::optional<CommandSpec> before_build_command;
  std::optional<CommandSpec> before_packaging_command;
  std::optional<std::vector<std::string>> features;
  bool remove_unused_commands = false;
};

// How the Windows build installs its web view runtime.
struct WebviewDownloadBootstrapper {
  // The three installer types have the same single field but stay separate types, so the
  // alternative held in WebviewInstallMode tells which one was chosen.
  bool silent = true;
};
struct WebviewEmbedBootstrapper {
  bool silent = true;
};
struct WebviewOfflineInstaller {
  bool silent = true;
};
struct WebviewFixedRuntime {
  std::string path;  // relative to the resource folder
};
struct WebviewSkip {};
using WebviewInstallMode = std::variant<WebviewDownloadBootstrapper, WebviewEmbedBootstrapper,
                                        WebviewOfflineInstaller, WebviewFixedRuntime, WebviewSkip>;

struct WindowsPackaging {
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;
  bool tsp = false;
  // The braces set `silent` explicitly, so changing the default inside WebviewDownloadBootstrapper
  // does not change this one.
  WebviewInstallMode webview_install_mode = WebviewDownloadBootstrapper{true};
  bool allow_downgrades = true;
  // Kept as unparsed JSON. A stored JSON null still counts as present, so has_value() alone does
  // not show that there are settings.
  std::optional<nlohmann::json> wix;
  std::optional<nlohmann::json> nsis;
  std::optional<std::string> sign_command;
};

struct LinuxPackaging {
  // Debian package
  std::optional<std::vector<std::string>> deb_depends;
  std::optional<std::string> deb_section;
  std::optional<std::string> deb_priority;
  // RPM package
  std::string rpm_release = "1";
  // Not optional, so an epoch left out and an epoch of 0 look the same here.
  std::uint32_t rpm_epoch = 0;
  std::optional<std::vector<std::string>> rpm_depends;
  // AppImage
  bool appimage_bundle_media_framework = false;
};

// Member order matters here and in Size, because MacosPackaging fills both by position. The
// members are unsigned, so a negative constant in braces is rejected at compile time.
struct Position {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MacosPackaging {
  std::optional<std::vector<std::string>> frameworks;
  // Text rather than a number: read as a decimal, 10.13 would sort below 10.9 although it is the
  // later release.
  std::string minimum_system_version = "10.13";
  std::optional<std::string> signing_identity;
  bool hardened_runtime = true;
  std::optional<std::string> entitlements;
  Size dmg_window_size{660, 400};
  // Shares y = 170 with the link below, so the two form a row. Their x values 180 and 480 have the
  // midpoint 330, half of the window width 660; change the width and both x values must move to
  // stay centred.
  Position dmg_app_position{180, 170};
  Position dmg_applications_link_position{480, 170};
};

struct IosPackaging {
  std::optional<std::string> development_team;
  std::string minimum_system_version = "13.0";
};

struct AndroidPackaging {
  std::uint32_t min_sdk_version = 24;
  std::optional<std::uint32_t> version_code;
};

// With one enumerator the field carries no choice yet; adding another means checking the code that
// reads `targets`.
enum class PackageTargets { all };

struct PackagingSection {
  bool active = false;
  PackageTargets targets = PackageTargets::all;
  bool create_updater_artifacts = false;
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> license_file;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::vector<std::string>> resources;
  std::optional<std::vector<std::string>> external_binaries;
  std::optional<std::vector<nlohmann::json>> file_associations;
  bool use_local_tools_dir = false;
  WindowsPackaging windows;
  LinuxPackaging linux_packages;  // not `linux`: GNU dialects define that as a macro
  MacosPackaging macos;
  IosPackaging ios;
  AndroidPackaging android;
};

struct AppConfiguration {
  std::string identifier;
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
  AppSection app;
  BuildSection build;
  PackagingSection packaging;
  // Look entries up with find(): operator[] is unavailable on a const map and otherwise inserts a
  // null entry for a missing key.
  std::map<std::string, nlohmann::json> plugins;
};

// Unlike the optional text version in AppConfiguration, `version` here is a SemVer that is always
// present. The other fields are plain strings, so a missing value can only appear as empty text.
struct PackageInformation {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace kestrel
