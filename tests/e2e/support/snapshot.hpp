#pragma once
// Pictures of what a web view shows, taken through the engine's snapshot
// call while the test spins the main context.

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace kestrel::e2e {

using SnapshotSurface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The visible part of the view as an image surface, or null if the engine
// gives no picture within ten seconds.
SnapshotSurface take_snapshot(WebKitWebView* view);

// Writes the visible part of the view as a PNG; false if the engine gives
// no picture within a few seconds or the file cannot be written.
bool save_snapshot(WebKitWebView* view, const std::filesystem::path& png);

// The red, green and blue of the pixel at (x, y) of the visible part, in
// snapshot pixels (the view's size at scale 1); empty if there is no
// picture, it is not an ARGB32 image, or the point lies outside it.
std::optional<std::array<std::uint8_t, 3>> snapshot_pixel(WebKitWebView* view, int x, int y);

}  // namespace kestrel::e2e
