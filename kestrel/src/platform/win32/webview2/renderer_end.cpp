/*
 * Finds the renderer processes that host a given frame, and ends processes by id. find_renderers()
 * asks the runtime for its process list; the completion handler passes that list to
 * renderers_hosting(), which keeps the renderers in which hosts_frame() finds the frame id. The
 * process ids reach the caller through `done`, and ending them is a separate call to
 * terminate_process().
 */
#include "platform/win32/webview2/renderer_end.hpp"

#include <utility>

#include "platform/win32/webview2/com_ptr.hpp"
#include "platform/win32/webview2/handler.hpp"

namespace kestrel::win32::webview2 {
namespace {

using ProcessesListed =
    Handler<ICoreWebView2GetProcessExtendedInfosCompletedHandler, IID_ICoreWebView2GetProcessExtendedInfosCompletedHandler,
            HRESULT, ICoreWebView2ProcessExtendedInfoCollection*>;

// How long terminate_process() waits for the process to be gone.
constexpr DWORD kEndWaitMs = 2000;

// Walks the process's frames until one has the id. A runtime failure counts as not hosting, so a
// process that cannot be read is not picked to be ended.
bool hosts_frame(ICoreWebView2ProcessExtendedInfo* process, UINT32 frame) {
  ComPtr<ICoreWebView2FrameInfoCollection> frames;
  ComPtr<ICoreWebView2FrameInfoCollectionIterator> it;
  if (FAILED(process->get_AssociatedFrameInfos(frames.put())) || !frames) return false;
  if (FAILED(frames->GetIterator(it.put())) || !it) return false;
  BOOL more = FALSE;
  while (SUCCEEDED(it->get_HasCurrent(&more)) && more) {
    ComPtr<ICoreWebView2FrameInfo> info;
    if (SUCCEEDED(it->GetCurrent(info.put())) && info) {
      UINT32 id = 0;
      // The id is on the newer interface only; a frame without it is passed over.
      auto info2 = info.query<ICoreWebView2FrameInfo2>(IID_ICoreWebView2FrameInfo2);
      if (info2 && SUCCEEDED(info2->get_FrameId(&id)) && id == frame) return true;
    }
    if (FAILED(it->MoveNext(&more))) return false;
  }
  return false;
}

}  // namespace

bool terminate_process(DWORD pid) {
  // SYNCHRONIZE is for the wait below: TerminateProcess only starts the end and returns.
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool ended = TerminateProcess(process, kEndedExitCode) != FALSE;
  // The result stays true even if the wait runs out after 2000 ms.
  if (ended) WaitForSingleObject(process, kEndWaitMs);
  CloseHandle(process);
  return ended;
}

std::vector<DWORD> renderers_hosting(ICoreWebView2ProcessExtendedInfoCollection* processes, UINT32 frame) {
  std::vector<DWORD> found;
  UINT32 count = 0;
  if (processes == nullptr || FAILED(processes->get_Count(&count))) return found;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ProcessExtendedInfo> process;
    ComPtr<ICoreWebView2ProcessInfo> info;
    if (FAILED(processes->GetValueAtIndex(i, process.put())) || !process) continue;
    if (FAILED(process->get_ProcessInfo(info.put())) || !info) continue;
    COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
    INT32 pid = 0;
    if (FAILED(info->get_Kind(&kind)) || kind != COREWEBVIEW2_PROCESS_KIND_RENDERER) continue;
    // Checked while still signed: a negative id would turn into a large DWORD.
    if (FAILED(info->get_ProcessId(&pid)) || pid <= 0) continue;
    if (hosts_frame(process.get(), frame)) found.push_back(static_cast<DWORD>(pid));
  }
  return found;
}

HRESULT find_renderers(ICoreWebView2Environment13* environment, UINT32 frame,
                       std::function<void(std::vector<DWORD>)> done) {
  auto listed = ProcessesListed::make(
      [frame, done = std::move(done)](HRESULT hr, ICoreWebView2ProcessExtendedInfoCollection* processes) -> HRESULT {
        // `done` runs after a failed listing too, with an empty list, so the caller is not left
        // waiting.
        done(SUCCEEDED(hr) ? renderers_hosting(processes, frame) : std::vector<DWORD>());
        return S_OK;
      });
  return environment->GetProcessExtendedInfos(listed.get());
}

}  // namespace kestrel::win32::webview2
