/*
 * Answers a process query with a tree of COM objects built on the spot from the runtime state.
 * list_processes makes one entry for the browser and one for each view not closed, and each entry
 * owns a process info and a frame collection. A caller reaches the frames through an iterator,
 * which works on its own copy of the list. None of these objects refers back to the RuntimeState,
 * so a result keeps showing the views as they stood when it was built; they share only the
 * LiveObjects handed to each of them.
 */
#include "process_infos.hpp"

#include <string>
#include <utility>
#include <vector>

#include "runtime_state.hpp"

namespace kestrel::webview2_fake {
namespace {

// One frame with a fixed name, source and parent; only the id and kind differ between instances.
// The parent is null for a child frame too, so the kind is what tells a main frame from a child.
class FrameInfo final : public ComObject<ICoreWebView2FrameInfo2> {
 public:
  FrameInfo(std::shared_ptr<LiveObjects> live, UINT32 id, COREWEBVIEW2_FRAME_KIND kind)
      : ComObject(std::move(live), "FrameInfo"), id_(id), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    if (v == nullptr) return E_POINTER;
    *v = co_task_copy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    if (v == nullptr) return E_POINTER;
    *v = co_task_copy(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** v) override {
    if (v == nullptr) return E_POINTER;
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* v) override {
    if (v == nullptr) return E_POINTER;
    *v = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* v) override {
    if (v == nullptr) return E_POINTER;
    *v = kind_;
    return S_OK;
  }

 protected:
  // Answers for both interface versions: the collection hands frames out as the older one, and a
  // caller must query for ICoreWebView2FrameInfo2 to read the id and kind.
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, IID_ICoreWebView2FrameInfo)) return static_cast<ICoreWebView2FrameInfo*>(this);
    if (IsEqualIID(iid, IID_ICoreWebView2FrameInfo2)) return static_cast<ICoreWebView2FrameInfo2*>(this);
    return nullptr;
  }

 private:
  UINT32 id_;
  COREWEBVIEW2_FRAME_KIND kind_;
};

using Frames = std::vector<Ref<ICoreWebView2FrameInfo>>;

class FrameIterator final : public ComObject<ICoreWebView2FrameInfoCollectionIterator> {
 public:
  FrameIterator(std::shared_ptr<LiveObjects> live, Frames frames)
      : ComObject(std::move(live), "FrameInfoIterator"), frames_(std::move(frames)) {}

  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = at_ < frames_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** v) override {
    if (v == nullptr) return E_POINTER;
    // Past the end the call fails and leaves the caller's pointer unwritten.
    if (at_ >= frames_.size()) return E_INVALIDARG;
    frames_[at_].copy_to(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    // The position stops at the size, so further calls after the end keep reporting FALSE. With
    // two frames, the first call moves to 1 and gives TRUE, the second moves to 2 and gives FALSE.
    if (at_ < frames_.size()) ++at_;
    *v = at_ < frames_.size();
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, IID_ICoreWebView2FrameInfoCollectionIterator) ? this : nullptr;
  }

 private:
  Frames frames_;
  // Index of the current frame; equal to the size once past the end, which is where an empty list
  // starts.
  std::size_t at_ = 0;
};

class FrameCollection final : public ComObject<ICoreWebView2FrameInfoCollection> {
 public:
  // The base gets a copy of `live` because it is initialised first; moving it there would leave
  // live_ null for the iterators made later.
  FrameCollection(std::shared_ptr<LiveObjects> live, Frames frames)
      : ComObject(live, "FrameInfoCollection"), live_(std::move(live)), frames_(std::move(frames)) {}

  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** v) override {
    if (v == nullptr) return E_POINTER;
    // Each call makes a new iterator with its own copy of the list, so walks start at the first
    // frame and don't disturb each other.
    make_object<FrameIterator>(live_, frames_).copy_to(v);
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2FrameInfoCollection) ? this : nullptr; }

 private:
  std::shared_ptr<LiveObjects> live_;
  Frames frames_;
};

class ProcessInfo final : public ComObject<ICoreWebView2ProcessInfo> {
 public:
  ProcessInfo(std::shared_ptr<LiveObjects> live, DWORD pid, COREWEBVIEW2_PROCESS_KIND kind)
      : ComObject(std::move(live), "ProcessInfo"), pid_(pid), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* v) override {
    if (v == nullptr) return E_POINTER;
    *v = static_cast<INT32>(pid_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_PROCESS_KIND* v) override {
    if (v == nullptr) return E_POINTER;
    *v = kind_;
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2ProcessInfo) ? this : nullptr; }

 private:
  DWORD pid_;
  COREWEBVIEW2_PROCESS_KIND kind_;
};

