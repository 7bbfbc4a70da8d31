#pragma once
// The system's own description of a Win32 error code.

#include <string>

namespace kestrel::win32 {

// "<the system's message> (os error <code>)", such as "Access is denied.
// (os error 5)"; "(os error <code>)" alone when the system has no message
// for the code.
std::string system_error_text(unsigned long code);

}  // namespace kestrel::win32
