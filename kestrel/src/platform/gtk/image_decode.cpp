// Image decoding with gdk-pixbuf. Page bytes reach exactly one loader, the
// one for the format their first bytes name (see core/image_format.hpp);
// gdk-pixbuf's own sniffing, which would offer them to every installed
// loader, is never used. Safe on any thread: a decode touches no shared
// state, and gdk-pixbuf's PNG and ICO loaders are thread-safe.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/image_format.hpp"
#include "core/image_limits.hpp"
#include "kestrel/image.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kestrel {

namespace {

using gtk::adopt;

// What the loader's signals learnt while it read.
struct LoadWatch {
  std::optional<Error> too_large;
  std::vector<bool> rows_written;  // one per row, once the pixels exist
};

// The loader reports the size before it allocates the pixels. Asking for
// 0 × 0 then makes the PNG and ICO loaders stop without allocating; asking
// for 1 × 1 would not (the PNG loader decodes at full size and scales
// afterwards).
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* watch = static_cast<LoadWatch*>(data);
  const auto w = static_cast<std::uint64_t>(width > 0 ? width : 0);
  const auto h = static_cast<std::uint64_t>(height > 0 ? height : 0);
  if (auto fits = check_image_dimensions(w, h); !fits) {
    watch->too_large = fits.error();
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// The loaders allocate the pixels uncleared, and a lenient one may leave
// pixels unwritten; those must read as transparent black, not as whatever
// the memory held before.
void on_area_prepared(GdkPixbufLoader* loader, gpointer data) {
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr) return;
  gdk_pixbuf_fill(pixbuf, 0);
  static_cast<LoadWatch*>(data)->rows_written.assign(static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf)), false);
}

// The PNG loader lets data that ends early or is no zlib stream at all
// through without an error; the rows it reports show what it decoded.
void on_area_updated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
  auto& rows = static_cast<LoadWatch*>(data)->rows_written;
  const std::int64_t end = std::min(static_cast<std::int64_t>(rows.size()), std::int64_t{y} + height);
  for (std::int64_t row = std::max(y, 0); row < end; ++row) rows[static_cast<std::size_t>(row)] = true;
}

std::string take_message(GError*& error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  g_clear_error(&error);
  return text;
}

// Tightly packed RGBA rows, top to bottom, from 8-bit RGB with or without
// alpha at any row stride.
Result<DecodedImage> to_rgba(const GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      (channels != 3 && channels != 4)) {
    return Error{"the decoded image has a pixel format this shell does not read"};
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width <= 0 || height <= 0) return Error{"the decoded image is empty"};
  if (auto fits = check_image_dimensions(width, height); !fits) return fits.error();

  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  std::uint8_t* out = image.rgba.data();
  for (std::size_t y = 0; y < image.height; ++y) {
    // Only width × channels bytes of each row are the image's; the last
    // row may end right there.
    const guint8* in = pixels + y * stride;
    for (std::size_t x = 0; x < image.width; ++x, in += channels, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = channels == 4 ? in[3] : 0xff;
    }
  }
  return image;
}

const char* loader_type(ImageFormat format) { return format == ImageFormat::png ? "png" : "ico"; }

}  // namespace

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = check_image_file(bytes);
  if (!format) return format.error();

  GError* error = nullptr;
  LoadWatch watch;  // outlives the loader, whose signals point at it
  auto loader = adopt(gdk_pixbuf_loader_new_with_type(loader_type(*format), &error));
  if (!loader) return Error{take_message(error, "no image loader for this format")};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &watch);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(on_area_prepared), &watch);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &watch);

  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  // A loader is always closed, even after a failed write; the write's error
  // is then the one to report.
  GError* close_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &close_error);
  if (watch.too_large) {
    g_clear_error(&error);
    g_clear_error(&close_error);
    return *watch.too_large;
  }
  if (!written) {
    g_clear_error(&close_error);
    return Error{take_message(error, "the image could not be decoded")};
  }
  if (!closed) return Error{take_message(close_error, "the image could not be decoded")};
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return Error{"the image could not be decoded"};
  const auto& rows = watch.rows_written;
  if (rows.size() != static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf)) ||
      std::find(rows.begin(), rows.end(), false) != rows.end()) {
    return Error{std::string(kIncompleteImageText)};
  }
  return to_rgba(pixbuf);
}

}  // namespace kestrel
