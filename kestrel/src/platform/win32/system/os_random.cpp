// The system's random source on Windows: ProcessPrng, the generator that
// Windows 10 and later give every process, looked up at run time because
// older systems (and Wine) lack it; otherwise BCryptGenRandom with the
// system's preferred generator.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <string>

#include "core/os_random.hpp"

namespace kestrel {

namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFn find_process_prng() {
  HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // The module stays loaded for the life of the process.
  return reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
}

}  // namespace

Result<void> fill_random(std::span<std::uint8_t> out) {
  static const ProcessPrngFn process_prng = find_process_prng();
  if (process_prng != nullptr) {
    // Documented never to fail once the module is loaded.
    process_prng(out.data(), out.size());
    return {};
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max()));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return make_error("BCryptGenRandom failed: NTSTATUS " + std::to_string(static_cast<unsigned long>(status)));
    }
    done += chunk;
  }
  return {};
}

}  // namespace kestrel
