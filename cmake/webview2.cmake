# The web view runtime's SDK for the Windows build: its header and its
# loader DLL, from the NuGet package that scripts/webview2/restore.sh
# restores into .deps/nuget (nothing of it is kept in the tree).
#
#   kestrel_webview2_sdk          INTERFACE target: WebView2.h on the include path
#   KESTREL_WEBVIEW2_LOADER_DLL   the x64 WebView2Loader.dll, which programs
#                                 load at run time from their own folder

set(KESTREL_WEBVIEW2_VERSION 1.0.4314.35)
set(KESTREL_WEBVIEW2_SDK_DIR "${CMAKE_SOURCE_DIR}/.deps/nuget/microsoft.web.webview2/${KESTREL_WEBVIEW2_VERSION}"
    CACHE PATH "The restored Microsoft.Web.WebView2 package")
set(webview2_include ${KESTREL_WEBVIEW2_SDK_DIR}/build/native/include)
set(KESTREL_WEBVIEW2_LOADER_DLL ${KESTREL_WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
if(NOT EXISTS ${webview2_include}/WebView2.h OR NOT EXISTS ${KESTREL_WEBVIEW2_LOADER_DLL})
  message(FATAL_ERROR "No web view SDK at ${KESTREL_WEBVIEW2_SDK_DIR}: restore it with "
                      "scripts/webview2/restore.sh (or scripts/install-deps.sh --test), or set KESTREL_WEBVIEW2_SDK_DIR")
endif()

add_library(kestrel_webview2_sdk INTERFACE)
# The SDK's header is not ours to warn about; the shim folder supplies the
# header it names in a spelling mingw-w64 lacks.
target_include_directories(kestrel_webview2_sdk SYSTEM INTERFACE
  ${webview2_include}
  ${CMAKE_SOURCE_DIR}/kestrel/src/platform/win32/webview2/sdk_shim)
