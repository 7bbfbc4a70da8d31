#include "snapshot.hpp"

#include <cairo.h>

#include "main_loop.hpp"

namespace kestrel::e2e {
namespace {

struct Outcome {
  bool done = false;
  cairo_surface_t* surface = nullptr;
};

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* outcome = static_cast<Outcome*>(data);
  outcome->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  outcome->done = true;
}

// The visible region as a cairo surface (the caller destroys it), or null.
cairo_surface_t* take_snapshot(WebKitWebView* view) {
  Outcome outcome;
  GCancellable* cancel = g_cancellable_new();
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancel,
                               on_snapshot, &outcome);
  if (!spin_until([&] { return outcome.done; }, 10s)) {
    // The callback still comes (as cancelled) and must find `outcome` alive.
    g_cancellable_cancel(cancel);
    spin_until([&] { return outcome.done; }, 5s);
  }
  g_object_unref(cancel);
  return outcome.surface;
}

}  // namespace

bool save_snapshot(WebKitWebView* view, const std::filesystem::path& png) {
  cairo_surface_t* surface = take_snapshot(view);
  if (surface == nullptr) return false;
  const bool written = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

std::optional<std::array<std::uint8_t, 3>> snapshot_pixel(WebKitWebView* view, int x, int y) {
  cairo_surface_t* image = take_snapshot(view);
  if (image == nullptr) return std::nullopt;
  cairo_surface_flush(image);
  // The engine hands over an image surface in memory, ARGB32.
  const bool readable = cairo_surface_get_type(image) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
  std::optional<std::array<std::uint8_t, 3>> pixel;
  if (readable && x >= 0 && y >= 0 && x < cairo_image_surface_get_width(image) &&
      y < cairo_image_surface_get_height(image)) {
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    // ARGB32 is one native-endian word per pixel, colours premultiplied by
    // alpha.
    const auto word = reinterpret_cast<const std::uint32_t*>(row)[x];
    const std::uint32_t alpha = word >> 24;
    const auto channel = [&](int shift) {
      const std::uint32_t value = (word >> shift) & 0xff;
      return static_cast<std::uint8_t>(alpha == 0 ? 0 : (value * 255 + alpha / 2) / alpha);
    };
    pixel = std::array<std::uint8_t, 3>{channel(16), channel(8), channel(0)};
  }
  cairo_surface_destroy(image);
  return pixel;
}

}  // namespace kestrel::e2e
