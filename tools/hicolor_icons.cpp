// Build-time generator: writes Velmora's window icon into a hicolor icon
// theme tree, one PNG per size.
//
//   hicolor_icons OUT_DIR NAME SIZE...
//
// Writes OUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for each SIZE. The pixels are
// the window icon's own (velmora_icon). Theme icons are square and the
// picture is not (256 x 243), so it is first centred on a transparent
// square canvas as wide as its longer side; each size is that canvas scaled
// down as a whole, so the picture keeps its proportions.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_icon/icon.hpp"

namespace fs = std::filesystem;

namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The window icon centred on a transparent square; an odd leftover row or
// column goes to the bottom or right.
Pixbuf square_canvas() {
  const int width = static_cast<int>(velmora::icon::width);
  const int height = static_cast<int>(velmora::icon::height);
  const int side = std::max(width, height);
  // The icon's bytes are constant; the view below only reads them.
  Pixbuf picture(gdk_pixbuf_new_from_data(velmora::icon::rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                          height, width * 4, nullptr, nullptr));
  Pixbuf canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
  gdk_pixbuf_fill(canvas.get(), 0x00000000);
  gdk_pixbuf_copy_area(picture.get(), 0, 0, width, height, canvas.get(), (side - width) / 2, (side - height) / 2);
  return canvas;
}

// The canvas at size x size; the full size is the canvas itself, unfiltered.
Pixbuf at_size(GdkPixbuf* canvas, int size) {
  if (size == gdk_pixbuf_get_width(canvas)) return Pixbuf(gdk_pixbuf_copy(canvas));
  return Pixbuf(gdk_pixbuf_scale_simple(canvas, size, size, GDK_INTERP_HYPER));
}

bool write_png(GdkPixbuf* image, const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image, file.c_str(), "png", &error, "compression", "9", nullptr)) {
    std::cerr << "hicolor_icons: cannot write " << file.string() << ": "
              << (error != nullptr ? error->message : "unknown error") << "\n";
    if (error != nullptr) g_error_free(error);
    return false;
  }
  return true;
}

std::optional<int> parse_size(std::string_view text, int largest) {
  int size = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (ec != std::errc() || end != text.data() + text.size() || size < 1 || size > largest) return std::nullopt;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: hicolor_icons OUT_DIR NAME SIZE...\n";
    return 2;
  }
  const fs::path out_dir = argv[1];
  const std::string name = argv[2];
  const Pixbuf canvas = square_canvas();
  const int largest = gdk_pixbuf_get_width(canvas.get());

  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    const auto size = parse_size(argv[i], largest);
    if (!size) {
      // Larger than the picture would only enlarge its pixels.
      std::cerr << "hicolor_icons: size '" << argv[i] << "' is not a whole number from 1 to " << largest << "\n";
      return 2;
    }
    sizes.push_back(*size);
  }
  for (const int size : sizes) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    if (!write_png(at_size(canvas.get(), size).get(), out_dir / dim / "apps" / (name + ".png"))) return 1;
  }
  return 0;
}
