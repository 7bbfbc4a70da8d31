#pragma once
// How much a page may hand the command bridge at once. Each limit lies far
// beyond what a real page sends, and keeps one hostile call from holding
// the UI thread or its memory: a call over a limit is refused with a text
// saying so, before the part over the limit is read.

#include <cstddef>
#include <string>

namespace kestrel {

// A JSON body on the endpoint route, and a posted message on the message
// route (whose bytes payloads travel as JSON arrays of numbers).
inline constexpr std::size_t kMaxJsonTextBytes = std::size_t{32} << 20;
// A raw-bytes body on the endpoint route.
inline constexpr std::size_t kMaxRawBodyBytes = std::size_t{256} << 20;
// Messages that cross to native code together; the page's route script
// sends at most this many at once.
inline constexpr std::size_t kMaxBatchMessages = 100;

// "request body is larger than 33554432 bytes"
inline std::string body_too_large_text(std::size_t limit) {
  return "request body is larger than " + std::to_string(limit) + " bytes";
}
// "message is larger than 33554432 bytes"
inline std::string message_too_large_text() {
  return "message is larger than " + std::to_string(kMaxJsonTextBytes) + " bytes";
}

}  // namespace kestrel
