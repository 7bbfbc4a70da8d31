/*
 * Answers requests for assets that are kept Brotli-compressed in a table. A requested path is
 * percent-decoded, turned into a short list of candidate names, and each candidate is normalised
 * into a key, searched for in table order and decompressed on a hit. Decoding runs again on every
 * lookup, since no result is kept. The build flag picks between the system Brotli library and the
 * bundled decoder, both behind the same function.
 */
#include "kestrel/embedded_asset_store.hpp"

#ifdef KESTREL_SYSTEM_BROTLI
#include <brotli/decode.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>

#include "core/brotli_decode.hpp"
#include "core/url_percent.hpp"
#include "core/utf8_lossy.hpp"

namespace kestrel {

namespace {

#ifdef KESTREL_SYSTEM_BROTLI
constexpr std::size_t k_step = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
#else
// Far above any compiled-in asset; only bounds what a damaged table costs.
constexpr std::size_t k_max_asset_size = std::size_t{64} << 20;
#endif

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Length of a leading drive ("C:") or share ("\\server\share") prefix; a
// share prefix needs both names.
std::size_t prefix_length(std::string_view path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    return 2;
  }
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
  const auto name_end = [&](std::size_t from) {
    while (from < path.size() && !is_separator(path[from])) ++from;
    return from;
  };
  const std::size_t server_end = name_end(2);
  // "//srv/share/x" gives server_end 5 and share_end 11, so the prefix is "//srv/share". "//srv"
  // alone has no share name and counts as an ordinary path.
  if (server_end == 2 || server_end == path.size()) return 0;
  const std::size_t share_end = name_end(server_end + 1);
  return share_end == server_end + 1 ? 0 : share_end;
}



}  // namespace

// Builds the rooted, slash-separated key: "a//b/./c" and "a\b\c" both become "/a/b/c", and "C:\x"
// becomes "/C:/x". A share prefix keeps its own separators. ".." is not resolved but stays as a
// component, and an empty path gives "/".
StoreKey store_key_for(std::string_view path) {
  StoreKey key = "/";
  const std::size_t prefix = prefix_length(path);
  if (prefix > 0) {
    key.append(path.substr(0, prefix));
    key.push_back('/');
  }
  std::size_t i = prefix;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    const std::string_view component = path.substr(start, i - start);
    if (component.empty() || component == ".") continue;
    key.append(component);
    key.push_back('/');
  }
  if (key.size() > 1) key.pop_back();
  return key;
}

#ifndef KESTREL_SYSTEM_BROTLI
std::optional<std::string> decode_brotli(std::string_view stored) {
  auto decoded = brotli_decode(stored, k_max_asset_size);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}
#else
std::optional<std::string> decode_brotli(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::string out;
  out.reserve(stored.size());
  std::array<std::uint8_t, k_step> chunk;
  const auto* data = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t fed = 0;
  const std::uint8_t* next_in = data;
  std::size_t avail_in = 0;
  for (;;) {
    // Refill only once the decoder has used up the last slice; it advances next_in and avail_in
    // itself, and replacing them earlier would drop unread input.
    if (avail_in == 0 && fed < stored.size()) {
      next_in = data + fed;
      avail_in = std::min(k_step, stored.size() - fed);
      fed += avail_in;
    }
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(
        state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Append before looking at the result, because the call that reports success may also have
    // written the last bytes.
    out.append(reinterpret_cast<const char*>(chunk.data()),
               static_cast<std::size_t>(next_out - chunk.data()));
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The entry is the stream and nothing else.
        if (avail_in != 0 || fed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (avail_in == 0 && fed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}
#endif

// Needs a key in the form store_key_for produces, as the comparison is exact. An entry that fails
// to decode gives the same empty result as an absent key, so resolve_path moves on to its next
// candidate.
std::optional<std::string> EmbeddedAssetStore::lookup(std::string_view key) const {
  for (const AssetEntry& entry : table_.entries) {
    if (entry.key == key) return decode_brotli(entry.stored);
  }
  return std::nullopt;
}

std::vector<AssetEntry> EmbeddedAssetStore::list_entries() const {
  return {table_.entries.begin(), table_.entries.end()};
}

// Global hashes come first, followed by those of each document whose key matches exactly; an
// unlisted key gets the global ones alone.
std::vector<PolicyHash> EmbeddedAssetStore::csp_hashes_for(std::string_view key) const {
  std::vector<PolicyHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  for (const DocumentHashes& doc : table_.documents) {
    if (doc.key == key) hashes.insert(hashes.end(), doc.hashes.begin(), doc.hashes.end());
  }
  return hashes;
}

Result<ResolvedAsset> EmbeddedAssetStore::resolve_path(std::string_view path) const {
  // Drops one trailing slash, so "/" becomes empty and ends up as "index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string p = utf8_lossy(url_detail::percent_decode(path));
  if (p.empty()) {
    p = "index.html";
  } else if (p.front() == '/') {
    p.erase(0, 1);
  }

  // A request for "/docs/" tries "docs", "docs.html", "docs/index.html" and at last the root
  // "index.html", which lets an unknown path still open the main page.
  const std::string candidates[] = {p, p + ".html", p + "/index.html", "index.html"};
  for (std::size_t n = 0; n < std::size(candidates); ++n) {
    if (n > 0 && diagnostics_) {
      diagnostics_("Asset `" + p + "` not found; fallback to " + candidates[n]);
    }
    StoreKey key = store_key_for(candidates[n]);
    if (auto bytes = lookup(key)) {
      // The path returned is the requested name even after a fallback; the key tells which
      // candidate was found.
      return ResolvedAsset{std::move(p), std::move(key), std::move(*bytes)};
    }
  }
  return make_error("asset not found: " + p);
}

}  // namespace kestrel
