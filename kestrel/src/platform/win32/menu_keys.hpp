#pragma once
// What a Win32 menu item needs from the platform's plain data: the
// accelerator as an accelerator-table entry and as the text shown after the
// item's label, the label itself, and an icon's RGBA pixels as a bitmap of
// menu size.

#include <windows.h>

#include <optional>
#include <string>

#include "kestrel/platform.hpp"

namespace kestrel::win32 {

// The entry that sends `command` for the accelerator: a virtual key with
// FCONTROL, FALT and FSHIFT (CmdOrCtrl is Control here). A character key
// is the key that types it on the keyboard layout in use, with Shift when
// the layout needs it ("+" is Shift and the = key on a US layout).
// Nothing for a key the layout lacks, or with Super, which accelerator
// tables cannot hold.
std::optional<ACCEL> accelerator_entry(const MenuAccelerator& accelerator, WORD command);

// What an item shows: its text with `&` kept literal (not a mnemonic),
// then, for an accelerator the item can take, a tab and "Ctrl+Alt+Shift+<key>".
std::wstring item_label(const MenuItemState& state);

// A 32-bit top-down bitmap with premultiplied alpha, as menus draw one,
// the image scaled down if need be to fit the menu icon size (16 logical
// pixels) at `dpi`. Null for an empty image.
HBITMAP menu_bitmap(const DecodedImage& image, UINT dpi);

}  // namespace kestrel::win32
