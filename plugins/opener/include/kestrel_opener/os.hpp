#pragma once
// What the opener asks of the operating system. The plugin decides what may
// be opened; an implementation of this interface only does it.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "kestrel/result.hpp"

namespace kestrel::opener {

class Os {
 public:
  virtual ~Os() = default;
  // Opens a URL with the default handler of its scheme. A URL is never
  // looked up in the file system, even where a folder of that name exists.
  virtual Result<void> open_url(const std::string& url) = 0;
  // Opens a file or folder with the desktop's default handler for it.
  virtual Result<void> open_path(const std::string& path) = 0;
  // Starts the application `app` (a path, or a name looked up in PATH) with
  // `target` as its single argument.
  virtual Result<void> open_with(const std::string& target, const std::string& app) = 0;
  // Shows `item` selected in a file manager, or at least opens `parent`.
  // Both are canonical and `parent` is the folder that holds `item`.
  virtual Result<void> reveal(const std::filesystem::path& item, const std::filesystem::path& parent) = 0;
};

// The implementation for the platform the program was built for.
std::shared_ptr<Os> make_system_os();

// "<the system's message> (os error <code>)".
std::string system_error_text(std::error_code code);

}  // namespace kestrel::opener
