// What a Win32 menu item is made of: accelerator-table entries, labels and
// icon bitmaps. Character keys are read through the US layout the tests
// run with.
#include <gtest/gtest.h>

#include "platform/win32/menu_keys.hpp"

namespace kestrel::win32 {
namespace {

// Sets cmd_or_ctrl, not ctrl; a test that needs ctrl or super sets that field itself on the
// result.
MenuAccelerator keys(std::string key, bool ctrl = false, bool alt = false, bool shift = false) {
  MenuAccelerator accelerator;
  accelerator.cmd_or_ctrl = ctrl;
  accelerator.alt = alt;
  accelerator.shift = shift;
  accelerator.key = std::move(key);
  return accelerator;
}

TEST(MenuKeys, AcceleratorsBecomeVirtualKeysWithTheirModifiers) {
  struct Case {
    MenuAccelerator accelerator;
    BYTE flags;
    WORD key;
  };
  // Control asked for through ctrl instead of cmd_or_ctrl; both must end in FCONTROL.
  MenuAccelerator plain_ctrl = keys("Q");
  plain_ctrl.ctrl = true;
  const Case cases[] = {
      {keys("S", true), FVIRTKEY | FCONTROL, 'S'},
      {plain_ctrl, FVIRTKEY | FCONTROL, 'Q'},
      {keys("5", false, true), FVIRTKEY | FALT, '5'},
      {keys("F12", false, false, true), FVIRTKEY | FSHIFT, VK_F12},
      {keys("F24"), FVIRTKEY, VK_F24},
      {keys("PageDown", true, true, true), FVIRTKEY | FCONTROL | FALT | FSHIFT, VK_NEXT},
      {keys("Enter"), FVIRTKEY, VK_RETURN},
      {keys("Backspace", true), FVIRTKEY | FCONTROL, VK_BACK},
      {keys("-", true), FVIRTKEY | FCONTROL, VK_OEM_MINUS},
      {keys(",", true), FVIRTKEY | FCONTROL, VK_OEM_COMMA},
      {keys("`"), FVIRTKEY, VK_OEM_3},
      // Typed with Shift on this layout: the key that types it, with Shift.
      {keys("+", true), FVIRTKEY | FCONTROL | FSHIFT, VK_OEM_PLUS},
      {keys("=", true), FVIRTKEY | FCONTROL, VK_OEM_PLUS},
  };
  for (const Case& c : cases) {
    const auto entry = accelerator_entry(c.accelerator, 42);
    ASSERT_TRUE(entry) << c.accelerator.key;
    EXPECT_EQ(entry->fVirt, c.flags) << c.accelerator.key;
    EXPECT_EQ(entry->key, c.key) << c.accelerator.key;
    EXPECT_EQ(entry->cmd, 42) << c.accelerator.key;
  }
}

TEST(MenuKeys, KeysATableCannotHoldGiveNoEntryAndShowNoAccelerator) {
  // S with cmd_or_ctrl gives an entry in the test above. The fVirt flags cover Shift, Control and
  // Alt but have none for the Windows key, so super rules an entry out.
  MenuAccelerator super = keys("S");
  super.super = true;
  // F24 is the last function key with a virtual-key code, so F25 has nothing to map to.
  for (const MenuAccelerator& accelerator : {super, keys("F25"), keys("Fn"), keys("Hyper")}) {
    EXPECT_FALSE(accelerator_entry(accelerator, 1)) << accelerator.key;
    MenuItemState state;
    state.text = "Save";
    state.accelerator = accelerator;
    // The label is the bare text, without even the tab, so the menu doesn't show a key that would
    // do nothing.
    EXPECT_EQ(item_label(state), L"Save") << accelerator.key;
  }
}

TEST(MenuKeys, LabelsKeepAmpersandsAndShowTheAcceleratorAfterATab) {
  struct Case {
    std::string text;
    std::optional<MenuAccelerator> accelerator;
    std::wstring label;
  };
  // A single ampersand in a menu label underlines the next character, so each one is doubled: R&D
  // becomes R&&D, and two become four. The text comes in as UTF-8, where c3 a9 is U+00E9.
  const Case cases[] = {
      {"Open", std::nullopt, L"Open"},
      {"R&D", std::nullopt, L"R&&D"},
      {"&&", std::nullopt, L"&&&&"},
      {"Save", keys("S", true), L"Save\tCtrl+S"},
      {"Everything", keys("Delete", true, true, true), L"Everything\tCtrl+Alt+Shift+Delete"},
      {"Caf\xC3\xA9", keys("F5"), L"Caf\u00e9\tF5"},
  };
  for (const Case& c : cases) {
    MenuItemState state;
    state.text = c.text;
    state.accelerator = c.accelerator;
    EXPECT_EQ(item_label(state), c.label) << c.text;
  }
}

struct Pixels {
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint8_t> bgra;
};

// Copies the pixels out, since the bits belong to the bitmap and go when the caller deletes it.
// Rows of 32-bit pixels need no padding, so width * height * 4 bytes cover the whole image.
Pixels read(HBITMAP bitmap) {
  DIBSECTION section{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section; for another bitmap it returns a
  // smaller size.
  EXPECT_EQ(GetObjectW(bitmap, sizeof(section), &section), static_cast<int>(sizeof(section)));
  Pixels pixels{section.dsBm.bmWidth, section.dsBm.bmHeight, {}};
  EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
  const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
  pixels.bgra.assign(bits, bits + static_cast<std::size_t>(pixels.width) * pixels.height * 4);
  return pixels;
}

TEST(MenuKeys, IconsArePremultipliedAndFitTheMenuIconSize) {
  // Opaque red, half-transparent white, clear, opaque blue: in memory the
  // top row first, as blue, green, red, alpha.
  const DecodedImage small{{255, 0, 0, 255, 255, 255, 255, 128, 9, 9, 9, 0, 0, 0, 255, 255}, 2, 2};
  HBITMAP bitmap = menu_bitmap(small, 96);
  ASSERT_NE(bitmap, nullptr);
  const Pixels kept = read(bitmap);
  DeleteObject(bitmap);
  EXPECT_EQ(kept.width, 2);
  EXPECT_EQ(kept.height, 2);
  // Each colour is scaled by alpha / 255, and red and blue trade places: white at alpha 128 gives
  // 128 in all four bytes, and the clear pixel's 9, 9, 9 drops to 0.
  EXPECT_EQ(kept.bgra, (std::vector<std::uint8_t>{0, 0, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0, 255, 0, 0, 255}));

  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    UINT dpi;
    LONG shown_width;
    LONG shown_height;
  };
  // The icon must fit a square of 16 pixels at 96 dpi that grows with the dpi: 144 gives 24 and
  // 192 gives 32. The shape is kept, so 10x40 at 192 becomes 8x32, and a smaller image isn't
  // enlarged, so 12x12 stays as it is.
  const Case cases[] = {
      {64, 32, 96, 16, 8}, {16, 16, 96, 16, 16}, {64, 64, 144, 24, 24}, {10, 40, 192, 8, 32}, {12, 12, 192, 12, 12},
  };
  for (const Case& c : cases) {
    // Half the pixels opaque green, half clear: the mean keeps the colour
    // and halves the alpha, as premultiplied pixels must.
    DecodedImage image{{}, c.width, c.height};
    for (std::uint32_t i = 0; i < c.width * c.height; ++i) {
      const bool opaque = (i % c.width + i / c.width) % 2 == 0;
      image.rgba.insert(image.rgba.end(), {0, 200, 0, static_cast<std::uint8_t>(opaque ? 255 : 0)});
    }
    bitmap = menu_bitmap(image, c.dpi);
    ASSERT_NE(bitmap, nullptr);
    const Pixels shown = read(bitmap);
    DeleteObject(bitmap);
    EXPECT_EQ(shown.width, c.shown_width) << c.width << "x" << c.height << " at " << c.dpi;
    EXPECT_EQ(shown.height, c.shown_height) << c.width << "x" << c.height << " at " << c.dpi;
    // Where each shown pixel covers an even square of the checkerboard.
    const std::uint32_t cell = c.width / static_cast<std::uint32_t>(c.shown_width);
    // 64x32 at 96 dpi has cells of 4 and goes on to the colour check. 16x16 has cells of 1, with
    // nothing to average. 64x64 at 144 dpi rounds down to cells of 2, but 2 * 24 is 48, not 64, so
    // the height comparison leaves it out.
    const bool even = cell > 1 && cell % 2 == 0 && c.width % cell == 0;
    if (even && c.height == cell * static_cast<std::uint32_t>(c.shown_height)) {
      // Half of 200 is 100, and half of 255 is 127.5, rounded up to 128.
      EXPECT_EQ(std::vector<std::uint8_t>(shown.bgra.begin(), shown.bgra.begin() + 4),
                (std::vector<std::uint8_t>{0, 100, 0, 128}))
          << c.width << "x" << c.height;
    }
  }

  // Input without pixels gives no bitmap, and neither does a 1x1 image with three of its four
  // bytes.
  EXPECT_EQ(menu_bitmap(DecodedImage{{}, 0, 0}, 96), nullptr);
  EXPECT_EQ(menu_bitmap(DecodedImage{{1, 2, 3}, 1, 1}, 96), nullptr) << "fewer bytes than pixels";
}

}  // namespace
}  // namespace kestrel::win32
