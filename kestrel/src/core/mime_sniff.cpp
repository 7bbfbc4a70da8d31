/*
 * Picks a content type from the leading bytes of a body, with the extension of its path as the
 * fallback. content_type_for joins the two: it asks sniff_signature first, except for ".svg"
 * paths, and mime_for_extension when that gives nothing useful. Within sniff_signature the
 * container formats, which need a look past their first bytes, go before the flat signature table;
 * MP3 frames, HTML and XML come after it. The first match wins, so the order of checks and of
 * table rows is part of the result. The returned views point at string literals and outlive both
 * arguments.
 */
#include "core/mime_sniff.hpp"

#include <array>
#include <cstddef>

namespace kestrel {

namespace {

using namespace std::string_view_literals;

// Bytes `magic` at `offset`.
struct Signature {
  // Nonzero only for tar, whose mark sits 257 bytes into the first header.
  std::size_t offset;
  // Written with the sv suffix so that embedded zeros count: "\0\0\1\0"sv is four bytes, while a
  // plain literal would end at its first zero and leave an empty pattern, which matches every
  // body.
  std::string_view magic;
  std::string_view mime;
};

// Checked in order; longer or more specific patterns come before the short
// ones that they share a start with.
constexpr std::array k_signatures{
    // Images
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "II*\0"sv, "image/tiff"},
    Signature{0, "MM\0*"sv, "image/tiff"},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    Signature{0, "\xFF\x0A"sv, "image/jxl"},
    Signature{0, "BM"sv, "image/bmp"},
    // Audio
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "MThd"sv, "audio/midi"},
    Signature{0, "#!AMR"sv, "audio/amr"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    // Video
    Signature{0, "\x1A\x45\xDF\xA3"sv, "video/x-matroska"},
    Signature{0, "FLV\x01"sv, "video/x-flv"},
    Signature{0, "\0\0\1\xBA"sv, "video/mpeg"},
    Signature{0, "\0\0\1\xB3"sv, "video/mpeg"},
    // Archives and compressed data
    Signature{257, "ustar"sv, "application/x-tar"},
    Signature{0, "\x1F\x8B"sv, "application/gzip"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    Signature{0, "\xFD" "7zXZ\0"sv, "application/x-xz"},
    Signature{0, "\x28\xB5\x2F\xFD"sv, "application/zstd"},
    Signature{0, "MSCF"sv, "application/vnd.ms-cab-compressed"},
    // Fonts
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "\0\1\0\0\0"sv, "font/ttf"},
    // Documents
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "%!"sv, "application/postscript"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    Signature{0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
    // Executables and binary code
    Signature{0, "\x7F" "ELF"sv, "application/x-executable"},
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{0, "\xCF\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{0, "\xCE\xFA\xED\xFE"sv, "application/x-mach-binary"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "dex\n"sv, "application/vnd.android.dex"},
    // Text marks
    Signature{0, "\xEF\xBB\xBF"sv, "text/plain"},
    Signature{0, "\xFE\xFF"sv, "text/plain"},
    Signature{0, "\xFF\xFE"sv, "text/plain"},
    Signature{0, "#!"sv, "text/x-shellscript"},
};

// ISO base media files: the brand after "ftyp" tells the kind.
struct Brand {
  std::string_view brand;
  std::string_view mime;
};
// Brands are compared with exactly four bytes of the body, so shorter names keep their padding
// spaces, as in "qt  ".
constexpr std::array k_brands{
    Brand{"avif", "image/avif"}, Brand{"heic", "image/heic"}, Brand{"heix", "image/heic"},
    Brand{"mif1", "image/heif"}, Brand{"M4A ", "audio/mp4"},  Brand{"M4V ", "video/x-m4v"},
    Brand{"qt  ", "video/quicktime"}, Brand{"3gp4", "video/3gpp"}, Brand{"3gp5", "video/3gpp"},
};

// The WHATWG MIME Sniffing HTML patterns, matched without regard to case
// and followed by a tag-terminating byte.
constexpr std::array k_html_tags{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
    "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
    "<B"sv,             "<BODY"sv, "<BR"sv,    "<P"sv,     "<!--"sv,
};

// `len` bytes of `body` at `offset`, or less when the body ends sooner.
std::string_view bytes_at(std::string_view body, std::size_t offset, std::size_t len) {
  // substr throws when the offset lies past the end, hence the check. A short or empty result
  // simply fails the caller's comparison, so callers need no length checks of their own.
  return offset >= body.size() ? std::string_view{} : body.substr(offset, len);
}

bool is_html_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only `text` is folded to upper case, so a pattern holding a lower-case letter could never match.
bool starts_with_nocase(std::string_view text, std::string_view upper_pattern) {
  if (text.size() < upper_pattern.size()) return false;
  for (std::size_t i = 0; i < upper_pattern.size(); ++i) {
    if (upper(text[i]) != upper_pattern[i]) return false;
  }
  return true;
}

std::string_view skip_space(std::string_view s) {
  while (!s.empty() && is_html_space(s.front())) s.remove_prefix(1);
  return s;
}

// The byte after the tag must be a space or ">": "<a>" matches "<A", but "<abbr>" does not. A body
// that ends right after the tag name does not match either, and the size test keeps the index in
// range.
bool is_html(std::string_view body) {
  const std::string_view s = skip_space(body);
  for (std::string_view tag : k_html_tags) {
    if (starts_with_nocase(s, tag) && s.size() > tag.size() &&
        (s[tag.size()] == ' ' || s[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

// RIFF containers name their kind after the chunk size.
std::optional<std::string_view> riff_type(std::string_view body) {
  if (bytes_at(body, 0, 4) != "RIFF") return std::nullopt;
  const std::string_view kind = bytes_at(body, 8, 4);
  if (kind == "WEBP") return "image/webp";
  if (kind == "WAVE") return "audio/x-wav";
  if (kind == "AVI ") return "video/x-msvideo";
  // Other RIFF kinds get no type here and go on to the later checks.
  return std::nullopt;
}

// The first box starts with its four-byte size, so "ftyp" is at offset 4 and the brand at 8.
std::optional<std::string_view> iso_media_type(std::string_view body) {
  if (bytes_at(body, 4, 4) != "ftyp") return std::nullopt;
  const std::string_view brand = bytes_at(body, 8, 4);
  for (const Brand& b : k_brands) {
    if (b.brand == brand) return b.mime;
  }
  // Any brand not in the table, such as "isom", counts as MP4.
  return "video/mp4";
}

std::optional<std::string_view> zip_type(std::string_view body) {
  if (bytes_at(body, 0, 4) != "PK\x03\x04"sv) return std::nullopt;
  // EPUB and OpenDocument store an uncompressed "mimetype" entry first.
  if (bytes_at(body, 30, 8) == "mimetype") {
    // A ZIP local file header has 30 fixed bytes and the name "mimetype" takes 8 more, so with no
    // extra field the entry's content starts at 38. The archive continues right behind it, which
    // is why the types are compared as prefixes.
    const std::string_view rest = bytes_at(body, 38, std::string_view::npos);
    for (std::string_view m : {"application/epub+zip"sv, "application/vnd.oasis.opendocument.text"sv,
                               "application/vnd.oasis.opendocument.spreadsheet"sv,
                               "application/vnd.oasis.opendocument.presentation"sv}) {
      if (rest.starts_with(m)) return m;
    }
  }
  // Office Open XML names its part folders near the start of the archive.
  const std::string_view head = body.substr(0, 4096);
  if (head.find("word/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  }
  if (head.find("xl/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  }
  if (head.find("ppt/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
  }
  // None of the folder names occurred in the first 4096 bytes, so only the container is known.
  return "application/zip";
}

// Finds MP3 data that starts directly with a frame; files with a leading tag match "ID3" in the
// table instead. The casts matter because a signed char would never equal 0xFF.
bool is_mp3_frame(std::string_view body) {
  if (body.size() < 2) return false;
  const auto b0 = static_cast<unsigned char>(body[0]);
  const auto b1 = static_cast<unsigned char>(body[1]);
  return b0 == 0xFF && (b1 == 0xFB || b1 == 0xF3 || b1 == 0xF2);
}

}  // namespace

std::optional<std::string_view> sniff_signature(std::string_view body) {
  if (auto zip = zip_type(body)) return zip;
  if (auto iso = iso_media_type(body)) return iso;
  if (auto riff = riff_type(body)) return riff;
  // Matroska's document type tells WebM apart.
  if (body.starts_with("\x1A\x45\xDF\xA3"sv) && body.substr(0, 64).find("webm") != std::string_view::npos) {
    // This has to come before the table, where the same four bytes mean video/x-matroska.
    return "video/webm";
  }
  for (const Signature& sig : k_signatures) {
    if (bytes_at(body, sig.offset, sig.magic.size()) == sig.magic) return sig.mime;
  }
  if (is_mp3_frame(body)) return "audio/mpeg";
  // HTML and XML are the only checks that skip leading white space; the others need their bytes at
  // fixed offsets.
  if (is_html(body)) return "text/html";
  if (starts_with_nocase(skip_space(body), "<?XML")) return "text/xml";
  return std::nullopt;
}

std::string_view mime_for_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // "app/main.mjs" gives "mjs". A dot in a folder name counts as well: "v1.2/app" gives "2/app",
  // which no entry matches, so the result is HTML.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr std::array k_table{
      Entry{"bin", "application/octet-stream"},
      Entry{"css", "text/css"},
      Entry{"less", "text/css"},
      Entry{"sass", "text/css"},
      Entry{"styl", "text/css"},
      Entry{"csv", "text/csv"},
      Entry{"html", "text/html"},
      Entry{"ico", "image/vnd.microsoft.icon"},
      Entry{"js", "text/javascript"},
      Entry{"mjs", "text/javascript"},
      Entry{"json", "application/json"},
      Entry{"jsonld", "application/ld+json"},
      Entry{"mp4", "video/mp4"},
      Entry{"rtf", "application/rtf"},
      Entry{"svg", "image/svg+xml"},
      Entry{"txt", "text/plain"},
  };
  for (const Entry& e : k_table) {
    if (e.ext == ext) return e.mime;
  }
  return "text/html";
}

std::string_view content_type_for(std::string_view body, std::string_view path) {
  // An SVG that opens with an XML declaration would otherwise be sniffed as text/xml.
  if (path.ends_with(".svg")) return mime_for_extension(path);
  // A byte order mark sniffs as text/plain, which says less than the extension: a "style.css" that
  // starts with one still gets text/css.
  if (auto sniffed = sniff_signature(body); sniffed && *sniffed != "text/plain") return *sniffed;
  return mime_for_extension(path);
}

}  // namespace kestrel
