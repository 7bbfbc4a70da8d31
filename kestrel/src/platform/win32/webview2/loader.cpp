/*
 * Loads the web view loader's DLL from one given path and hands out its two entry points as
 * callables. load_loader_beside_executable() works out the path and load_loader() does the rest.
 * The resulting Loader carries the module handle along with the functions, since they can be
 * called only while the module is loaded. Failures come back as an Error with a text to show.
 */
#include "platform/win32/webview2/loader.hpp"

#include <string>

#include "core/process_env.hpp"
#include "platform/win32/system/system_error_text.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32::webview2 {

namespace {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string shown(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

}  // namespace

// `dll` must be an absolute path: LOAD_WITH_ALTERED_SEARCH_PATH is defined for those only.
Result<Loader> load_loader(const std::filesystem::path& dll) {
  // Only the named file: the loader must not be picked up from the search
  // path, where anything could stand in for it.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return Error{"could not load the web view loader " + shown(dll) + ": " + system_error_text(GetLastError())};
  }
  // Owned from here on, so the error return below unloads the module again.
  std::shared_ptr<void> held(module, [](void* m) { FreeLibrary(static_cast<HMODULE>(m)); });

  // GetProcAddress hands back an untyped function; the SDK's header gives
  // the real signatures.
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version = reinterpret_cast<AvailableVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (create == nullptr || version == nullptr) {
    // With both missing, only the first is named.
    return Error{"the web view loader " + shown(dll) + " lacks " +
                 (create == nullptr ? "CreateCoreWebView2EnvironmentWithOptions"
                                    : "GetAvailableCoreWebView2BrowserVersionString")};
  }
  Loader loader;
  loader.create_environment = create;
  loader.available_version = version;
  // Copies of the Loader share this handle; the last one to go calls FreeLibrary.
  loader.module = std::move(held);
  return loader;
}

Result<Loader> load_loader_beside_executable() {
  auto exe = running_executable();
  if (!exe) return Error{"could not find the running executable to load the web view loader beside it"};
  return load_loader(exe->parent_path() / kLoaderFileName);
}

}  // namespace kestrel::win32::webview2
