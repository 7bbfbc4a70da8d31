/*
 * Turns menu items into what Win32 menus take: accelerator table entries, label texts and small
 * bitmaps. Labels and table entries rest on the same key lookup, so a label shows a shortcut only
 * if an entry can be made for it. Characters other than letters and digits are looked up in the
 * keyboard layout in force at the time of the call, so the same item can give another key, or
 * none, under another layout. Icons are shrunk to the menu's size at the given density and
 * premultiplied by alpha.
 */
#include "platform/win32/menu_keys.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/system/wide_text.hpp"

namespace kestrel::win32 {

namespace {

struct NamedKey {
  std::string_view name;  // MenuAccelerator's
  WORD key;
};

// Names match exactly, case included; "space" finds nothing.
constexpr std::array kNamedKeys{
    NamedKey{"Space", VK_SPACE},      NamedKey{"Tab", VK_TAB},        NamedKey{"Enter", VK_RETURN},
    NamedKey{"Escape", VK_ESCAPE},    NamedKey{"Backspace", VK_BACK}, NamedKey{"Delete", VK_DELETE},
    NamedKey{"Insert", VK_INSERT},    NamedKey{"Home", VK_HOME},      NamedKey{"End", VK_END},
    NamedKey{"PageUp", VK_PRIOR},     NamedKey{"PageDown", VK_NEXT},  NamedKey{"Up", VK_UP},
    NamedKey{"Down", VK_DOWN},        NamedKey{"Left", VK_LEFT},      NamedKey{"Right", VK_RIGHT},
};

constexpr int kMenuIconSize = 16;

struct Key {
  WORD key = 0;
  bool shift = false;  // the layout needs Shift to type the character
};

std::optional<Key> key_of(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    // Letters and digits are their own virtual keys on every layout.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return Key{static_cast<WORD>(c), false};
    // A small letter means the same key as its capital and asks for no Shift.
    if (c >= 'a' && c <= 'z') return Key{static_cast<WORD>(c - 'a' + 'A'), false};
    // Through unsigned char, so that a byte above 0x7F is not sign-extended into a different
    // character.
    const SHORT scanned = VkKeyScanW(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    if (scanned == -1) return std::nullopt;
    // Control and Alt in the layout's answer are AltGr, which an accelerator cannot ask for.
    if ((HIBYTE(scanned) & 0x06) != 0) return std::nullopt;
    // On a US layout "+" is Shift with the "=" key, so it gives VK_OEM_PLUS with shift set.
    return Key{LOBYTE(scanned), (HIBYTE(scanned) & 0x01) != 0};
  }
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return Key{named.key, false};
  }
  // A lone "F" was taken as a letter above. "F12" gives VK_F1 + 11, which is VK_F12, as the codes
  // run in sequence; "F0" and "F25" give nothing.
  if (name.size() > 1 && name[0] == 'F') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return Key{static_cast<WORD>(VK_F1 + number - 1), false};
  }
  return std::nullopt;
}

// `&` marks the next character as the mnemonic; a label shows it doubled.
std::wstring literal(const std::string& text) {
  std::wstring wide = wide_from_utf8(text);
  std::wstring out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    // "Save & Exit" becomes "Save && Exit".
    if (c == L'&') out.push_back(L'&');
    out.push_back(c);
  }
  return out;
}

std::wstring accelerator_text(const MenuAccelerator& accelerator) {
  std::wstring text;
  if (accelerator.cmd_or_ctrl || accelerator.ctrl) text += L"Ctrl+";
  if (accelerator.alt) text += L"Alt+";
  if (accelerator.shift) text += L"Shift+";
  // The key is shown as the item names it, so a Shift that only the layout needs is not spelled
  // out.
  return text + wide_from_utf8(accelerator.key);
}

}  // namespace

std::optional<ACCEL> accelerator_entry(const MenuAccelerator& accelerator, WORD command) {
  // An ACCEL has no flag for the Windows key, so such a shortcut cannot be expressed.
  if (accelerator.super) return std::nullopt;
  const auto key = key_of(accelerator.key);
  if (!key) return std::nullopt;
  // The key is a virtual key code; without this flag it would be read as a character code and the
  // Shift and Control flags would not count.
  BYTE flags = FVIRTKEY;
  if (accelerator.cmd_or_ctrl || accelerator.ctrl) flags |= FCONTROL;
  if (accelerator.alt) flags |= FALT;
  if (accelerator.shift || key->shift) flags |= FSHIFT;
  return ACCEL{flags, key->key, command};
}

std::wstring item_label(const MenuItemState& state) {
  std::wstring label = literal(state.text);
  // The command number does not matter here: only whether an entry can be made.
  if (state.accelerator && accelerator_entry(*state.accelerator, 0)) {
    // The menu sets what follows a tab in a column of its own, where shortcuts go.
    label += L'\t' + accelerator_text(*state.accelerator);
  }
  return label;
}

// The caller owns the returned bitmap and frees it with DeleteObject; nullptr means there is no
// icon to show.
HBITMAP menu_bitmap(const DecodedImage& image, UINT dpi) {
  // A buffer shorter than its size claims is refused, which keeps the sampling below inside it.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  // At 144 dpi the side is 24 pixels.
  const auto side = static_cast<std::uint32_t>(MulDiv(kMenuIconSize, static_cast<int>(dpi), 96));
  std::uint32_t width = image.width;
  std::uint32_t height = image.height;
  // Only ever shrinks, keeping the proportions: at side 16 a 64 by 32 image becomes 16 by 8. The
  // floor of 1 keeps a very thin image, such as 100 by 2, from losing its short side.
  if (width > side || height > side) {
    const double factor = static_cast<double>(side) / std::max(width, height);
    width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * factor));
    height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * factor));
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;

  // Each pixel is the mean of the source pixels its cell covers, weighted
  // by alpha, so a transparent edge does not darken the colours beside it.
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t y0 = y * image.height / height;
    const std::uint32_t y1 = std::max(y0 + 1, (y + 1) * image.height / height);
    for (std::uint32_t x = 0; x < width; ++x) {
      // Cells meet without gap or overlap: 40 columns shrunk to 16 give column 0 the source
      // columns 0 and 1, and column 1 those from 2 to 4.
      const std::uint32_t x0 = x * image.width / width;
      const std::uint32_t x1 = std::max(x0 + 1, (x + 1) * image.width / width);
      std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(sy) * image.width + sx) * 4];
          r += p[0] * p[3];
          g += p[1] * p[3];
          b += p[2] * p[3];
          a += p[3];
          ++count;
        }
      }
      // Rows of 32-bit pixels need no padding, so the offset is simply width times 4 for each row.
      std::uint8_t* q = &out[(static_cast<std::size_t>(y) * width + x) * 4];
      // Premultiplied: each channel times alpha / 255, averaged.
      const std::uint64_t whole = 255 * count;
      // Blue comes first in the bitmap, red first in the source. Adding half the divisor rounds to
      // nearest: a single red pixel of alpha 128 sums to 32640, giving red 128 beside alpha 128.
      q[0] = static_cast<std::uint8_t>((b + whole / 2) / whole);
      q[1] = static_cast<std::uint8_t>((g + whole / 2) / whole);
      q[2] = static_cast<std::uint8_t>((r + whole / 2) / whole);
      q[3] = static_cast<std::uint8_t>((a + count / 2) / count);
    }
  }
  GdiFlush();
  return bitmap;
}

}  // namespace kestrel::win32
