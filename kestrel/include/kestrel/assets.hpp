#pragma once
// The asset-provider interface: how the shell reaches an application's
// compiled-in front end, and the policy hashes that go with its documents.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrel/result.hpp"

namespace kestrel {

// A normalised asset key: "/" first, "/"-separated, no trailing "/" (the
// root key is "/"), compared as exact bytes.
using StoreKey = std::string;

enum class HashKind { script, style };

struct PolicyHash {
  HashKind kind;
  std::string_view source;  // "'sha256-<base64>'", borrowed constant data
};

struct AssetEntry {
  std::string_view key;
  std::string_view stored;  // the stored (compressed) bytes
};

// A resolved request path: the normalised path, the key that matched and
// the decoded bytes, owned by the caller.
struct ResolvedAsset {
  std::string path;
  StoreKey key;
  std::string bytes;
};

// Receives debug diagnostics; absent means diagnostics are off.
using DiagnosticsSink = std::function<void(std::string_view line)>;

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;

  // Called once when the shell starts; most providers do nothing.
  virtual void setup() {}

  // The decoded bytes for `key`, or nothing when absent or undecodable.
  virtual std::optional<std::string> lookup(std::string_view key) const = 0;

  // Every entry, in table order, with its stored bytes.
  virtual std::vector<AssetEntry> list_entries() const = 0;

  // The hashes for an HTML document: global ones first, then its own.
  virtual std::vector<PolicyHash> csp_hashes_for(std::string_view key) const = 0;

  // Resolves the path part of a request with the fallback chain; the error
  // text is "asset not found: " + the normalised path.
  virtual Result<ResolvedAsset> resolve_path(std::string_view path) const = 0;

  // Attaches a sink for debug diagnostics (asset fallbacks). Not thread-safe:
  // attach before the shell starts serving.
  virtual void set_diagnostics(DiagnosticsSink sink) = 0;
};

}  // namespace kestrel
