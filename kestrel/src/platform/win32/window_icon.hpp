#pragma once
// A window icon from the shell's RGBA pixels.

#include <windows.h>

#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"

namespace kestrel::win32 {

// An icon of the image's size with its alpha channel; the caller destroys
// it with DestroyIcon. An image whose byte count is not width x height x 4,
// or that is empty, is an error.
Result<HICON> icon_from_rgba(const Image& image);

}  // namespace kestrel::win32
