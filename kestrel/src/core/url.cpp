// The basic URL parser state machine and the serialisers of the URL Standard.
// The parser works on bytes: non-ASCII bytes of UTF-8 input are percent-encoded
// one by one, which equals UTF-8 percent-encoding their code points; hosts are
// decoded as UTF-8 by the host parser.

#include "kestrel/url.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "core/url_host.hpp"
#include "core/url_percent.hpp"

namespace kestrel {

using namespace url_detail;

namespace {

// Besides naming the schemes, this decides whether a backslash counts as a slash. "file" is
// included although it has its own parser states and no default port.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The form the path state stores. It rewrites a leading "C|" to "C:", so code that looks at
// finished paths needs only this stricter test.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The letter must be a whole segment: "C:", "C:/x" and "C|?q" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `a` is folded, so `lower_b` has to be given in lower case.
bool iequals(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != lower_b[i]) return false;
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

// Escaped dots count as dots, so "%2E%2e" climbs a level just as ".." does.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Lies outside 0 to 255, the range of input bytes, so no byte can be mistaken for the end.
constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

// Serves one call of run(), which moves the result out. `s_` views either the caller's text or
// `owned_`, so the input and the base must outlive the parser, and a copied parser could view the
// original's buffer.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : base_(base) {
    // Leading and trailing C0 controls and spaces are dropped, tabs and
    // newlines anywhere are ignored; copy only when there are any.
    std::size_t b = 0, e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    input = input.substr(b, e - b);
    bool has_tab_or_newline = false;
    for (char c : input) has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
    if (!has_tab_or_newline) {
      s_ = input;
    } else {
      owned_.reserve(input.size());
      for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') owned_.push_back(c);
      s_ = owned_;
    }
  }

  Result<Url> run();

 private:
  // Drops the last segment but keeps a file URL's drive: ["C:", "a"] becomes ["C:"] and then stays
  // so. On an empty path it does nothing, so surplus ".." segments are harmless.
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
      return;
    if (!path.empty()) path.pop_back();
  }

  // The rest of the input after position p.
  std::string_view remaining(std::ptrdiff_t p) const {
    const auto next = static_cast<std::size_t>(p + 1);
    return next < s_.size() ? s_.substr(next) : std::string_view{};
  }

  // Length of the run of bytes from p on that satisfy `keep`. The states
  // that only copy or encode bytes take such a run at once.
  template <class Keep>
  std::ptrdiff_t run_length(std::ptrdiff_t p, Keep keep) const {
    // Yields 0 when the byte at p itself fails the test. The query and fragment states use that to
    // spot a byte that needs encoding.
    std::size_t e = static_cast<std::size_t>(p);
    while (e < s_.size() && keep(static_cast<unsigned char>(s_[e]))) ++e;
    return static_cast<std::ptrdiff_t>(e) - p;
  }

  std::string_view run_at(std::ptrdiff_t p, std::ptrdiff_t length) const {
    return s_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(length));
  }

  // Needs a base. The scheme is left out because callers have set it already.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  const Url* base_;
  std::string owned_;
  std::string_view s_;
  Url url_;
};

