#pragma once
// An asset provider over a constant table compiled into the program: each
// entry is one complete Brotli stream, decoded afresh on every lookup.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/assets.hpp"

namespace kestrel {

// The policy hashes of one HTML document of the table.
struct DocumentHashes {
  std::string_view key;
  std::span<const PolicyHash> hashes;
};

// The constant data a build step generates. Everything it refers to is
// static data of the program; the store only points at it.
struct EmbeddedAssetTable {
  std::span<const AssetEntry> entries;          // table order
  std::span<const PolicyHash> global_hashes;    // apply to every document
  std::span<const DocumentHashes> documents;    // per-document additions
};

class EmbeddedAssetStore final : public AssetProvider {
 public:
  explicit EmbeddedAssetStore(const EmbeddedAssetTable& table) : table_(table) {}

  std::optional<std::string> lookup(std::string_view key) const override;
  std::vector<AssetEntry> list_entries() const override;
  std::vector<PolicyHash> csp_hashes_for(std::string_view key) const override;
  Result<ResolvedAsset> resolve_path(std::string_view path) const override;
  void set_diagnostics(DiagnosticsSink sink) override { diagnostics_ = std::move(sink); }

 private:
  EmbeddedAssetTable table_;
  DiagnosticsSink diagnostics_;
};

// Forms a store key from a path text with Windows path rules: "/" and "\"
// both separate, runs of separators count as one, "." is dropped, ".." is
// kept as written, and a drive ("C:") or share ("\\server\share") prefix is
// kept as written. A text without a root is taken relative to the root.
StoreKey store_key_for(std::string_view path);

// Decodes one complete Brotli stream; nothing on any error, on a truncated
// stream, or when bytes follow the end of the stream.
std::optional<std::string> decode_brotli(std::string_view stored);

}  // namespace kestrel
