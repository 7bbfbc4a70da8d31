// The missing-runtime dialog as it is handed to the task dialog.
#include <gtest/gtest.h>

#include "platform/win32/missing_runtime_dialog.hpp"

namespace kestrel::win32 {
namespace {

TEST(MissingRuntimeDialog, TextWithTheDownloadLink) {
  const std::wstring url = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
  EXPECT_EQ(missing_runtime_message(true),
            L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a href=\"" + url +
                L"\">" + url + L"</a>\n\nYou may have it installed on another user account, but it is not "
                               L"available for this one.");
  // The fallback message box cannot show links: the address is plain text.
  EXPECT_EQ(missing_runtime_message(false),
            L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from " + url +
                L"\n\nYou may have it installed on another user account, but it is not available for this one.");
}

TEST(MissingRuntimeDialog, AnErrorDialogWithOneOkButtonClosableWithEscapeAndLiveLinks) {
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  const std::wstring content = missing_runtime_message(true);
  const TASKDIALOGCONFIG config = missing_runtime_dialog_config(owner, content);
  EXPECT_EQ(config.cbSize, sizeof(TASKDIALOGCONFIG));
  EXPECT_EQ(config.hwndParent, owner);
  EXPECT_EQ(std::wstring(config.pszWindowTitle), L"Error");
  EXPECT_EQ(config.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(config.dwCommonButtons, TDCBF_OK_BUTTON);
  EXPECT_EQ(config.cButtons, 0u);
  EXPECT_EQ(config.dwFlags, TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION);
  EXPECT_EQ(config.pszContent, content.c_str());
  EXPECT_EQ(config.pszMainInstruction, nullptr);
  ASSERT_NE(config.pfCallback, nullptr);
  // Anything but a link click leaves the dialog to its defaults.
  EXPECT_EQ(config.pfCallback(nullptr, TDN_BUTTON_CLICKED, IDOK, 0, 0), S_OK);
}

}  // namespace
}  // namespace kestrel::win32
