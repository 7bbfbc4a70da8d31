#pragma once
// Whether a web view runtime is there to be loaded, decided the way the
// runtime's loader decides it. The rules read the system only through a
// RuntimeProbe, so tests can put any registry and environment behind them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::win32 {

// Where a runtime's registration may be found: the machine-wide key as
// 32-bit and as 64-bit programs see it, and the current user's key.
enum class RegistryScope { machine_32, machine_64, user };

struct RuntimeProbe {
  // An environment variable of this process; nothing when it is not set.
  std::function<std::optional<std::wstring>(std::wstring_view name)> environment;
  // The string value `name` of the key `key` under HKEY_LOCAL_MACHINE (the
  // machine scopes) or HKEY_CURRENT_USER; nothing when the key or value is
  // missing or the value is no string.
  std::function<std::optional<std::wstring>(RegistryScope scope, std::wstring_view key, std::wstring_view name)>
      registry_string;
  std::function<bool(const std::filesystem::path& file)> is_file;
};

// The release channels, most stable first; `stable` is the runtime made
// for applications, the others are the browser's preview builds.
enum class RuntimeChannel { stable, beta, dev, canary };

struct FoundRuntime {
  // A folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, or an installed
  // channel.
  std::optional<std::filesystem::path> folder;
  RuntimeChannel channel = RuntimeChannel::stable;
  RegistryScope scope = RegistryScope::machine_32;
  std::wstring version;  // as registered; empty for a folder
};

// The runtime the loader would use; nothing when it would find none.
std::optional<FoundRuntime> find_runtime(const RuntimeProbe& probe);

// The probe that reads this process's environment, the registry and the
// file system.
RuntimeProbe system_runtime_probe();

// Says which runtime was found, in one line: "the WebView2 Runtime
// 120.0.2210.91 (installed for all users)".
std::string describe_runtime(const FoundRuntime& runtime);

}  // namespace kestrel::win32
