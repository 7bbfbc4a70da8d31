#pragma once
// A new folder under the system's temporary folder, removed with the object.
//
// Header-only so that any test program can include it.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kestrel::opener::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    std::filesystem::path candidate;
    do {
      candidate = std::filesystem::temp_directory_path() / ("kestrel-opener-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(candidate));  // throws when none can be made
    path_ = std::filesystem::canonical(candidate);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Canonical, so that it reads as the system resolves paths inside it.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kestrel::opener::testing
