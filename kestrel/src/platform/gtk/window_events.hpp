#pragma once
// Watches a shell window and reports what happens to it as window events,
// each once per real change:
//
// - resized and moved: on every configure event the window's client size
//   and frame top-left are read the way the window queries read them
//   (window_queries.hpp), and reported when they differ from the last
//   ones; the first ones are those the window had when the watch began,
//   so where the window manager places or sizes a new window counts as a
//   change;
// - focus: the toplevel's "is-active" turning on or off;
// - scale: the window's scale factor, with the client size at the new
//   scale (a resize follows when that physical size is new);
// - theme: the screen's settings for a dark preference or theme name,
//   read as the window query reads them; GTK 3 has one scheme for all
//   windows, so every window reports the same change;
// - close requested: a delete request (the window manager's close) that
//   the window does not refuse; closing through the platform itself
//   (close_all_windows) is no request and is not reported.
//
// The watch disconnects everything it connected when it goes, the screen's
// settings included, which outlive the window.

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "kestrel/backend/events.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {

class WindowEvents {
 public:
  // Hands one of the window's events on.
  using Report = std::function<void(BackendEventKind)>;

  // `report` may close the window; the watch never touches itself after
  // calling it.
  WindowEvents(GtkWindow* window, Report report);
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;
  ~WindowEvents();

 private:
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void on_active(GObject* window, GParamSpec* spec, gpointer self);
  static void on_scale(GObject* window, GParamSpec* spec, gpointer self);
  static void on_theme(GObject* settings, GParamSpec* spec, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);

  // Delivers `events` in order through a copy of the report function, so
  // that a handler closing the window cannot pull it away mid-way.
  void deliver(std::vector<BackendEventKind> events) const;
  // The resize and move since the last reading, if any, after `first`.
  std::vector<BackendEventKind> changes(std::vector<BackendEventKind> first = {});

  GObjectPtr<GtkWindow> window_;
  GObjectPtr<GtkSettings> settings_;
  Report report_;
  std::vector<gulong> window_handlers_;
  std::vector<gulong> settings_handlers_;
  PhysicalSize size_;
  PhysicalPosition position_;
  int scale_ = 1;
  bool focused_ = false;
  Theme theme_ = Theme::light;
};

}  // namespace kestrel::gtk
