#pragma once
// Text between the shell (UTF-8) and the Windows API (UTF-16).

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::win32 {

// Invalid sequences become U+FFFD rather than failing: these texts are
// shown or used as names, and a partly readable one beats none.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// For names the system acts on (a URL to open, a path), where a patched name
// would name something else: nothing when `text` is not valid UTF-8, with
// the system's last error set to say why.
std::optional<std::wstring> exact_wide_from_utf8(std::string_view text);

}  // namespace kestrel::win32
