#pragma once
// Log-off and shut-down. The system asks every top-level window whether
// the session may end (WM_QUERYENDSESSION), then tells it that it ends
// (WM_ENDSESSION); once the process's windows have answered, the system may
// end it at any time. A hidden top-level window of its own hears both, so
// the program hears them with no shell window open too.

#include <windows.h>

#include <functional>

#include "kestrel/result.hpp"

namespace kestrel::win32 {

class SessionEnd {
 public:
  SessionEnd() = default;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;
  ~SessionEnd();

  // From now on the session may end without asking the program, and
  // `ending` runs on the UI thread when it does, before the system is
  // answered. Once; the window lives on the calling thread.
  Result<void> watch(std::function<void()> ending);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  std::function<void()> ending_;
};

}  // namespace kestrel::win32
