// Accelerator texts as pages write them: what each well-formed text means,
// and the text of every kind of mistake.
#include "core/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

struct Case {
  std::string input;
  std::string want;  // accelerator_text of the result, or the rejection text
  // Rows that should parse leave this out; a rejection row must set it to false, or the outcome
  // check in check() fails before the message is compared.
  bool ok = true;
};

// The outcome is settled first, because `want` means a canonical text or a message depending on
// it. A wrong outcome leaves this helper, so the rows after it are not tried; a wrong text is
// recorded and the loop goes on.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto got = parse_accelerator(c.input);
    ASSERT_EQ(got.ok(), c.ok) << "input `" << c.input << "`" << (got.ok() ? "" : ": " + got.error().message);
    EXPECT_EQ(got.ok() ? accelerator_text(*got) : got.error().message, c.want) << "input `" << c.input << "`";
  }
}

// Results are compared through accelerator_text, so each row pins the canonical spelling:
// `ctrl+option+del` comes back as `Ctrl+Alt+Delete`. Modifiers print in a fixed order whatever
// order they were written in, which the F24 row shows by giving CmdOrCtrl last and getting it
// first.
TEST(Accelerator, ReadsModifiersAndKeysInAnyCase) {
  check({
      {"CmdOrCtrl+Shift+S", "CmdOrCtrl+Shift+S"},
      {"commandorcontrol+s", "CmdOrCtrl+S"},
      {"CmdOrControl+Q", "CmdOrCtrl+Q"},
      {"CommandOrCtrl+Q", "CmdOrCtrl+Q"},
      {"Control+Alt+Delete", "Ctrl+Alt+Delete"},
      {"ctrl+option+del", "Ctrl+Alt+Delete"},
      {"Cmd+1", "Super+1"},
      {"Super+Ctrl+Alt+Shift+CmdOrCtrl+F24", "CmdOrCtrl+Super+Ctrl+Alt+Shift+F24"},
      {"a", "A"},
      {"0", "0"},
      {"F1", "F1"},
      {"f12", "F12"},
      {"Shift+Return", "Shift+Enter"},
      {"Esc", "Escape"},
      {"ArrowUp", "Up"},
      {"Alt+pagedown", "Alt+PageDown"},
      {"Ctrl+Plus", "Ctrl+Plus"},
      {"Ctrl+Minus", "Ctrl+Minus"},
      {"Ctrl+-", "Ctrl+Minus"},
      {"Ctrl+=", "Ctrl+="},
      {"Ctrl+Equal", "Ctrl+="},
      {"Ctrl+,", "Ctrl+,"},
      {"Ctrl+Comma", "Ctrl+,"},
      {"Ctrl+`", "Ctrl+`"},
      {"Ctrl+Backslash", "Ctrl+\\"},
      {"Space", "Space"},
      {" Ctrl + S ", "Ctrl+S"},  // spaces around parts are allowed
  });
}

// Messages quote the input and the offending part as written, spaces and case included. Aliases
// count as the same modifier, so `Command+Meta+x` is a repeat, and `Ctrl++` splits into `Ctrl` and
// two empty parts. Function keys stop at F24 and take no leading zero.
TEST(Accelerator, RejectsEveryMalformedText) {
  check({
      {"", "invalid accelerator ``: it is empty", false},
      {"   ", "invalid accelerator `   `: it is empty", false},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key, only modifiers", false},
      {"Shift", "invalid accelerator `Shift`: no key, only modifiers", false},
      {"Ctrl+A+B", "invalid accelerator `Ctrl+A+B`: more than one key (`A` and `B`)", false},
      {"Ctrl+Control+S", "invalid accelerator `Ctrl+Control+S`: the modifier `Control` is given twice", false},
      {"Shift+shift+S", "invalid accelerator `Shift+shift+S`: the modifier `shift` is given twice", false},
      {"Command+Meta+x", "invalid accelerator `Command+Meta+x`: the modifier `Meta` is given twice", false},
      {"Ctrl+Foo", "invalid accelerator `Ctrl+Foo`: unknown key `Foo`", false},
      {"Ctrl+Page Up", "invalid accelerator `Ctrl+Page Up`: unknown key `Page Up`", false},
      {"Ctrl+", "invalid accelerator `Ctrl+`: a part is empty (the + key is written Plus)", false},
      {"Ctrl++", "invalid accelerator `Ctrl++`: a part is empty (the + key is written Plus)", false},
      {"+S", "invalid accelerator `+S`: a part is empty (the + key is written Plus)", false},
      {"Ctrl+ +S", "invalid accelerator `Ctrl+ +S`: a part is empty (the + key is written Plus)", false},
      {"S+Ctrl", "invalid accelerator `S+Ctrl`: the key `S` must come last", false},
      {"F0", "invalid accelerator `F0`: unknown key `F0`", false},
      {"F25", "invalid accelerator `F25`: unknown key `F25`", false},
      {"F01", "invalid accelerator `F01`: unknown key `F01`", false},
      {"Ctrl+é", "invalid accelerator `Ctrl+é`: unknown key `é`", false},
      {"Ctrl+!", "invalid accelerator `Ctrl+!`: unknown key `!`", false},
  });
}

// Checks the parsed fields instead of the text: CmdOrCtrl beside Ctrl is no repeat, and it sets
// neither `super` nor anything that would settle the platform's choice early.
TEST(Accelerator, CmdOrCtrlStaysDistinctFromCtrlForTheBackendToMap) {
  auto both = parse_accelerator("CmdOrCtrl+Ctrl+K");
  ASSERT_TRUE(both.ok()) << both.error().message;
  EXPECT_TRUE(both->cmd_or_ctrl);
  EXPECT_TRUE(both->ctrl);
  EXPECT_FALSE(both->super);
  EXPECT_EQ(both->key, "K");
}

}  // namespace
}  // namespace kestrel
