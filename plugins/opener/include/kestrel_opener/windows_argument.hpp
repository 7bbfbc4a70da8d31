#pragma once
// One argument on a Windows command line. A Windows program receives its
// arguments as one text and splits it itself, by the rules of
// CommandLineToArgvW (the C runtime's are the same): blanks separate,
// double quotes group, and backslashes escape only where a quote follows.

#include <string>
#include <string_view>

namespace kestrel::opener {

// `argument` written so that those rules give it back as exactly one
// argument: as it is when it is non-empty and has no blank or quote,
// otherwise in quotes with its quotes and the backslashes before them
// escaped.
std::string quote_windows_argument(std::string_view argument);

}  // namespace kestrel::opener
