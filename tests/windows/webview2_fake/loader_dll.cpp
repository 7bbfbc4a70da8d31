// WebView2Loader.dll made from the test runtime: a program that loads its
// web view loader from its own folder runs on the fake unchanged. Set up by
// the environment:
//   KESTREL_FAKE_WEBVIEW2_RECORD        file each call is appended to, one record_line() a line
//   KESTREL_FAKE_WEBVIEW2_MISSING=1     no runtime installed
//   KESTREL_FAKE_WEBVIEW2_SOURCE_KINDS=1  the web view offers filters with request source kinds
//   KESTREL_FAKE_WEBVIEW2_REFUSE_CONTROLLER=1  controllers complete with E_ACCESSDENIED and no object
#include <windows.h>

#include "WebView2.h"

#include <cstdlib>
#include <string>

#include "fake_runtime.hpp"

namespace {

using kestrel::webview2_fake::FakeRuntime;
using kestrel::webview2_fake::RuntimeOptions;

bool flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string(value) == "1";
}

// The one runtime of the process, made on first use on the thread that
// calls (the UI thread) and kept until the process ends: the program's
// objects may outlive any point at which it could be dropped.
FakeRuntime& runtime() {
  static FakeRuntime* const made = [] {
    RuntimeOptions options;
    options.installed = !flag("KESTREL_FAKE_WEBVIEW2_MISSING");
    options.offer_request_source_kinds = flag("KESTREL_FAKE_WEBVIEW2_SOURCE_KINDS");
    if (flag("KESTREL_FAKE_WEBVIEW2_REFUSE_CONTROLLER")) options.controller_result = E_ACCESSDENIED;
    if (const char* record = std::getenv("KESTREL_FAKE_WEBVIEW2_RECORD")) options.record_file = record;
    return new FakeRuntime(options);
  }();
  return *made;
}

}  // namespace

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions* environmentOptions,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return runtime().loader().create_environment(browserExecutableFolder, userDataFolder, environmentOptions, handler);
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  return runtime().loader().available_version(browserExecutableFolder, versionInfo);
}
