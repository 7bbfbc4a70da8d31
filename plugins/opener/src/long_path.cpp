#include "kestrel_opener/long_path.hpp"

#include <array>

namespace kestrel::opener {

namespace {

constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::size_t kMaxLongFormUnits = 260;

// Names the Win32 layer turns into devices, whatever extension follows.
// The superscript digits count as digits there.
constexpr std::array<std::u16string_view, 6> kDeviceNames{u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
constexpr std::array<std::u16string_view, 2> kNumberedDevices{u"COM", u"LPT"};
constexpr std::u16string_view kDeviceDigits = u"0123456789\u00b9\u00b2\u00b3";

bool is_ascii_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool is_device_name(std::u16string_view name) {
  // "nul.txt" and "NUL .txt" name the device as well: the part before the
  // first dot counts, without its trailing spaces.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (auto device : kDeviceNames) {
    if (equal_ignoring_ascii_case(base, device)) return true;
  }
  if (base.size() != 4 || kDeviceDigits.find(base[3]) == std::u16string_view::npos) return false;
  for (auto prefix : kNumberedDevices) {
    if (equal_ignoring_ascii_case(base.substr(0, 3), prefix)) return true;
  }
  return false;
}

bool is_excluded_character(char16_t c) {
  return c < 0x20 || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos;
}

// A name that the ordinary form passes to the file system unchanged: the
// Win32 layer drops trailing dots and spaces, folds "." and "..", and maps
// device names, none of which the long form does. Names that begin with a
// blank are left alone too, as too unusual to be worth the risk.
bool is_ordinary_name(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  if (name.front() == u' ' || name.back() == u'.' || name.back() == u' ') return false;
  for (char16_t c : name) {
    if (is_excluded_character(c)) return false;
  }
  return !is_device_name(name);
}

}  // namespace

std::u16string to_drive_form(std::u16string_view path) {
  const std::u16string original(path);
  if (path.size() > kMaxLongFormUnits || path.substr(0, kLongPrefix.size()) != kLongPrefix) return original;
  const std::u16string_view drive_path = path.substr(kLongPrefix.size());
  // "X:\" and nothing else names the drive's root.
  if (drive_path.size() < 3 || !is_ascii_letter(drive_path[0]) || drive_path[1] != u':' || drive_path[2] != u'\\') {
    return original;
  }
  std::u16string_view rest = drive_path.substr(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\\');
    if (!is_ordinary_name(rest.substr(0, end))) return original;
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
    // A trailing separator leaves an empty last name.
    if (rest.empty()) return original;
  }
  return std::u16string(drive_path);
}

}  // namespace kestrel::opener
