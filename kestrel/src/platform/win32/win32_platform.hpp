#pragma once
// The Win32 backend: the thread's message loop, the window system, a web
// engine and the desktop services, each its own object. The engine is made
// by a WebEngineMaker and sees the windows only through WindowHost; the
// default one drives the WebView2 runtime (webview2/webview2_engine.hpp).

#include <memory>

#include "kestrel/platform.hpp"
#include "platform/win32/desktop_services.hpp"
#include "platform/win32/engine_host.hpp"
#include "platform/win32/event_loop.hpp"
#include "platform/win32/session_end.hpp"
#include "platform/win32/window_system.hpp"

namespace kestrel::win32 {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(const WebEngineMaker& make_engine);
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  Capabilities capabilities() const override;
  Result<void> init(EventSink sink) override;
  EventLoop& loop() override { return loop_; }
  WindowSystem& window_system() override { return windows_; }
  WebEngine& web_engine() override { return *engine_; }
  DesktopServices& desktop_services() override { return desktop_; }

 private:
  // What the parts are given as their sink: the shell's, once init() has
  // it.
  EventSink forward_to_shell();

  EventSink sink_;
  // Declared before the windows, destroyed after them: windows may post
  // while they go.
  EventLoop loop_;
  Win32WindowSystem windows_;
  // Destroyed before the windows its web views fill; the windows then go
  // telling no one.
  std::unique_ptr<Win32WebEngine> engine_;
  Win32DesktopServices desktop_;
  // Log-off and shut-down close the windows, as the close path does, so
  // the web views are released and the profile written before the system
  // ends the process; with none left the loop ends with status 0.
  SessionEnd session_;
};

}  // namespace kestrel::win32
