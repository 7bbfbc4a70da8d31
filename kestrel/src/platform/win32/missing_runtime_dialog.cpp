/*
 * Tells the user that the WebView2 Runtime could not be found, in a task dialog with a clickable
 * download address, or in a plain message box when that dialog cannot be shown.
 */
#include "platform/win32/missing_runtime_dialog.hpp"

#include <shellapi.h>

namespace kestrel::win32 {

namespace {

// For a clicked link, lparam points to the href text, here the address missing_runtime_message()
// put in the anchor.
HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // The default handler for the address; the dialog stays open.
    ShellExecuteW(dialog, nullptr, reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

// Without link the address is bare text, since a message box would show the anchor markup
// literally.
std::wstring missing_runtime_message(bool link) {
  const std::wstring url(kRuntimeDownloadUrl);
  const std::wstring address = link ? L"<a href=\"" + url + L"\">" + url + L"</a>" : url;
  return L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " + address +
         L"\n\nYou may have it installed on another user account, but it is not available for this one.";
}

// The result borrows content's characters, so that string must outlive the dialog call and cannot
// be a temporary that ends sooner.
TASKDIALOGCONFIG missing_runtime_dialog_config(HWND owner, const std::wstring& content) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  // Escape closes it although its only button is OK.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = kMissingRuntimeTitle.data();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = &on_dialog_event;
  return config;
}

void show_missing_runtime_dialog(HWND owner) {
  const std::wstring content = missing_runtime_message(true);
  const TASKDIALOGCONFIG config = missing_runtime_dialog_config(owner, content);
  if (SUCCEEDED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) return;
  MessageBoxW(owner, missing_runtime_message(false).c_str(), kMissingRuntimeTitle.data(), MB_OK | MB_ICONERROR);
}

}  // namespace kestrel::win32
