#pragma once
// Runs a task once on the GTK main loop, at default priority. Safe from any
// thread: g_idle_add wakes the loop.

#include <glib.h>

#include <functional>
#include <utility>

namespace kestrel::gtk {

inline void add_idle_task(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), +[](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace kestrel::gtk
