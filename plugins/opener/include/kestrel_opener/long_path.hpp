#pragma once
// Windows paths in the "\\?\" long form ("\\?\C:\dir\file") and in the
// ordinary drive form ("C:\dir\file"). The system resolves paths to the long
// form, while parts of the shell accept only the ordinary one. Pure text
// work, so it is the same on every platform.

#include <string>
#include <string_view>

namespace kestrel::opener {

// The ordinary drive form of a long-form path, where both name the same file:
// a drive letter, then only ordinary Win32 names (no reserved device name
// such as CON or COM1, no leading blank, no trailing dot or space, no
// character that Win32 names exclude, no "." or ".." and no empty one), and
// the whole long-form text under 261 UTF-16 units so that the ordinary form
// fits MAX_PATH with its terminating NUL. Any other text is returned as it is.
std::u16string to_drive_form(std::u16string_view path);

}  // namespace kestrel::opener
