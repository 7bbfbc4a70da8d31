#include "kestrel_opener/os.hpp"

// Windows reads the system's message table itself (os_windows.cpp): the C++
// library's text for a Win32 code drops the system's final period.
#ifndef _WIN32

namespace kestrel::opener {

std::string system_error_text(std::error_code code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace kestrel::opener

#endif
