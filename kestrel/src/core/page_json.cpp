/*
 * Reads page JSON through two handlers for the library's event parser, which stops as soon as a
 * handler returns false. read_page_json uses BoundedBuilder to build the value within the depth
 * limit, and may read a second time from a copy with lone surrogates replaced. peek_top_level_u32
 * uses TopLevelPeek, which tracks only the depth and whether the last key was the wanted one.
 */
#include "core/page_json.hpp"

#include <vector>

#include "core/json_surrogates.hpp"

namespace kestrel {

namespace {

using json = nlohmann::json;

// Builds the value as the library's own reader would, but stops at the
// first container nested deeper than kMaxJsonDepth.
class BoundedBuilder {
 public:
  json root;
  // Tells a stop at the depth limit from a syntax error, since sax_parse returns false for both.
  bool too_deep = false;

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    // A repeated key keeps the last value, as the library's reader does.
    slot_ = &(*open_.back())[name];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <class Value>
  bool put(Value&& value) {
    place(json(std::forward<Value>(value)));
    return true;
  }

  json* place(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool open(json::value_t type) {
    // With 128 containers open, the next would be level 129 and is refused before it is placed.
    if (open_.size() >= kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    open_.push_back(place(json(type)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // The open containers, outermost first, as pointers into `root`. They stay valid because only
  // the innermost one gains elements: a parent array can reallocate only after its child has been
  // popped.
  std::vector<json*> open_;
  // Where the next object member goes: set by key() and used by the value or container that
  // follows it.
  json* slot_ = nullptr;
};

std::variant<json, PageJsonFault> read_once(std::string_view text) {
  BoundedBuilder builder;
  // The last argument makes the read strict, so text left over after the value is an error.
  const bool ok = json::sax_parse(text, &builder, json::input_format_t::json, true);
  if (ok) return std::move(builder.root);
  return builder.too_deep ? PageJsonFault::too_deep : PageJsonFault::invalid;
}

// Follows the nesting only, to find one unsigned field of the top level.
class TopLevelPeek {
 public:
  explicit TopLevelPeek(std::string_view key) : key_(key) {}
  std::optional<std::uint32_t> found;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t number) {
    // A larger number falls through to value() and the search goes on.
    if (wanted_ && number <= 0xFFFFFFFFu) {
      found = static_cast<std::uint32_t>(number);
      return false;  // done
    }
    return value();
  }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return depth_ > 0 && open(); }  // the top level is an object
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    // Depth 1 is the inside of the top-level object, so a key of the same name deeper down is
    // ignored.
    wanted_ = depth_ == 1 && name == key_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool value() {
    wanted_ = false;
    // At depth 0 the whole text is a bare scalar, which has no keys, so the parse ends.
    return depth_ > 0;
  }
  bool open() {
    wanted_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return depth_ > 0;
  }

  std::string_view key_;
  std::size_t depth_ = 0;
  bool wanted_ = false;
};

}  // namespace

std::string json_too_deep_text() { return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"; }

std::variant<json, PageJsonFault> read_page_json(std::string_view text) {
  auto first = read_once(text);
  if (!std::holds_alternative<PageJsonFault>(first) || std::get<PageJsonFault>(first) != PageJsonFault::invalid ||
      text.find("\\u") == std::string_view::npos) {
    return first;
  }
  std::string repaired(text);
  replace_lone_surrogate_escapes(repaired);
  return read_once(repaired);
}

std::optional<std::uint32_t> peek_top_level_u32(std::string_view text, std::string_view key, std::size_t window) {
  TopLevelPeek peek(key);
  // The result is ignored because finding the number and hitting the cut end of the window both
  // return false; `found` alone carries the answer.
  json::sax_parse(text.substr(0, window), &peek, json::input_format_t::json, false);
  return peek.found;
}

}  // namespace kestrel
