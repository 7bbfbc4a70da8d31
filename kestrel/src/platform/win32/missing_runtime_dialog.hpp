#pragma once
// What the user sees when no web view runtime is installed: one error
// dialog that says so and links to the runtime's download page.

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

namespace kestrel::win32 {

inline constexpr std::wstring_view kMissingRuntimeTitle = L"Error";
inline constexpr std::wstring_view kRuntimeDownloadUrl =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// The error web view creation fails with once the dialog is closed.
inline constexpr std::string_view kMissingRuntimeText = "Could not find the webview runtime, make sure it is installed";

// The dialog's text; the address is marked up as a link where `link` is set.
std::wstring missing_runtime_message(bool link);

// The task dialog: title "Error", the error icon, one OK button, closable
// with Escape, the message with its link. `content` must outlive the
// dialog; the callback opens links with the system's default handler.
TASKDIALOGCONFIG missing_runtime_dialog_config(HWND owner, const std::wstring& content);

// Shows the dialog, modal to `owner`, and returns once it is closed.
// Should the task dialog fail, a message box says the same, with the
// address as text.
void show_missing_runtime_dialog(HWND owner);

}  // namespace kestrel::win32
