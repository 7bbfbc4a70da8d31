/*
 * Takes a picture of a web view's visible area, to save as PNG or to read one pixel from.
 * take_snapshot starts the asynchronous call, spins the main context until on_snapshot stores the
 * surface or ten seconds pass, and hands the surface to its caller. The other two functions build
 * on it and treat a null surface as failure.
 */
#include "snapshot.hpp"

#include <cairo.h>

#include <memory>
#include <utility>

#include "late_callback.hpp"
#include "main_loop.hpp"

namespace kestrel::e2e {
namespace {

// Owns the surface, so it cannot be copied: two copies would destroy it twice.
struct Outcome {
  bool done = false;
  cairo_surface_t* surface = nullptr;

  Outcome() = default;
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
  // A picture that came after the test stopped waiting is freed here.
  ~Outcome() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  const auto outcome = take_share<Outcome>(data);
  outcome->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  outcome->done = true;
}

}  // namespace

SnapshotSurface take_snapshot(WebKitWebView* view) {
  const auto outcome = std::make_shared<Outcome>();
  GCancellable* cancel = g_cancellable_new();
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancel,
                               on_snapshot, share_with_callback(outcome));
  if (!spin_until([&] { return outcome->done; }, 10s)) g_cancellable_cancel(cancel);
  g_object_unref(cancel);
  // Ownership leaves the Outcome here, so its destructor finds null. After a timeout or a failed
  // snapshot the result is null.
  return SnapshotSurface(std::exchange(outcome->surface, nullptr), &cairo_surface_destroy);
}

bool save_snapshot(WebKitWebView* view, const std::filesystem::path& png) {
  const SnapshotSurface surface = take_snapshot(view);
  return surface != nullptr && cairo_surface_write_to_png(surface.get(), png.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::optional<std::array<std::uint8_t, 3>> snapshot_pixel(WebKitWebView* view, int x, int y) {
  const SnapshotSurface surface = take_snapshot(view);
  if (surface == nullptr) return std::nullopt;
  cairo_surface_t* image = surface.get();
  // Cairo requires pending drawing to be finished before the pixels are read directly.
  cairo_surface_flush(image);
  // The engine hands over an image surface in memory, ARGB32.
  const bool readable = cairo_surface_get_type(image) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
  std::optional<std::array<std::uint8_t, 3>> pixel;
  if (readable && x >= 0 && y >= 0 && x < cairo_image_surface_get_width(image) &&
      y < cairo_image_surface_get_height(image)) {
    // The stride counts bytes and may exceed four times the width, so the row is found in bytes
    // before it is indexed as words.
    const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    // ARGB32 is one native-endian word per pixel, colours premultiplied by
    // alpha.
    const auto word = reinterpret_cast<const std::uint32_t*>(row)[x];
    const std::uint32_t alpha = word >> 24;
    const auto channel = [&](int shift) {
      const std::uint32_t value = (word >> shift) & 0xff;
      // Undoes the premultiplying, rounded to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. Alpha 0 has no colour to recover and would divide by zero.
      return static_cast<std::uint8_t>(alpha == 0 ? 0 : (value * 255 + alpha / 2) / alpha);
    };
    pixel = std::array<std::uint8_t, 3>{channel(16), channel(8), channel(0)};
  }
  return pixel;
}

}  // namespace kestrel::e2e
