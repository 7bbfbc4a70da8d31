#include "lib.hpp"

#ifdef _WIN32
// The Windows build links the Unicode entry point (-municode); the program
// reads no arguments either way.
int wmain() {
  velmora::run();
  return 0;
}
#else
int main() { velmora::run(); }
#endif
