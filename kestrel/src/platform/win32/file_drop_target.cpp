/*
 * Turns OLE's drag calls on a window into FileDrag reports, and reads the file paths out of the
 * dragged data. DragEnter decides whether the drag is caught; the later calls follow that decision
 * through caught_, so a drag that was refused on entry reports nothing. The effect is written
 * before the report is made, because the report may destroy the window.
 */
#include "platform/win32/file_drop_target.hpp"

#include <shellapi.h>

#include <utility>

#include "platform/win32/com_object.hpp"
#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {
namespace {

FORMATETC file_list_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

class FileDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  FileDropTarget(HWND window, std::function<void(const FileDrag&)> report)
      : window_(window), report_(std::move(report)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    std::vector<std::string> paths;
    // On entry *effect holds what the source allows; without copy among it the data is not even
    // read.
    if (data != nullptr && (*effect & DROPEFFECT_COPY) != 0) paths = dropped_paths(data);
    caught_ = !paths.empty();
    *effect = caught_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (caught_) deliver(FileDrag{FileDrag::Phase::enter, std::move(paths), position(point)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    const bool copy = caught_ && (*effect & DROPEFFECT_COPY) != 0;
    *effect = copy ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (caught_) deliver(FileDrag{FileDrag::Phase::over, {}, position(point)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // Cleared before the report, so a leave is told once and only after an enter.
    if (!std::exchange(caught_, false)) return S_OK;
    deliver(FileDrag{FileDrag::Phase::leave, {}, {}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (effect == nullptr) return E_INVALIDARG;
    const bool caught = std::exchange(caught_, false);
    std::vector<std::string> paths;
    // The paths given at enter were moved into that report, so they are read again from this
    // call's data.
    if (caught && data != nullptr && (*effect & DROPEFFECT_COPY) != 0) paths = dropped_paths(data);
    if (paths.empty()) {
      *effect = DROPEFFECT_NONE;
      // Told of an enter, the page hears the drag leave.
      if (caught) deliver(FileDrag{FileDrag::Phase::leave, {}, {}});
      return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    deliver(FileDrag{FileDrag::Phase::drop, std::move(paths), position(point)});
    return S_OK;
  }

 private:
  ~FileDropTarget() = default;

  PhysicalPosition position(POINTL screen) const {
    // OLE gives screen coordinates: with the client area's corner at (100, 200), a pointer at
    // (130, 250) becomes (30, 50).
    POINT client{screen.x, screen.y};
    ScreenToClient(window_, &client);
    return PhysicalPosition{client.x, client.y};
  }

  // Through a copy, with this object held: the report may destroy the
  // window, and with it the last other reference.
  void deliver(const FileDrag& drag) {
    webview2::ComPtr<IDropTarget> self = webview2::ComPtr<IDropTarget>::retain(this);
    auto report = report_;
    if (report) report(drag);
  }

  HWND window_;
  std::function<void(const FileDrag&)> report_;
  bool caught_ = false;  // enter was reported; leave or drop is owed
};

}  // namespace

std::vector<std::string> dropped_paths(IDataObject* data) {
  std::vector<std::string> paths;
  FORMATETC format = file_list_format();
  STGMEDIUM medium{};
  // A failed GetData leaves no medium to release, so returning here is enough.
  if (data == nullptr || FAILED(data->GetData(&format, &medium))) return paths;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      // The index 0xFFFFFFFF asks for the number of files instead of a name.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        // The reported length leaves out the terminator, which DragQueryFileW still writes: a path
        // of 8 characters needs room for 9, and is cut back to 8 below.
        std::wstring path(length + 1, L'\0');
        // A name that did not come back whole is left out; the others are still returned.
        if (DragQueryFileW(drop, i, path.data(), length + 1) != length) continue;
        path.resize(length);
        paths.push_back(utf8_from_wide(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
  }
  // Frees the data or hands it back to its owner, as the medium says, so it must follow the unlock
  // and the last read.
  ReleaseStgMedium(&medium);
  return paths;
}

webview2::ComPtr<IDropTarget> make_file_drop_target(HWND window, std::function<void(const FileDrag&)> report) {
  return webview2::ComPtr<IDropTarget>::adopt(new FileDropTarget(window, std::move(report)));
}

}  // namespace kestrel::win32
