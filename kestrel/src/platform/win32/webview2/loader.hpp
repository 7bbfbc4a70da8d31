#pragma once
// The web view runtime's loader, as the engine sees it: the two entry
// points it calls. The real ones come from WebView2Loader.dll, loaded at run
// time from the executable's folder (its static library is built for
// another compiler); a test runtime puts its own in their place.

#include <windows.h>

#include "WebView2.h"

#include <filesystem>
#include <functional>
#include <memory>

#include "kestrel/result.hpp"

namespace kestrel::win32::webview2 {

struct Loader {
  // CreateCoreWebView2EnvironmentWithOptions: completes through `done` on
  // the calling thread's message loop.
  std::function<HRESULT(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>
      create_environment;
  // GetAvailableCoreWebView2BrowserVersionString: the runtime's version in
  // a string the caller frees with CoTaskMemFree, or a failure when no
  // runtime is installed.
  std::function<HRESULT(PCWSTR browser_folder, LPWSTR* version)> available_version;
  // Keeps the module that holds the entry points loaded while they are in
  // use; empty for a loader that needs none.
  std::shared_ptr<void> module;
};

// The loader's file name, looked for beside the executable.
inline constexpr const wchar_t* kLoaderFileName = L"WebView2Loader.dll";

// Loads `dll` and takes its two entry points. Fails with the path and the
// system's error text when the file is missing or cannot be loaded, or
// names the entry point it lacks.
Result<Loader> load_loader(const std::filesystem::path& dll);

// load_loader() on the loader beside the running executable.
Result<Loader> load_loader_beside_executable();

}  // namespace kestrel::win32::webview2
