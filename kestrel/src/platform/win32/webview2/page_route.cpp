/*
 * Parses what the page's script posts to the engine and frames the texts that go back, both marked
 * with a document's token.
 */
#include "platform/win32/webview2/page_route.hpp"

namespace kestrel::win32::webview2 {
namespace {

// The script's tokens: 16 lower-case hexadecimal digits.
bool is_token(std::string_view token) {
  return token.size() == 16 && token.find_first_not_of("0123456789abcdef") == token.npos;
}

}  // namespace

std::optional<RoutePost> read_route_post(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char kind = text[0];
  text.remove_prefix(1);
  if (kind == 'h') {
    // The token must be all that follows, so a hello with trailing text is refused.
    if (!is_token(text)) return std::nullopt;
    return RoutePost{RoutePost::Kind::hello, std::string(text), {}};
  }
  if (kind != 'm') return std::nullopt;
  // The first newline ends the token; later ones belong to the message, which may be empty:
  // "m0123456789abcdef\na\nb" gives the message "a\nb".
  const auto newline = text.find('\n');
  if (newline == text.npos || !is_token(text.substr(0, newline))) return std::nullopt;
  return RoutePost{RoutePost::Kind::message, std::string(text.substr(0, newline)), std::string(text.substr(newline + 1))};
}

std::string route_reply(std::string_view token, std::string_view text) {
  std::string out;
  out.reserve(token.size() + 1 + text.size());
  out.append(token).append("\n").append(text);
  return out;
}

}  // namespace kestrel::win32::webview2
