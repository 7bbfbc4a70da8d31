// Runs Velmora's start-up with a context builder that fails, the way the
// argument says: "error" returns an error, "throw" lets an exception escape.
#include <stdexcept>
#include <string>

#include "lib.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "error";
  velmora::run_with([mode]() -> kestrel::Result<kestrel::AppContext> {
    if (mode == "throw") throw std::runtime_error("escaped");
    return kestrel::Error{"broken"};
  });
}
