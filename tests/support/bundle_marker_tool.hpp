#pragma once
// The command-line side shared by the executable-file marker readers (ELF
// and PE): read the file named by the one argument, take the marker text
// from it with the reader given, and print the bundle type the shell's own
// rules make of that text, or "null". A file the reader cannot follow is an
// error (status 2), never "null".

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "kestrel/bundle.hpp"
#include "kestrel/result.hpp"

namespace kestrel::test_support {

using MarkerReader = Result<std::string> (*)(const std::string& file);

inline int bundle_marker_tool_main(int argc, char** argv, const char* tool, MarkerReader marker_text) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <executable>\n", tool);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto text = marker_text(file);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", argv[1], text.error().message.c_str());
    return 2;
  }
  const auto type = bundle_type_from_marker(*text);
  std::printf("%s\n", type ? std::string(bundle_type_name(*type)).c_str() : "null");
  return 0;
}

}  // namespace kestrel::test_support
