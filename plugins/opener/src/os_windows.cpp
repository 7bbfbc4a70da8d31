// The opener on Windows, through the shell's own calls: ShellExecuteExW for
// URLs, files and named applications, and SHOpenFolderAndSelectItems to show
// an item selected in its folder. Texts arrive as UTF-8 and reach the system
// as UTF-16.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kestrel_opener/long_path.hpp"
#include "kestrel_opener/os.hpp"
#include "kestrel_opener/windows_argument.hpp"
#include "os_windows.hpp"

namespace kestrel::opener {

namespace {

// The text conversions and the system's error text below are the plugin's
// own: Kestrel's Win32 backend has the same internally, but a plugin builds
// on Kestrel's public headers alone.

std::string narrow_from_wide(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// Nothing when `text` is not valid UTF-8, with the system's last error set
// to say why.
std::optional<std::wstring> exact_wide_from_utf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

// "<the system's message> (os error <code>)", or the suffix alone when the
// system has no message for the code.
std::string system_message_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (buffer != nullptr) {
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    message = narrow_from_wide(text);
    LocalFree(buffer);
  }
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  return message.empty() ? suffix : message + " " + suffix;
}

Error os_error(DWORD code) {
  return Error{system_error_text(std::error_code(static_cast<int>(code), std::system_category()))};
}

Error last_error() { return os_error(GetLastError()); }

// Invalid UTF-8 is refused with the system's own code for it rather than
// patched: a patched name or URL would open something else.
Result<std::wstring> wide_from_utf8(std::string_view text) {
  // The system reads C strings and would stop at a NUL, opening less than
  // was asked.
  if (text.find('\0') != std::string_view::npos) return os_error(ERROR_INVALID_PARAMETER);
  auto wide = exact_wide_from_utf8(text);
  if (!wide) return last_error();
  return std::move(*wide);
}

std::wstring drive_form(std::wstring_view path) {
  const std::u16string converted = to_drive_form(std::u16string(path.begin(), path.end()));
  return std::wstring(converted.begin(), converted.end());
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

struct ItemIdListFree {
  void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using ItemIdList = std::unique_ptr<ITEMIDLIST, ItemIdListFree>;

ItemIdList item_id_list(const std::wstring& path) { return ItemIdList(ILCreateFromPathW(path.c_str())); }

// COM on the calling thread while the item-ID calls run. Its answer does not
// stop them (a thread already in another apartment can still make them); it
// only says whether this scope has to undo its own initialisation, which a
// pooled task thread must not keep.
class ComScope {
 public:
  ComScope() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;
};

// One ShellExecuteExW call: mask 0, no owner window, SW_SHOWNORMAL. A folder
// is asked for with the verb "explore" and the class "folder"; with mask 0
// the system goes by the verb and leaves the class unread (Wine even fails
// the call when SEE_MASK_CLASSNAME switches the class on).
Result<void> shell_execute(const std::wstring& file, const std::wstring* parameters, bool folder) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.lpVerb = folder ? L"explore" : nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = parameters != nullptr ? parameters->c_str() : nullptr;
  info.nShow = SW_SHOWNORMAL;
  info.lpClass = folder ? L"folder" : nullptr;
  if (!ShellExecuteExW(&info)) return last_error();
  return {};
}

// Shows `folder` selected in its parent's window. False when the shell could
// not, so that the caller can open the folder another way.
bool show_folder(const std::wstring& folder) {
  ComScope com;
  ItemIdList list = item_id_list(folder);
  if (!list) return false;
  PCUITEMID_CHILD items[] = {list.get()};
  return SUCCEEDED(SHOpenFolderAndSelectItems(list.get(), 1, items, 0));
}

class WindowsOs final : public Os {
 public:
  Result<void> open_url(const std::string& url) override {
    auto wide = wide_from_utf8(url);
    if (!wide) return wide.error();
    // Straight to the scheme's handler: a URL never names a folder here.
    return shell_execute(*wide, nullptr, false);
  }

  Result<void> open_path(const std::string& path) override {
    auto target = wide_from_utf8(path);
    if (!target) return target.error();
    const bool folder = is_directory(*target);
    if (folder && show_folder(drive_form(*target))) return {};
    return shell_execute(*target, nullptr, folder);
  }

  Result<void> open_with(const std::string& target, const std::string& app) override {
    auto file = wide_from_utf8(app);
    if (!file) return file.error();
    // The application splits its command line itself; quoted, the target
    // reaches it as one argument whatever blanks or quotes it holds.
    auto parameters = wide_from_utf8(quote_windows_argument(target));
    if (!parameters) return parameters.error();
    return shell_execute(*file, &*parameters, false);
  }

  Result<void> reveal(const std::filesystem::path& item, const std::filesystem::path& parent) override {
    const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    HRESULT shown = not_found;
    {
      ComScope com;
      ItemIdList folder_list = item_id_list(parent.native());
      ItemIdList item_list = item_id_list(item.native());
      // The shell builds no list for a path it cannot find, which is the
      // same answer as the call's own "file not found".
      if (folder_list && item_list) {
        PCUITEMID_CHILD items[] = {item_list.get()};
        shown = SHOpenFolderAndSelectItems(folder_list.get(), 1, items, 0);
      }
    }
    if (shown == not_found) return shell_execute(parent.native(), nullptr, is_directory(item.native()));
    // Any other failure leaves the folder unshown without being the page's
    // concern.
    return {};
  }
};

}  // namespace

std::shared_ptr<Os> make_system_os() { return std::make_shared<WindowsOs>(); }

std::string system_error_text(std::error_code code) {
  const std::string suffix = "(os error " + std::to_string(code.value()) + ")";
  // Codes of other categories (the C runtime's errno values) have texts of
  // their own; the system's table would name another error by that number.
  if (code.category() != std::system_category()) return code.message() + " " + suffix;
  // The system's own table, not the C++ library's reading of it, which drops
  // the final period.
  return system_message_text(static_cast<DWORD>(code.value()));
}

Result<std::filesystem::path> resolve_path(std::string_view path) {
  auto wide = wide_from_utf8(path);
  if (!wide) return wide.error();
  // No access rights are asked for, only a handle to ask the name of; backup
  // semantics let a folder open too, and links are followed.
  HANDLE opened = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_error();
  FileHandle file(opened);
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return last_error();
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    // Too small: the length asked for counts the terminating NUL.
    resolved.resize(length);
  }
  // The system answers in the long form ("\\?\C:\...").
  return std::filesystem::path(drive_form(resolved));
}

}  // namespace kestrel::opener
