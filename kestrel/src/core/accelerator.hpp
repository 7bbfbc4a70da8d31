#pragma once
// Keyboard accelerators as pages write them, "CmdOrCtrl+Shift+S": modifiers
// and exactly one key, joined by `+`, in any letter case, with spaces
// around the parts allowed. The key comes last. The result is the
// platform's MenuAccelerator; each backend maps it to its own key codes.
//
// Modifiers: CmdOrCtrl (CommandOrControl, CmdOrControl, CommandOrCtrl),
// Ctrl (Control), Alt (Option), Shift, Super (Cmd, Command, Meta).
// Keys: letters, digits, F1 to F24, the names listed at MenuAccelerator
// (Enter also as Return, Escape as Esc, Delete as Del, the arrows also as
// ArrowUp, ...), Plus, Minus, the punctuation keys by their character
// (`-` `=` `[` `]` `\` `;` `'` `,` `.` `/` and the backquote) or by name
// (Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Comma,
// Period, Slash, Backquote). `+` itself is written Plus.

#include <string>
#include <string_view>

#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"

namespace kestrel {

// An error names the whole text and what is wrong with it.
Result<MenuAccelerator> parse_accelerator(std::string_view text);

// The accelerator in the form the parser reads, modifiers in a fixed order:
// "CmdOrCtrl+Super+Ctrl+Alt+Shift+<key>", with `+` and `-` as Plus and Minus.
std::string accelerator_text(const MenuAccelerator& accelerator);

}  // namespace kestrel
