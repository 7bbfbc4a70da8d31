// The missing-runtime dialog as it is handed to the task dialog, and what a
// click on its link starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

// Points this program's import of `function` from `module` at `replacement`
// while the object lives: linked code calls imports through that table, so
// the dialog's own call lands in the replacement.
class ImportPatch {
 public:
  ImportPatch(const char* module, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), module) != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::string_view(reinterpret_cast<const char*>(by_name->Name)) == function) {
          slot_ = reinterpret_cast<void**>(&slots->u1.Function);
        }
      }
    }
    if (slot_ != nullptr) saved_ = swap(replacement);
  }
  ~ImportPatch() {
    if (slot_ != nullptr) swap(saved_);
  }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  bool applied() const { return slot_ != nullptr; }

 private:
  void* swap(void* value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
    void* before = *slot_;
    *slot_ = value;
    VirtualProtect(slot_, sizeof(void*), protection, &protection);
    return before;
  }

  void** slot_ = nullptr;
  void* saved_ = nullptr;
};

struct ShellExecuteCall {
  int count = 0;
  bool default_verb = false;
  std::wstring verb;
  std::wstring file;
  INT show = 0;
};
ShellExecuteCall recorded;

HINSTANCE WINAPI record_shell_execute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT show) {
  ++recorded.count;
  recorded.default_verb = verb == nullptr;
  recorded.verb = verb != nullptr ? verb : L"";
  recorded.file = file != nullptr ? file : L"";
  recorded.show = show;
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));  // above 32: started
}

// The address goes to whatever the system runs for it by default, which
// need not be the "open" verb (a browser may register another as default).
TEST(MissingRuntimeDialog, TheLinkOpensWithTheDefaultVerb) {
  ImportPatch patch("shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&record_shell_execute));
  ASSERT_TRUE(patch.applied()) << "this program does not import ShellExecuteW";
  const std::wstring content = missing_runtime_message(true);
  const TASKDIALOGCONFIG config = missing_runtime_dialog_config(nullptr, content);
  const std::wstring address(kRuntimeDownloadUrl);
  recorded = {};
  EXPECT_EQ(config.pfCallback(nullptr, TDN_HYPERLINK_CLICKED, 0, reinterpret_cast<LPARAM>(address.c_str()), 0), S_OK);
  ASSERT_EQ(recorded.count, 1);
  EXPECT_TRUE(recorded.default_verb) << "verb \"" << std::string(recorded.verb.begin(), recorded.verb.end()) << "\"";
  EXPECT_EQ(recorded.file, address);
  EXPECT_EQ(recorded.show, SW_SHOWNORMAL);
}

}  // namespace
}  // namespace kestrel::win32
