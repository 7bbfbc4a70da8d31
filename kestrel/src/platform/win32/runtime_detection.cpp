#include "platform/win32/runtime_detection.hpp"

#include <array>
#include <cwctype>

#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {

namespace {

struct ChannelRegistration {
  RuntimeChannel channel;
  std::wstring_view key;  // the updater's client key of the channel's product
  std::string_view name;
};

// Most stable first. Each channel's installer registers the installed
// version as the "pv" value of its product's client key.
constexpr std::array<ChannelRegistration, 4> kChannels{{
    {RuntimeChannel::stable, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
     "the WebView2 Runtime"},
    {RuntimeChannel::beta, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
     "Microsoft Edge Beta"},
    {RuntimeChannel::dev, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
     "Microsoft Edge Dev"},
    {RuntimeChannel::canary, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
     "Microsoft Edge Canary"},
}};
constexpr std::wstring_view kVersionValue = L"pv";
// A registered version of 0.0.0.0 means the runtime is not installed.
constexpr std::wstring_view kNoVersion = L"0.0.0.0";
constexpr std::wstring_view kRuntimeExecutable = L"msedgewebview2.exe";
constexpr std::array<RegistryScope, 3> kScopes{RegistryScope::machine_32, RegistryScope::machine_64,
                                               RegistryScope::user};

// An empty variable counts as not set.
std::optional<std::wstring> variable(const RuntimeProbe& probe, std::wstring_view name) {
  auto value = probe.environment(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::wstring_view trimmed(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return text;
}

// WEBVIEW2_RELEASE_CHANNELS lists the channels that count, as numbers
// separated by commas: 0 stable, 1 beta, 2 dev, 3 canary. Entries that are
// no such number are skipped; a list without any, or no list, lets every
// channel count.
std::array<bool, 4> counted_channels(const RuntimeProbe& probe) {
  std::array<bool, 4> counted{};
  bool any = false;
  if (auto list = variable(probe, L"WEBVIEW2_RELEASE_CHANNELS")) {
    std::wstring_view rest = *list;
    while (!rest.empty()) {
      const auto comma = rest.find(L',');
      const std::wstring_view entry = trimmed(rest.substr(0, comma));
      rest = comma == std::wstring_view::npos ? std::wstring_view{} : rest.substr(comma + 1);
      if (entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3') {
        counted[static_cast<std::size_t>(entry[0] - L'0')] = true;
        any = true;
      }
    }
  }
  if (!any) counted.fill(true);
  return counted;
}

// The search runs from the most stable channel to the least, or the other
// way round when WEBVIEW2_CHANNEL_SEARCH_KIND is 1. Where that variable is
// not set, the older WEBVIEW2_RELEASE_CHANNEL_PREFERENCE asks the same with 1.
bool least_stable_first(const RuntimeProbe& probe) {
  if (auto kind = variable(probe, L"WEBVIEW2_CHANNEL_SEARCH_KIND")) return trimmed(*kind) == L"1";
  if (auto preference = variable(probe, L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE")) return trimmed(*preference) == L"1";
  return false;
}

std::optional<FoundRuntime> installed(const RuntimeProbe& probe, const ChannelRegistration& registration) {
  for (RegistryScope scope : kScopes) {
    auto version = probe.registry_string(scope, registration.key, kVersionValue);
    if (version && !version->empty() && *version != kNoVersion) {
      return FoundRuntime{std::nullopt, registration.channel, scope, std::move(*version)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FoundRuntime> find_runtime(const RuntimeProbe& probe) {
  // A folder named in the environment is the only place looked at, whatever
  // the channel settings say.
  if (auto folder = variable(probe, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
    const std::filesystem::path path(*folder);
    if (!probe.is_file(path / kRuntimeExecutable)) return std::nullopt;
    return FoundRuntime{path, RuntimeChannel::stable, RegistryScope::machine_32, L""};
  }
  const std::array<bool, 4> counted = counted_channels(probe);
  const bool reverse = least_stable_first(probe);
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    const ChannelRegistration& registration = kChannels[reverse ? kChannels.size() - 1 - i : i];
    if (!counted[static_cast<std::size_t>(registration.channel)]) continue;
    if (auto found = installed(probe, registration)) return found;
  }
  return std::nullopt;
}

std::string describe_runtime(const FoundRuntime& runtime) {
  if (runtime.folder) return "the runtime in `" + utf8_from_wide(runtime.folder->native()) + "`";
  std::string text;
  for (const auto& registration : kChannels) {
    if (registration.channel == runtime.channel) text = registration.name;
  }
  text += " " + utf8_from_wide(runtime.version);
  text += runtime.scope == RegistryScope::user ? " (installed for this user)" : " (installed for all users)";
  return text;
}

}  // namespace kestrel::win32