// Pairs a process with its frames. Both parts are built once in the constructor, so repeated calls
// hand out the same objects.
class ProcessExtendedInfo final : public ComObject<ICoreWebView2ProcessExtendedInfo> {
 public:
  ProcessExtendedInfo(std::shared_ptr<LiveObjects> live, DWORD pid, COREWEBVIEW2_PROCESS_KIND kind, Frames frames)
      : ComObject(live, "ProcessExtendedInfo"),
        info_(make_object<ProcessInfo>(live, pid, kind)),
        frames_(make_object<FrameCollection>(live, std::move(frames))) {}

  HRESULT STDMETHODCALLTYPE get_ProcessInfo(ICoreWebView2ProcessInfo** v) override {
    if (v == nullptr) return E_POINTER;
    info_.copy_to(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AssociatedFrameInfos(ICoreWebView2FrameInfoCollection** v) override {
    if (v == nullptr) return E_POINTER;
    frames_.copy_to(v);
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override { return IsEqualIID(iid, IID_ICoreWebView2ProcessExtendedInfo) ? this : nullptr; }

 private:
  Ref<ProcessInfo> info_;
  Ref<FrameCollection> frames_;
};

class ProcessCollection final : public ComObject<ICoreWebView2ProcessExtendedInfoCollection> {
 public:
  ProcessCollection(std::shared_ptr<LiveObjects> live, std::vector<Ref<ProcessExtendedInfo>> processes)
      : ComObject(std::move(live), "ProcessExtendedInfoCollection"), processes_(std::move(processes)) {}

  HRESULT STDMETHODCALLTYPE get_Count(UINT32* v) override {
    if (v == nullptr) return E_POINTER;
    *v = static_cast<UINT32>(processes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ProcessExtendedInfo** v) override {
    if (v == nullptr) return E_POINTER;
    // With two processes, 0 and 1 are valid and 2 fails.
    if (index >= processes_.size()) return E_INVALIDARG;
    processes_[index].copy_to(v);
    return S_OK;
  }

 protected:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, IID_ICoreWebView2ProcessExtendedInfoCollection) ? this : nullptr;
  }

 private:
  std::vector<Ref<ProcessExtendedInfo>> processes_;
};

// Relies on Ref taking its own reference from a raw pointer, since `made` gives up its one on
// return.
Ref<ICoreWebView2FrameInfo> frame(const std::shared_ptr<LiveObjects>& live, UINT32 id, COREWEBVIEW2_FRAME_KIND kind) {
  auto made = make_object<FrameInfo>(live, id, kind);
  return Ref<ICoreWebView2FrameInfo>(static_cast<ICoreWebView2FrameInfo*>(made.get()));
}

}  // namespace

// View 3 gets 103 here, while list_processes gives its child frame 903.
UINT32 main_frame_of(int view) { return static_cast<UINT32>(100 + view); }

Ref<ICoreWebView2ProcessExtendedInfoCollection> list_processes(const RuntimeState& runtime) {
  const auto& live = runtime.live;
  std::vector<Ref<ProcessExtendedInfo>> processes;
  // The browser is listed first, with no frames, even when there is no view.
  processes.push_back(make_object<ProcessExtendedInfo>(live, kBrowserProcessId, COREWEBVIEW2_PROCESS_KIND_BROWSER, Frames{}));
  for (const auto& view : runtime.views) {
    // Skipped views leave no gap, so a position is not a view's index: with views 0, 1 and 2 and
    // view 1 closed, view 2 is at position 2, not 3.
    if (view->closed) continue;
    Frames frames;
    // With the option off, the renderer is still listed, but with an empty frame collection.
    if (runtime.options.list_frames) {
      // The child goes in ahead of the main frame, so a caller has to look at the kind rather than
      // take the first frame.
      frames.push_back(frame(live, static_cast<UINT32>(900 + view->index), COREWEBVIEW2_FRAME_KIND_IFRAME));
      frames.push_back(frame(live, main_frame_of(view->index), COREWEBVIEW2_FRAME_KIND_MAIN_FRAME));
    }
    // Entries are not merged by process id: two views with the same renderer id would give two
    // entries.
    processes.push_back(
        make_object<ProcessExtendedInfo>(live, view->renderer, COREWEBVIEW2_PROCESS_KIND_RENDERER, std::move(frames)));
  }
  auto made = make_object<ProcessCollection>(live, std::move(processes));
  return Ref<ICoreWebView2ProcessExtendedInfoCollection>(made.get());
}

}  // namespace kestrel::webview2_fake
