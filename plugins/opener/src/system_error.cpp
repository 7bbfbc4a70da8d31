#include "kestrel_opener/os.hpp"

namespace kestrel::opener {

std::string system_error_text(std::error_code code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace kestrel::opener
