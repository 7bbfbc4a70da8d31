#pragma once
// The two conversions GTK menu items need from the platform's plain data:
// an accelerator to a GDK key and modifier mask, and an icon's RGBA pixels
// to a pixbuf of menu size.

#include <gtk/gtk.h>

#include <optional>

#include "kestrel/platform.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel::gtk {

struct AccelKey {
  guint key = 0;
  GdkModifierType modifiers{};
  friend bool operator==(const AccelKey&, const AccelKey&) = default;
};

// CmdOrCtrl is Control here. Nothing for a key GTK will not take as an
// accelerator.
std::optional<AccelKey> accel_key(const MenuAccelerator& accelerator);

// The image scaled down, if need be, to the menu icon size (16 logical
// pixels high) at `scale`.
GObjectPtr<GdkPixbuf> menu_icon(const DecodedImage& image, int scale);

}  // namespace kestrel::gtk
