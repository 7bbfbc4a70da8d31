#include "platform/win32/window_icon.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/system/system_error_text.hpp"

namespace kestrel::win32 {

Result<HICON> icon_from_rgba(const Image& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || image.width > 0x7FFF || image.height > 0x7FFF || image.rgba.size() != pixels * 4) {
    return Error{"the window icon is not " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " RGBA pixels"};
  }
  const LONG width = static_cast<LONG>(image.width);
  const LONG height = static_cast<LONG>(image.height);

  // A top-down 32-bit colour bitmap whose fourth byte is the alpha that
  // the system blends with; its pixels are BGRA, not premultiplied.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = -height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return Error{"cannot make the window icon: " + system_error_text(GetLastError())};
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::uint8_t* in = image.rgba.data();
  for (std::uint64_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
  }

  // The alpha channel decides; the monochrome mask, all zero, lets every
  // pixel through where something draws without alpha. Its rows are
  // padded to 16 bits.
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((width + 15) / 16 * 2 * height), 0);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  const DWORD error = GetLastError();
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  if (icon == nullptr) return Error{"cannot make the window icon: " + system_error_text(error)};
  return icon;
}

}  // namespace kestrel::win32
