#include "platform/gtk/file_drop.hpp"

#include <cstring>
#include <utility>

namespace kestrel::gtk {
namespace {

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

bool is_this_host(const char* host) {
  return host == nullptr || *host == '\0' || std::strcmp(host, "localhost") == 0 ||
         std::strcmp(host, g_get_host_name()) == 0;
}

// The local files a URI list names, in its order; other URIs are skipped.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    if (path != nullptr && is_this_host(host)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

// Copy, never move: the source must not delete what the page was given.
GdkDragAction accepted_action(GdkDragContext* context) {
  if ((gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0) return GDK_ACTION_COPY;
  return gdk_drag_context_get_suggested_action(context);
}

}  // namespace

FileDropCatcher::FileDropCatcher(WebKitWebView* view, std::function<void(const FileDrag&)> report)
    : view_(retain(view)), report_(std::move(report)) {
  // Plain connections run before the web view's class handlers; a motion
  // or drop handler returning TRUE ends the emission there.
  handlers_ = {
      g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this),
      g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this),
      g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this),
      g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this),
  };
}

FileDropCatcher::~FileDropCatcher() {
  cancel_leave();
  for (gulong handler : handlers_) {
    if (g_signal_handler_is_connected(view_.get(), handler)) g_signal_handler_disconnect(view_.get(), handler);
  }
}

FileDropCatcher::Drag* FileDropCatcher::caught(GdkDragContext* context) {
  if (!drag_ || drag_->context.get() != context) return nullptr;
  if (drag_->listed && !drag_->has_files) return nullptr;
  return &*drag_;
}

PhysicalPosition FileDropCatcher::physical(gint x, gint y) const {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_.get()));
  return {x * scale, y * scale};
}

void FileDropCatcher::cancel_leave() {
  if (leave_source_ != 0) g_source_remove(leave_source_);
  leave_source_ = 0;
}

void FileDropCatcher::deliver(std::vector<FileDrag> drags) const {
  auto report = report_;
  for (const auto& drag : drags) report(drag);
}

gboolean FileDropCatcher::on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                    gpointer self) {
  auto* catcher = static_cast<FileDropCatcher*>(self);
  if (catcher->drag_ && catcher->drag_->context.get() == context) {
    Drag* drag = catcher->caught(context);
    if (drag == nullptr) return FALSE;  // no files: the web view's drag
    drag->left = false;
    catcher->cancel_leave();
    drag->position = catcher->physical(x, y);
    if (!drag->listed) {
      drag->motion_time = time;  // answered when the list arrives
      return TRUE;
    }
    gdk_drag_status(context, accepted_action(context), time);
    catcher->deliver({FileDrag{FileDrag::Phase::over, {}, drag->position}});
    return TRUE;
  }
  // A drag begun in this process holds no desktop files.
  if (gtk_drag_get_source_widget(context) != nullptr || !offers_uri_list(context)) return FALSE;
  catcher->cancel_leave();
  // From a value: clang 14 refuses to build a nested struct with member
  // initialisers in place from no arguments.
  Drag& drag = catcher->drag_.emplace(Drag{});
  drag.context = retain(context);
  drag.position = catcher->physical(x, y);
  drag.motion_time = time;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  return TRUE;
}

void FileDropCatcher::on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                              guint, guint, gpointer self) {
  auto* catcher = static_cast<FileDropCatcher*>(self);
  if (!catcher->drag_ || catcher->drag_->context.get() != context || catcher->drag_->listed) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Drag& drag = *catcher->drag_;
  drag.listed = true;
  drag.paths = local_paths(data);
  drag.has_files = !drag.paths.empty();
  if (!drag.has_files) {
    // Handed to the web view, which takes it up at its next motion.
    if (drag.dropped) {
      gtk_drag_finish(context, FALSE, FALSE, drag.drop_time);
    } else if (!drag.left) {
      gdk_drag_status(context, GdkDragAction(0), drag.motion_time);
    }
    if (drag.dropped || drag.left) catcher->drag_.reset();
    return;
  }
  if (drag.left) {
    // Gone before the list came: nothing was entered, so nothing is left.
    catcher->drag_.reset();
    return;
  }
  std::vector<FileDrag> drags{FileDrag{FileDrag::Phase::enter, drag.paths, drag.position}};
  if (drag.dropped) {
    gtk_drag_finish(context, TRUE, FALSE, drag.drop_time);
    drags.push_back(FileDrag{FileDrag::Phase::drop, std::move(drag.paths), drag.position});
    catcher->drag_.reset();
  } else {
    drag.entered = true;
    gdk_drag_status(context, accepted_action(context), drag.motion_time);
  }
  catcher->deliver(std::move(drags));
}

void FileDropCatcher::on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* catcher = static_cast<FileDropCatcher*>(self);
  Drag* drag = catcher->caught(context);
  if (drag == nullptr) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  drag->left = true;
  // GTK emits the leave of a drop just before the drop itself, in the same
  // dispatch; the next loop iteration knows whether one came.
  if (catcher->leave_source_ == 0) {
    catcher->leave_source_ = g_idle_add_full(G_PRIORITY_HIGH, report_leave, catcher, nullptr);
  }
}

gboolean FileDropCatcher::report_leave(gpointer self) {
  auto* catcher = static_cast<FileDropCatcher*>(self);
  catcher->leave_source_ = 0;
  if (!catcher->drag_ || !catcher->drag_->left) return G_SOURCE_REMOVE;
  const bool entered = catcher->drag_->entered;
  // Still waiting for the list: on_data forgets the drag when it comes.
  if (catcher->drag_->listed) catcher->drag_.reset();
  if (entered) catcher->deliver({FileDrag{FileDrag::Phase::leave, {}, {}}});
  return G_SOURCE_REMOVE;
}

gboolean FileDropCatcher::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                  gpointer self) {
  auto* catcher = static_cast<FileDropCatcher*>(self);
  Drag* drag = catcher->caught(context);
  if (drag == nullptr) return FALSE;
  catcher->cancel_leave();
  drag->left = false;
  drag->position = catcher->physical(x, y);
  if (!drag->listed) {
    drag->dropped = true;  // finished when the list arrives
    drag->drop_time = time;
    return TRUE;
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  FileDrag dropped{FileDrag::Phase::drop, std::move(drag->paths), drag->position};
  catcher->drag_.reset();
  catcher->deliver({std::move(dropped)});
  return TRUE;
}

}  // namespace kestrel::gtk