// Each turn shows the byte at p to the current state. A state that hands the same byte to its
// successor does `--p`, which the loop's `++p` cancels; a state that consumes more than one byte
// moves p forward itself. `buffer` holds the unfinished component and must be empty when a new one
// begins, except where a drive letter moves from the file host into the path.
Result<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  std::string buffer;
  buffer.reserve(s_.size());
  bool special = false;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  auto& url = url_;
  const auto n = static_cast<std::ptrdiff_t>(s_.size());

  for (std::ptrdiff_t p = 0;; ++p) {
    // The unsigned cast makes byte 0xFF read as 255 rather than as kEof.
    const int c = p < n ? static_cast<unsigned char>(s_[static_cast<std::size_t>(p)]) : kEof;
    // Meaningless at the end of input, which is why states compare `c` with kEof before using it.
    const auto ch = static_cast<char>(c);
    // End of a host-like component: EOF, "/", "?", "#", and "\" in special URLs.
    const bool component_end =
        c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      case State::kSchemeStart:
        if (c != kEof && is_ascii_alpha(ch)) {
          buffer.push_back(ascii_lower(ch));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (c != kEof && (is_ascii_alpha(ch) || is_ascii_digit(ch) || c == '+' || c == '-' ||
                          c == '.')) {
          buffer.push_back(ascii_lower(ch));
        } else if (c == ':') {
          url.scheme_ = std::move(buffer);
          // A moved-from string has unspecified content, and the buffer is used again.
          buffer.clear();
          special = is_special_scheme(url.scheme_);
          if (url.scheme_ == "file") {
            // Goes first because kFile does its own check of the base.
            state = State::kFile;
          } else if (special && base_ && base_->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path_ = true;
            // An opaque path is a single entry at index 0, which kOpaquePath appends to without
            // checking that it exists.
            url.path_.emplace_back();
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // What looked like a scheme was not one, as in "foo/bar" or plain "foo". The loop's
          // increment brings p back to 0 to read everything again as relative.
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (!base_) return make_error("relative URL without a base");
        // Only a fragment can be applied to an opaque base; even empty input is refused, since it
        // presents kEof here.
        if (base_->opaque_path_ && c != '#') return make_error("relative URL with an opaque base");
        if (base_->opaque_path_) {
          url.scheme_ = base_->scheme_;
          special = is_special_scheme(url.scheme_);
          url.path_ = base_->path_;
          url.opaque_path_ = true;
          url.query_ = base_->query_;
          url.fragment_.emplace();
          state = State::kFragment;
        } else {
          state = base_->scheme_ != "file" ? State::kRelative : State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining(p).starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme_ = base_->scheme_;
        special = is_special_scheme(url.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url.path_ = base_->path_;
          url.query_ = base_->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          --p;
        }
        break;

      // Missing or single slashes are tolerated: without a base "http:h" and "http:/h" both reach
      // the authority, the lone slash being skipped by the next state.
      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining(p).starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates name from password; later ones are appended to the
            // password through the encoder. The flag outlives this '@', so text before a further
            // one still joins the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password_ : url.username_,
                           static_cast<unsigned char>(b), kUserinfoSet);
          }
          buffer.clear();
        } else if (component_end) {
          if (at_sign_seen && buffer.empty()) return make_error("empty host");
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          // The test must exclude exactly the bytes handled by the branches above, so the run
          // holds at least one byte. A run of 0 would put p back by one and repeat this turn
          // forever.
          const auto len = run_length(p, [&](unsigned char b) {
            return b != '@' && b != '/' && b != '?' && b != '#' && !(special && b == '\\');
          });
          buffer.append(run_at(p, len));
          p += len - 1;
        }
        break;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one starts
        // the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return make_error("empty host");
          auto host = parse_host(buffer, !special);
          if (!host) return host.error();
          url.host_ = std::move(host.value());
          buffer.clear();
          state = State::kPort;
        } else if (component_end) {
          --p;
          if (special && buffer.empty()) return make_error("empty host");
          auto host = parse_host(buffer, !special);
          if (!host) return host.error();
          url.host_ = std::move(host.value());
          buffer.clear();
          state = State::kPathStart;
        } else if (c == '[' || c == ']') {
          inside_brackets = c == '[';
          buffer.push_back(ch);
        } else {
          const auto len = run_length(p, [&](unsigned char b) {
            return (b != ':' || inside_brackets) && b != '[' && b != ']' && b != '/' &&
                   b != '?' && b != '#' && !(special && b == '\\');
          });
          buffer.append(run_at(p, len));
          p += len - 1;
        }
        break;

      case State::kPort:
        if (c != kEof && is_ascii_digit(ch)) {
          buffer.push_back(ch);
        } else if (component_end) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checking after each digit keeps the product within 32 bits however long the text
              // is. Leading zeros do no harm: "0080" is 80.
              if (port > 65535) return make_error("invalid port number");
            }
            if (default_port(url.scheme_) == port)
              url.port_.reset();
            else
              url.port_ = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return make_error("invalid port number");
        }
        break;

      case State::kFile:
        url.scheme_ = "file";
        special = true;
        url.host_.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url.host_ = base_->host_;
          url.path_ = base_->path_;
          url.query_ = base_->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(s_.substr(static_cast<std::size_t>(p))))
              shorten_path();
            else
              url.path_.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(s_.substr(static_cast<std::size_t>(p))) &&
                !base_->path_.empty() && is_normalized_windows_drive_letter(base_->path_[0]))
              url.path_.push_back(base_->path_[0]);
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // Drive-letter quirk: "file://C|/" is a path; the buffer carries on
            // into the path state.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host_.emplace();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return host.error();
            if (host.value() == "localhost") host.value().clear();
            url.host_ = std::move(host.value());
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(ch);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty last segment, and with it the
            // trailing slash: "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            // Applies to the first segment only, so a later "C|" in a path stays as written.
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          }
        } else if (kPathSet[static_cast<unsigned char>(c)]) {
          append_encoded(buffer, static_cast<unsigned char>(c), kPathSet);
        } else {
          // The test does not name '?' or '#', so it relies on kPathSet containing both; otherwise
          // a run could swallow the delimiter.
          const auto len = run_length(p, [&](unsigned char b) {
            return !kPathSet[b] && b != '/' && !(special && b == '\\');
          });
          buffer.append(run_at(p, len));
          p += len - 1;
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it
          // survives a round trip through the serialiser.
          const std::string_view rest = remaining(p);
          // Only the last space of a run is encoded: in "x:a  #f" the first is followed by a space
          // and stays, the second becomes "%20".
          const bool before_delimiter = rest.starts_with('?') || rest.starts_with('#');
          url.path_[0] += before_delimiter ? "%20" : " ";
        } else if (c != kEof) {
          append_encoded(url.path_[0], static_cast<unsigned char>(c), kC0ControlSet);
        }
        break;

      case State::kQuery:
        // The query is UTF-8, so encoding byte by byte equals encoding the
        // whole buffer at the end.
        if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          const ByteSet& set = special ? kSpecialQuerySet : kQuerySet;
          // As in the path state, the set itself has to contain '#' for the run to stop there.
          // Further '?' bytes are ordinary query text.
          const auto len = run_length(p, [&](unsigned char b) { return !set[b]; });
          if (len == 0) {
            append_encoded(*url.query_, static_cast<unsigned char>(c), set);
          } else {
            url.query_->append(run_at(p, len));
            p += len - 1;
          }
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          // Nothing ends a fragment but the end of input, so a second '#' is not a delimiter.
          const auto len = run_length(p, [](unsigned char b) { return !kFragmentSet[b]; });
          if (len == 0) {
            append_encoded(*url.fragment_, static_cast<unsigned char>(c), kFragmentSet);
          } else {
            url.fragment_->append(run_at(p, len));
            p += len - 1;
          }
        }
        break;
    }

    // A state that passes the end of input on has set p to n - 1, so the loop continues and the
    // next state sees kEof too.
    if (p >= n) break;
  }
  return std::move(url_);
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

// Whatever is wrong with the base is reported by one fixed text. The parsed base is a local, which
// suffices because the parser copies the parts it takes.
Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base, nullptr);
  if (!parsed_base) return make_error("invalid base URL");
  return parse(input, &parsed_base.value());
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + username_.size() + password_.size() +
              (host_ ? host_->size() : 0) + 16 + (query_ ? query_->size() : 0) +
              (fragment_ ? fragment_->size() : 0));
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // A password without a user name still needs the colon, giving ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL has the origin of the http(s) URL it wraps.
    auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_;
    out += "://";
    out += host_ ? *host_ : std::string();
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_ ? *host_ : std::string(); }

// Empty for a default port as well, since the parser stores none then.
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// One slash goes in front of each segment: no segments give "", one empty segment "/", and ["a",
// ""] gives "/a/". An opaque path is returned without a slash added.
std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

}  // namespace kestrel
