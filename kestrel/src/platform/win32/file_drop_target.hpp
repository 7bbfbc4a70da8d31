#pragma once
// Catches files dragged from the desktop over a window and reports them as
// FileDrag events, so that the page never sees them as browser drag and
// drop (the web view's own external drop is turned off beside it).
//
// A drag whose data names files (CF_HDROP) and lets them be copied is the
// target's: enter with the paths, over on each move, then drop with the
// paths or leave. Any other drag is refused, so the pointer shows that
// nothing would happen. The files are only ever copied: a source that
// offers to move them must not delete what the page was given.
//
// Positions are within the window's client area, which the web view fills,
// in physical pixels (the process is per-monitor DPI-aware). Paths are
// UTF-8.

#include <windows.h>

#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrel/backend/web_engine.hpp"
#include "platform/win32/webview2/com_ptr.hpp"

namespace kestrel::win32 {

// The files `data` names, in its order; none when it names none.
std::vector<std::string> dropped_paths(IDataObject* data);

// A drop target for `window` reporting through `report`, which may destroy
// the window; the target touches nothing of itself after calling it.
// Register it with RegisterDragDrop (OLE initialised on the thread).
webview2::ComPtr<IDropTarget> make_file_drop_target(HWND window, std::function<void(const FileDrag&)> report);

}  // namespace kestrel::win32
