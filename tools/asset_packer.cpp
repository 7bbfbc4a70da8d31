// Build-time generator: compresses front-end files into a constant asset
// table for kestrel::EmbeddedAssetStore, with the policy hashes the served
// documents need.
//
//   asset_packer OUT_CPP QUALIFIED_NAME ROOT_DIR FILE...
//
// FILE names are relative to ROOT_DIR, "/"-separated, in table order; each
// becomes the key "/" + FILE. The output defines
//   extern const kestrel::EmbeddedAssetTable QUALIFIED_NAME;
// whose data are constant arrays, so the program refers to them in place.
//
// Hashes: every .js file adds its SHA-256 (over the exact bytes) to the
// global script list; every .html file gets a list with the SHA-256 of the
// text of each of its script elements, empty ones included, since a browser
// checks inline content against script-src hashes.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int k_quality = 11;
constexpr int k_window_bits = 22;
// A stream header declaring a 22-bit window starts with this byte.
constexpr unsigned char k_header_byte = 0x1B;

struct PackedFile {
  std::string key;
  std::string stored;
  std::vector<std::string> inline_script_hashes;  // .html files only
};

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::optional<std::string> compress(const std::string& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(k_quality, k_window_bits, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a policy source expression takes.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_len, EVP_sha256(), nullptr);
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) +
         "'";
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != lower[i]) return false;
  }
  return true;
}

bool ends_tag_name(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const char c = text[at];
  return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c));
}

// End of a start tag beginning at `at` (the index after its ">"), with
// quoted attribute values skipped.
std::size_t start_tag_end(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The text content of every script element, in document order. Comments
// are skipped; a script's text runs to the first "</script".
std::optional<std::vector<std::string>> script_texts(std::string_view html) {
  std::vector<std::string> texts;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (!starts_with_nocase(html, i, "<script") || !ends_tag_name(html, i + 7)) {
      ++i;
      continue;
    }
    const std::size_t content = start_tag_end(html, i + 7);
    if (content == std::string_view::npos) return std::nullopt;
    std::size_t close = content;
    while ((close = html.find("</", close)) != std::string_view::npos &&
           !(starts_with_nocase(html, close, "</script") && ends_tag_name(html, close + 8))) {
      close += 2;
    }
    if (close == std::string_view::npos) return std::nullopt;
    texts.emplace_back(html.substr(content, close - content));
    i = close + 8;
  }
  return texts;
}

// A C++ string literal holding exactly `bytes`, split over lines.
std::string literal(std::string_view bytes) {
  std::string out = "\n    \"";
  std::size_t line = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++line;
    } else {
      // Three-digit octal escapes never swallow the next character.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      line += 4;
    }
  }
  return out + "\"";
}

std::string generate(const std::string& qualified_name, const std::vector<PackedFile>& files,
                     const std::vector<std::string>& global_hashes) {
  const std::size_t sep = qualified_name.rfind("::");
  const std::string ns = sep == std::string::npos ? "" : qualified_name.substr(0, sep);
  const std::string name = sep == std::string::npos ? qualified_name : qualified_name.substr(sep + 2);

  std::ostringstream out;
  out << "// Generated by asset_packer; do not edit.\n"
      << "#include \"kestrel/embedded_asset_store.hpp\"\n\n"
      << "#include <string_view>\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n\n";
  out << "namespace {\n\n"
      << "using namespace std::string_view_literals;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << ": " << files[i].stored.size() << " bytes stored\n"
        << "constexpr std::string_view k_stream_" << i << " = " << literal(files[i].stored)
        << "sv;\n\n";
  }
  out << "constexpr kestrel::AssetEntry k_entries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << files[i].key << "\"sv, k_stream_" << i << "},\n";
  }
  out << "};\n\n";

  const auto hash_array = [&](const std::string& array, const std::vector<std::string>& hashes) {
    out << "constexpr kestrel::PolicyHash " << array << "[] = {\n";
    for (const std::string& h : hashes) {
      out << "    {kestrel::HashKind::script, \"" << h << "\"sv},\n";
    }
    out << "};\n\n";
  };
  // Empty arrays are not allowed; an absent list is an empty span.
  std::string global_span = "{}";
  if (!global_hashes.empty()) {
    hash_array("k_global_hashes", global_hashes);
    global_span = "k_global_hashes";
  }
  std::vector<std::pair<std::string, std::string>> documents;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].inline_script_hashes.empty()) continue;
    const std::string array = "k_document_hashes_" + std::to_string(i);
    hash_array(array, files[i].inline_script_hashes);
    documents.emplace_back(files[i].key, array);
  }
  std::string documents_span = "{}";
  if (!documents.empty()) {
    out << "constexpr kestrel::DocumentHashes k_documents[] = {\n";
    for (const auto& [key, array] : documents) out << "    {\"" << key << "\"sv, " << array << "},\n";
    out << "};\n\n";
    documents_span = "k_documents";
  }
  out << "}  // namespace\n\n"
      << "extern const kestrel::EmbeddedAssetTable " << name << ";\n"
      << "constexpr kestrel::EmbeddedAssetTable " << name << "{k_entries, " << global_span << ", "
      << documents_span << "};\n";
  if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: asset_packer OUT_CPP QUALIFIED_NAME ROOT_DIR FILE...\n";
    return 2;
  }
  const fs::path out_cpp = argv[1];
  const std::string qualified_name = argv[2];
  const fs::path root = argv[3];

  std::vector<PackedFile> files;
  std::vector<std::string> global_hashes;
  for (int i = 4; i < argc; ++i) {
    const std::string relative = argv[i];
    std::string bytes;
    if (!read_file(root / relative, bytes)) {
      std::cerr << "asset_packer: cannot read " << relative << "\n";
      return 1;
    }
    PackedFile file{"/" + relative, {}, {}};
    const std::optional<std::string> stored = compress(bytes);
    if (!stored || stored->empty() || static_cast<unsigned char>((*stored)[0]) != k_header_byte) {
      std::cerr << "asset_packer: " << relative << " did not compress to a 22-bit-window stream\n";
      return 1;
    }
    file.stored = *stored;
    const std::string ext = fs::path(relative).extension().string();
    if (ext == ".js") global_hashes.push_back(sha256_source(bytes));
    if (ext == ".html") {
      const auto texts = script_texts(bytes);
      if (!texts) {
        std::cerr << "asset_packer: unterminated script element in " << relative << "\n";
        return 1;
      }
      for (const std::string& text : *texts) file.inline_script_hashes.push_back(sha256_source(text));
    }
    files.push_back(std::move(file));
  }

  if (!write_file(out_cpp, generate(qualified_name, files, global_hashes))) {
    std::cerr << "asset_packer: cannot write " << out_cpp << "\n";
    return 1;
  }
  return 0;
}
