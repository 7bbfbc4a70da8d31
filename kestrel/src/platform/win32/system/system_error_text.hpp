#pragma once
// The system's own description of a Win32 error code.

#include <string>

namespace kestrel::win32 {

// The system's message for `code` as it words it, without the line break
// it ends with; empty when the system has none.
std::string system_message(unsigned long code);

// "<the system's message> (os error <code>)", such as "Access is denied.
// (os error 5)"; "(os error <code>)" alone when the system has no message
// for the code.
std::string system_error_text(unsigned long code);

}  // namespace kestrel::win32
