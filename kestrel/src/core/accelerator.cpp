/*
 * Converts accelerator text to a MenuAccelerator and back. parse_accelerator cuts the text at each
 * plus sign, trims the parts and tries each as a modifier before trying it as a key; two constant
 * tables map lower-case spellings to one flag or one canonical key name. accelerator_text goes the
 * other way from the flags and the key. The functions keep no state between calls, but the key
 * names one writes must stay readable by the other.
 */
#include "core/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

namespace kestrel {

namespace {

// Lookups compare `written` with lower-cased input, so an entry with a capital letter there would
// never match.
struct Name {
  std::string_view written;    // lower case
  std::string_view canonical;  // MenuAccelerator's `key`
};

// Several spellings may share one canonical name, so "Esc" is written back as "Escape". A new
// canonical name longer than one character needs its own lower-case form as an entry, or
// accelerator_text would produce text the parser refuses.
constexpr std::array kKeyNames{
    Name{"space", "Space"},         Name{"tab", "Tab"},           Name{"enter", "Enter"},
    Name{"return", "Enter"},        Name{"escape", "Escape"},     Name{"esc", "Escape"},
    Name{"backspace", "Backspace"}, Name{"delete", "Delete"},     Name{"del", "Delete"},
    Name{"insert", "Insert"},       Name{"home", "Home"},         Name{"end", "End"},
    Name{"pageup", "PageUp"},       Name{"pagedown", "PageDown"}, Name{"up", "Up"},
    Name{"arrowup", "Up"},          Name{"down", "Down"},         Name{"arrowdown", "Down"},
    Name{"left", "Left"},           Name{"arrowleft", "Left"},    Name{"right", "Right"},
    Name{"arrowright", "Right"},    Name{"plus", "+"},            Name{"minus", "-"},
    Name{"equal", "="},             Name{"bracketleft", "["},     Name{"bracketright", "]"},
    Name{"backslash", "\\"},        Name{"semicolon", ";"},       Name{"quote", "'"},
    Name{"comma", ","},             Name{"period", "."},          Name{"slash", "/"},
    Name{"backquote", "`"},
};

// The plus sign is absent because split_parts consumes it as the separator; that key is reached
// only through the name "plus".
constexpr std::string_view kPunctuation = "-=[]\\;',./`";

// cmd_or_ctrl is kept as a modifier of its own, not resolved here, so "CmdOrCtrl+Ctrl+S" sets two
// flags and is no repeat.
enum class Modifier { cmd_or_ctrl, super, ctrl, alt, shift };

struct ModifierName {
  std::string_view written;  // lower case
  Modifier modifier;
};

// Spellings of one modifier count as the same: "Cmd+Meta+K" is refused as giving it twice.
constexpr std::array kModifierNames{
    ModifierName{"cmdorctrl", Modifier::cmd_or_ctrl},
    ModifierName{"commandorcontrol", Modifier::cmd_or_ctrl},
    ModifierName{"cmdorcontrol", Modifier::cmd_or_ctrl},
    ModifierName{"commandorctrl", Modifier::cmd_or_ctrl},
    ModifierName{"super", Modifier::super},
    ModifierName{"cmd", Modifier::super},
    ModifierName{"command", Modifier::super},
    ModifierName{"meta", Modifier::super},
    ModifierName{"ctrl", Modifier::ctrl},
    ModifierName{"control", Modifier::ctrl},
    ModifierName{"alt", Modifier::alt},
    ModifierName{"option", Modifier::alt},
    ModifierName{"shift", Modifier::shift},
};

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns a view into the caller's text. Line breaks are not stripped, so they stay in the part
// and make its name unknown.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An empty result is not an error: the parser then tries the part as a key.
std::optional<Modifier> modifier_named(std::string_view part) {
  const std::string written = lower(part);
  for (const auto& name : kModifierNames) {
    if (name.written == written) return name.modifier;
  }
  return std::nullopt;
}

// F1 to F24, without leading zeros.
std::optional<std::string> function_key(std::string_view written) {
  // Expects lower-case input. The length limit keeps the number at two digits, so it cannot
  // overflow, and the test for '0' refuses "f0" and "f01".
  if (written.size() < 2 || written.size() > 3 || written[0] != 'f' || written[1] == '0') return std::nullopt;
  int number = 0;
  for (char c : written.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "f12" the number goes 0, 1, 12 and the result is "F12"; "f25" also gets through this
    // loop and is refused by the range test below.
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 24) return std::nullopt;
  return "F" + std::to_string(number);
}

std::optional<std::string> key_named(std::string_view part) {
  // Size counts bytes, so a lone "f" is the letter F, while a non-ASCII character in UTF-8 goes on
  // to the name lookup and fails there.
  if (part.size() == 1) {
    const char c = part[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
    if (kPunctuation.find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  const std::string written = lower(part);
  for (const auto& name : kKeyNames) {
    if (name.written == written) return std::string(name.canonical);
  }
  return function_key(written);
}

// Returns a reference into `accelerator`, which lets the parser test and set a flag through one
// name.
bool& flag(MenuAccelerator& accelerator, Modifier modifier) {
  switch (modifier) {
    case Modifier::cmd_or_ctrl:
      return accelerator.cmd_or_ctrl;
    case Modifier::super:
      return accelerator.super;
    case Modifier::ctrl:
      return accelerator.ctrl;
    case Modifier::alt:
      return accelerator.alt;
    case Modifier::shift:
      break;
  }
  return accelerator.shift;
}

// Gives one part more than there are plus signs and keeps empty ones: "Ctrl++" becomes "Ctrl", ""
// and "". The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto plus = text.find('+');
    parts.push_back(trim(text.substr(0, plus)));
    if (plus == std::string_view::npos) return parts;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace

Result<MenuAccelerator> parse_accelerator(std::string_view text) {
  const std::string quoted = "`" + std::string(text) + "`";
  auto fail = [&](const std::string& why) { return Error{"invalid accelerator " + quoted + ": " + why}; };
  // Checked before splitting, since blank text would yield one empty part and the less fitting
  // message about Plus.
  if (trim(text).empty()) return Error{"invalid accelerator " + quoted + ": it is empty"};

  MenuAccelerator accelerator;
  std::optional<std::string_view> key_part;
  for (std::string_view part : split_parts(text)) {
    if (part.empty()) return fail("a part is empty (the + key is written Plus)");
    if (auto modifier = modifier_named(part)) {
      // Reached for "S+Ctrl": the modifier is known, but a key has already been taken.
      if (key_part) return fail("the key `" + std::string(*key_part) + "` must come last");
      bool& on = flag(accelerator, *modifier);
      if (on) return fail("the modifier `" + std::string(part) + "` is given twice");
      on = true;
      continue;
    }
    if (key_part) return fail("more than one key (`" + std::string(*key_part) + "` and `" + std::string(part) + "`)");
    auto key = key_named(part);
    if (!key) return fail("unknown key `" + std::string(part) + "`");
    // Keeps the spelling as written, so a later message quotes "esc" and not "Escape".
    key_part = part;
    accelerator.key = std::move(*key);
  }
  if (!key_part) return fail("no key, only modifiers");
  return accelerator;
}

// Expects a non-empty key: with only ctrl set and no key the result is "Ctrl+", which the parser
// refuses.
std::string accelerator_text(const MenuAccelerator& accelerator) {
  std::string text;
  const std::pair<bool, std::string_view> modifiers[] = {{accelerator.cmd_or_ctrl, "CmdOrCtrl"},
                                                         {accelerator.super, "Super"},
                                                         {accelerator.ctrl, "Ctrl"},
                                                         {accelerator.alt, "Alt"},
                                                         {accelerator.shift, "Shift"}};
  for (const auto& [on, name] : modifiers) {
    if (on) (text += name) += '+';
  }
  // A bare plus sign would give "Ctrl++", which splits into empty parts and fails to parse. A bare
  // "-" would parse, so Minus only settles the written form.
  if (accelerator.key == "+") return text + "Plus";
  if (accelerator.key == "-") return text + "Minus";
  return text + accelerator.key;
}

}  // namespace kestrel
