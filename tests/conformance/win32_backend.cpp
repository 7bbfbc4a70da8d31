#include <windows.h>

#include "backend_under_test.hpp"

#include "fake_runtime.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"

namespace kestrel::conformance {
namespace {

std::wstring wide(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The item's text as the user reads it: no accelerator after a tab, `&&` as `&`.
std::wstring shown_text(HMENU menu, int position) {
  wchar_t buffer[256] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), buffer, 256, MF_BYPOSITION);
  std::wstring text(buffer);
  text = text.substr(0, text.find(L'\t'));
  for (std::size_t at = text.find(L"&&"); at != std::wstring::npos; at = text.find(L"&&", at + 1)) text.erase(at, 1);
  return text;
}

// The user's choice, as the system reports it: the item's WM_COMMAND to
// the window whose bar holds it.
bool choose_menu_item(Platform&, const std::string& title, const std::vector<std::string>& texts) {
  HWND window = FindWindowW(L"KestrelWindow", wide(title).c_str());
  HMENU menu = window != nullptr ? GetMenu(window) : nullptr;
  for (std::size_t level = 0; level < texts.size(); ++level) {
    if (menu == nullptr) return false;
    int position = -1;
    for (int i = 0; i < GetMenuItemCount(menu) && position < 0; ++i) {
      if (shown_text(menu, i) == wide(texts[level])) position = i;
    }
    if (position < 0) return false;
    if (level + 1 < texts.size()) {
      menu = GetSubMenu(menu, position);
      continue;
    }
    if ((GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & (MF_DISABLED | MF_GRAYED)) != 0) return false;
    const UINT command = GetMenuItemID(menu, position);
    if (command == static_cast<UINT>(-1)) return false;  // a submenu
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return true;
  }
  return false;
}

}  // namespace

BackendUnderTest backend_under_test() {
  return {"win32",
          [] {
            // One test runtime for the run, made on the loop's thread by the
            // first case; every web view of every case lives in it.
            static webview2_fake::FakeRuntime runtime;
            return std::make_unique<win32::Win32Platform>([](win32::WindowHost& host, EventSink sink) {
              return win32::webview2::make_engine(host, std::move(sink), runtime.loader());
            });
          },
          "the WebView2 engine runs on the test runtime, which loads no page and runs no script", choose_menu_item};
}

}  // namespace kestrel::conformance
