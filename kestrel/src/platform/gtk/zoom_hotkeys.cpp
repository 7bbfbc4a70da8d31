/*
 * Turns Ctrl key presses and Ctrl wheel turns on a web view into zoom changes. Both handlers check
 * the modifiers first, then step to the neighbouring entry of a fixed ascending table; the zero
 * key sets 1.0 outright. No zoom state is kept here: a step starts from the level the view
 * reports, so a level set elsewhere is honoured.
 */
#include "platform/gtk/zoom_hotkeys.hpp"

#include <array>

namespace kestrel::gtk {
namespace {

constexpr std::array kZoomLevels{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Without it, a level reported as 1.0999999 would step up to 1.1 and seem not to move.
constexpr double kTolerance = 0.001;

// The level one step from `current` (direction +1 or -1).
double next_zoom_level(double current, int direction) {
  if (direction > 0) {
    for (double level : kZoomLevels) {
      if (level > current + kTolerance) return level;
    }
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
    if (*it < current - kTolerance) return *it;
  }
  return kZoomLevels.front();
}

void step(WebKitWebView* view, int direction) {
  webkit_web_view_set_zoom_level(view, next_zoom_level(webkit_web_view_get_zoom_level(view), direction));
}

// Shift is masked out because plus needs it on many keyboard layouts. Ctrl+Alt fails the
// comparison and goes on to the page.
bool only_ctrl(guint state) {
  const guint modifiers = state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  return modifiers == GDK_CONTROL_MASK;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (!only_ctrl(event->state)) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      step(view, +1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      step(view, -1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      webkit_web_view_set_zoom_level(view, 1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  if (!only_ctrl(event->state)) return FALSE;
  int direction = 0;
  if (event->direction == GDK_SCROLL_UP) direction = +1;
  if (event->direction == GDK_SCROLL_DOWN) direction = -1;
  // A smooth scroll counts as one step whatever its size; a purely sideways one leaves direction
  // at 0 and passes through.
  if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) direction = event->delta_y < 0 ? +1 : -1;
  if (direction == 0) return FALSE;
  step(WEBKIT_WEB_VIEW(widget), direction);
  return TRUE;
}

}  // namespace

void enable_zoom_hotkeys(WebKitWebView* view) {
  // Connected handlers run before the view's own, so the page never sees
  // these keys.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

}  // namespace kestrel::gtk
