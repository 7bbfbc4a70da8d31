#pragma once
// Catches files dragged from the desktop over a web view and reports them
// as FileDrag events, so that the page never sees them as browser drag and
// drop.
//
// The catcher's handlers run before the web view's own (class) handlers
// of the drag signals. A drag from another program whose targets include a
// URI list is taken over on its first motion: the list is fetched, and if
// it names local files the drag is the catcher's from then on (enter with
// the paths once the list is in, over on each later motion, drop, or leave
// when the pointer leaves without dropping). A drag that names no local
// file, offers no URI list, or starts in this process (text or a link
// dragged inside the page) is left to the web view; for one whose list
// named no file, the web view sees it from its next motion on.
//
// Positions are within the web view, in physical pixels. GTK announces a
// leave right before every drop, so a leave is reported only once the
// main loop has run without a drop following.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrel/platform.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {

class FileDropCatcher {
 public:
  // `report` may destroy the web view; the catcher never touches itself
  // after calling it.
  FileDropCatcher(WebKitWebView* view, std::function<void(const FileDrag&)> report);
  FileDropCatcher(const FileDropCatcher&) = delete;
  FileDropCatcher& operator=(const FileDropCatcher&) = delete;
  ~FileDropCatcher();

 private:
  // The drag being caught, from its first motion to its drop or leave.
  struct Drag {
    GObjectPtr<GdkDragContext> context;
    bool listed = false;     // the URI list has arrived
    bool has_files = false;  // ... and names local files
    std::vector<std::string> paths;
    PhysicalPosition position;
    guint motion_time = 0;  // of the motion still waiting for its answer
    bool entered = false;   // enter has been reported
    bool left = false;      // GTK announced a leave; a drop may still follow
    bool dropped = false;   // dropped before the list arrived
    guint drop_time = 0;
  };

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer self);
  static void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                      guint info, guint time, gpointer self);
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self);
  static gboolean report_leave(gpointer self);

  // The drag this catcher holds for `context`, or null when the web view
  // handles it.
  Drag* caught(GdkDragContext* context);
  PhysicalPosition physical(gint x, gint y) const;
  void cancel_leave();
  // Reports `drags` in order through a copy of the report function.
  void deliver(std::vector<FileDrag> drags) const;

  GObjectPtr<WebKitWebView> view_;
  std::function<void(const FileDrag&)> report_;
  std::vector<gulong> handlers_;
  std::optional<Drag> drag_;
  guint leave_source_ = 0;
};

}  // namespace kestrel::gtk
