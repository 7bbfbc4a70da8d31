#pragma once
// A throw-away desktop for tests that let GIO open things for real: private
// XDG folders whose only application, the recorder, is the default handler
// for web, mail and phone URLs and for folders, and writes every argument it
// gets as one line of a record file. Apply its environment before anything
// in the process asks GLib for the XDG folders (GLib reads them once).
//
// Header-only so that any test program can include it.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrel::opener::testing {

// The recorder gets local files as paths or as file URIs, as GIO sees fit
// for the application; this gives the path either way.
inline std::string as_local_path(const std::string& recorded) {
  gchar* path = g_filename_from_uri(recorded.c_str(), nullptr, nullptr);
  if (path == nullptr) return recorded;
  std::string text = path;
  g_free(path);
  return text;
}

class DesktopSandbox {
 public:
  DesktopSandbox() {
    std::string templ = (std::filesystem::temp_directory_path() / "kestrel-opener-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = templ;
    for (const char* dir : {"data/applications", "config", "system-data", "system-config", "bin"}) {
      std::filesystem::create_directories(root_ / dir);
    }

    const auto recorder = root_ / "bin" / kRecorderName;
    write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record_file().string() + "'\n");
    ::chmod(recorder.c_str(), 0755);

    write(root_ / "data/applications/recorder.desktop",
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Recorder\n"
          "Exec=" + recorder.string() + " %U\n"
          "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;"
          "x-scheme-handler/tel;inode/directory;\n");

    std::string defaults = "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                             "x-scheme-handler/tel", "inode/directory"}) {
      defaults += std::string(type) + "=recorder.desktop\n";
    }
    write(root_ / "config/mimeapps.list", defaults);
  }

  ~DesktopSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  DesktopSandbox(const DesktopSandbox&) = delete;
  DesktopSandbox& operator=(const DesktopSandbox&) = delete;

  static constexpr const char* kRecorderName = "kestrel-recorder";

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path record_file() const { return root_ / "record.txt"; }
  std::filesystem::path recorder() const { return root_ / "bin" / kRecorderName; }

  // XDG folders (the system ones empty, so nothing installed on the machine
  // takes part) and PATH with the recorder's folder first.
  std::vector<std::pair<std::string, std::string>> environment() const {
    const char* path = std::getenv("PATH");
    return {
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_DATA_DIRS", (root_ / "system-data").string()},
        {"XDG_CONFIG_DIRS", (root_ / "system-config").string()},
        {"PATH", (root_ / "bin").string() + (path ? std::string(":") + path : std::string())},
    };
  }

  void apply_environment() const {
    for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value.c_str(), 1);
    // Desktop-specific default lists would take precedence over ours.
    ::unsetenv("XDG_CURRENT_DESKTOP");
  }

  std::vector<std::string> recorded() const {
    std::ifstream in(record_file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until the recorder has written at least `count` lines.
  std::vector<std::string> wait_for_lines(std::size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto lines = recorded();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lines = recorded();
    }
    return lines;
  }

  void clear_record() const {
    std::error_code ec;
    std::filesystem::remove(record_file(), ec);
  }

 private:
  static void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::filesystem::path root_;
};

}  // namespace kestrel::opener::testing
