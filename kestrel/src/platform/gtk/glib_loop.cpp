#include "platform/gtk/glib_loop.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <utility>

#include "platform/gtk/idle_task.hpp"

namespace kestrel::gtk {

GlibLoop::~GlibLoop() {
  if (sigterm_source_ != 0) g_source_remove(sigterm_source_);
  if (sigint_source_ != 0) g_source_remove(sigint_source_);
  for (guint source : std::exchange(delayed_sources_, {})) g_source_remove(source);
}

void GlibLoop::catch_quit_signals(std::function<void()> on_signal) {
  on_quit_signal_ = std::move(on_signal);
  if (sigterm_source_ != 0) return;
  sigterm_source_ = g_unix_signal_add(SIGTERM, &GlibLoop::on_quit_signal, this);
  sigint_source_ = g_unix_signal_add(SIGINT, &GlibLoop::on_quit_signal, this);
}

gboolean GlibLoop::on_quit_signal(gpointer self) {
  auto* loop = static_cast<GlibLoop*>(self);
  if (loop->on_quit_signal_) {
    auto handle = loop->on_quit_signal_;
    handle();
  }
  return G_SOURCE_CONTINUE;
}

int GlibLoop::run(std::function<void()> on_ready) {
  // An exit() before run() ends it at once, without on_ready.
  if (!quit_) {
    add_idle_task(std::move(on_ready));
    while (!quit_) g_main_context_iteration(nullptr, TRUE);
  }
  quit_ = false;
  return exit_status_;
}

void GlibLoop::exit(int status) {
  // The first code stands: the exit(0) of the last window closing must not
  // hide an earlier start-up failure's 101.
  if (!quit_) exit_status_ = status;
  quit_ = true;
  g_main_context_wakeup(nullptr);
}

void GlibLoop::post(std::function<void()> task) {
  // A task still queued when this loop goes is dropped unrun: what it
  // reaches went with the backend, and the context may go on serving another.
  // One iteration of the context runs every task that is ready; one queued
  // behind an exit() waits for the next run instead, as on a real loop.
  add_idle_task([this, alive = std::weak_ptr<void>(alive_), task = std::move(task)]() mutable {
    if (alive.expired()) return;
    if (quit_) return post(std::move(task));
    task();
  });
}

void GlibLoop::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  struct Delayed {
    GlibLoop* loop;
    std::function<void()> task;
    guint source = 0;
  };
  auto* delayed = new Delayed{this, std::move(task)};
  const auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
  delayed->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      +[](gpointer data) -> gboolean {
        auto* d = static_cast<Delayed*>(data);
        d->loop->delayed_sources_.erase(d->source);
        auto run = std::move(d->task);
        run();
        return G_SOURCE_REMOVE;
      },
      delayed, +[](gpointer data) { delete static_cast<Delayed*>(data); });
  delayed_sources_.insert(delayed->source);
}

}  // namespace kestrel::gtk
