/*
 * Turns the platform's plain accelerator and icon data into GDK values, keeping no state between
 * calls. An accelerator's key name is resolved to a keyval first, then joined with its modifier
 * mask and put to GTK for approval. An icon's pixels are checked, wrapped in a pixbuf and shrunk
 * only when too large. Unusable input gives an empty result, not an error.
 */
#include "platform/gtk/menus_keys.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrel::gtk {

namespace {

struct NamedKey {
  std::string_view name;  // MenuAccelerator's
  guint key;
};

// Names match exactly, case included, so "space" finds nothing here.
constexpr std::array kNamedKeys{
    NamedKey{"Space", GDK_KEY_space},         NamedKey{"Tab", GDK_KEY_Tab},
    NamedKey{"Enter", GDK_KEY_Return},        NamedKey{"Escape", GDK_KEY_Escape},
    NamedKey{"Backspace", GDK_KEY_BackSpace}, NamedKey{"Delete", GDK_KEY_Delete},
    NamedKey{"Insert", GDK_KEY_Insert},       NamedKey{"Home", GDK_KEY_Home},
    NamedKey{"End", GDK_KEY_End},             NamedKey{"PageUp", GDK_KEY_Page_Up},
    NamedKey{"PageDown", GDK_KEY_Page_Down},  NamedKey{"Up", GDK_KEY_Up},
    NamedKey{"Down", GDK_KEY_Down},           NamedKey{"Left", GDK_KEY_Left},
    NamedKey{"Right", GDK_KEY_Right},
};

constexpr int kMenuIconSize = 16;

guint key_of(std::string_view name) {
  // Tested first, so a lone "F" is the letter and not a function key without a number.
  if (name.size() == 1) {
    // Letters as the lower-case key, which is what accelerators match.
    return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(name[0])));
  }
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return named.key;
  }
  if (name.size() > 1 && name[0] == 'F') {
    int number = 0;
    for (char c : name.substr(1)) number = number * 10 + (c - '0');
    // Relies on the function keyvals being consecutive: "F5" gives number 5 and so GDK_KEY_F1 + 4.
    if (number >= 1 && number <= 24) return GDK_KEY_F1 + static_cast<guint>(number - 1);
  }
  return 0;
}

}  // namespace

std::optional<AccelKey> accel_key(const MenuAccelerator& accelerator) {
  const guint key = key_of(accelerator.key);
  unsigned modifiers = 0;
  // Both flags set the same bit, so having both equals having one.
  if (accelerator.cmd_or_ctrl || accelerator.ctrl) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  const auto mask = static_cast<GdkModifierType>(modifiers);
  if (key == 0 || !gtk_accelerator_valid(key, mask)) return std::nullopt;
  return AccelKey{key, mask};
}

GObjectPtr<GdkPixbuf> menu_icon(const DecodedImage& image, int scale) {
  // The cast widens the product before it is compared, and a short buffer is refused because the
  // pixbuf would read past its end.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  // Copies the pixels, so the pixbuf can outlive `image`; it holds its own reference to the bytes
  // after the unref below.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4));
  g_bytes_unref(bytes);
  const int side = kMenuIconSize * std::max(scale, 1);
  if (!pixbuf || (image.width <= static_cast<unsigned>(side) && image.height <= static_cast<unsigned>(side))) {
    return pixbuf;
  }
  // The longer side sets the factor, keeping proportions: 64x32 at scale 1 gives 0.25, hence 16x8.
  const double factor = static_cast<double>(side) / std::max(image.width, image.height);
  // At least one pixel, since a very flat or narrow image would truncate to 0: 400x10 at scale 1
  // has a height of 0.4.
  const int width = std::max(1, static_cast<int>(image.width * factor));
  const int height = std::max(1, static_cast<int>(image.height * factor));
  return adopt(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
}

}  // namespace kestrel::gtk
