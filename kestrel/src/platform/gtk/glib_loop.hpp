#pragma once
// The GTK backend's event loop: the default GLib main context, iterated
// until exit(), and the termination signals turned into a task on it.

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include "kestrel/backend/event_loop.hpp"

namespace kestrel::gtk {

class GlibLoop final : public EventLoop {
 public:
  GlibLoop() = default;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;
  // Drops the delayed tasks still waiting and stops catching signals.
  ~GlibLoop() override;

  // From now on SIGTERM and SIGINT no longer end the process: each runs
  // `on_signal` on the loop instead.
  void catch_quit_signals(std::function<void()> on_signal);

  int run(std::function<void()> on_ready) override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;

 private:
  static gboolean on_quit_signal(gpointer self);

  std::function<void()> on_quit_signal_;
  guint sigterm_source_ = 0;
  guint sigint_source_ = 0;
  bool quit_ = false;
  int exit_status_ = 0;
  std::set<guint> delayed_sources_;  // post_delayed tasks still waiting
  // Expires with the loop; tasks queued by post() check it (on the UI
  // thread, where the loop is also destroyed).
  std::shared_ptr<void> alive_ = std::make_shared<char>();
};

}  // namespace kestrel::gtk
