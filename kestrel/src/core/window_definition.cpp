// Reads a WindowDefinition from JSON.
//
// nlohmann's DOM keeps only the last of repeated object keys, yet a repeat
// must be an error here, so the text is first turned (through the SAX
// interface) into a small tree that keeps every object member in document
// order, repeats included. Objects are then read against tables of fields:
// one row per field with its accepted spellings and its reader. Members are
// taken in document order and the first problem ends the read, so the error
// reported is the first one in the text.

#include "kestrel/window_definition.hpp"

#include "core/json_errors.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel {

// Cannot fail: text that Url::parse rejects is kept unchanged as an app path. A parsed URL is
// sorted by scheme, with http and https external and every other scheme treated as a custom
// protocol. The scheme is tested before the URL is moved out of `parsed`.
StartUrl start_url_from_text(std::string_view text) {
  auto parsed = Url::parse(text);
  if (!parsed.ok()) return AppPath{std::string(text)};
  if (parsed->scheme() == "http" || parsed->scheme() == "https") {
    return ExternalUrl{std::move(parsed).value()};
  }
  return CustomProtocolUrl{std::move(parsed).value()};
}

namespace {

// ---------------------------------------------------------------------------
// JSON tree with ordered, possibly repeated object members

struct JsonNode {
  // Selects which of the value fields below counts; the others stay at their defaults. Numbers
  // keep three kinds so that the readers can tell a negative integer from a fraction and word
  // their errors accordingly.
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;  // negative integers only; the parser reports others as unsigned
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
  // Runs one entry ahead of `items` from a key event until that member's value is complete, then
  // the two match again.
  std::vector<std::string> keys;  // object member names, in document order
  std::vector<JsonNode> items;    // array elements, or object member values parallel to `keys`
};
using Kind = JsonNode::Kind;

// Far deeper than any definition needs; the limit keeps the recursive
// destruction of the tree from exhausting the stack on hostile input.
constexpr std::size_t kMaxDepth = 64;

// Receives nlohmann's SAX events and builds a JsonNode tree.
class TreeBuilder {
 public:
  // In every handler here, returning true lets the parser go on, while false stops it and makes
  // sax_parse return false.
  bool null() { return add(JsonNode{}); }
  bool boolean(bool value) {
    JsonNode node = leaf(Kind::boolean);
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(std::int64_t value) {
    JsonNode node = leaf(Kind::integer);
    node.integer = value;
    return add(std::move(node));
  }
  bool number_unsigned(std::uint64_t value) {
    JsonNode node = leaf(Kind::unsigned_integer);
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  bool number_float(double value, const std::string& /*as_written*/) {
    JsonNode node = leaf(Kind::floating);
    node.floating = value;
    return add(std::move(node));
  }
  // The SAX interface passes the string by non-const reference so that a handler may take its
  // contents, which saves a copy.
  bool string(std::string& value) {
    JsonNode node = leaf(Kind::string);
    node.text = std::move(value);
    return add(std::move(node));
  }
  bool binary(nlohmann::json::binary_t& /*value*/) { return false; }  // not part of JSON text
  // The size is ignored because the parser does not know it in advance when it reads JSON text.
  bool start_object(std::size_t /*size*/) { return open(Kind::object); }
  // Names are not compared with earlier ones here, which leaves repeats for read_struct to find.
  // The parser sends a key only inside an object, so `open_` has a last element.
  bool key(std::string& name) {
    open_.back().keys.push_back(std::move(name));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::json::exception& error) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view text = error.what();
    // Only the first `] ` is the tag's end, so brackets later in the message survive. A message
    // without a tag is kept whole.
    if (const auto tag_end = text.find("] "); tag_end != std::string_view::npos) {
      text.remove_prefix(tag_end + 2);
    }
    error_ = "invalid JSON: " + std::string(text);
    return false;
  }

  // Call once, after sax_parse, with its result, because the root is moved out. On failure any
  // partial tree is ignored and the text left by parse_error or open becomes the error.
  Result<JsonNode> take_root(bool parsed) {
    if (!parsed) return make_error(error_);
    return std::move(root_);
  }

 private:
  static JsonNode leaf(Kind kind) {
    JsonNode node;
    node.kind = kind;
    return node;
  }
  // Up to 64 containers may be open at once, so the 65th nested `[` is refused. The error text is
  // set here because a handler that returns false ends the parse without a parse_error event.
  bool open(Kind kind) {
    if (open_.size() >= kMaxDepth) {
      error_ = "invalid JSON: nested more than " + std::to_string(kMaxDepth) + " levels deep";
      return false;
    }
    open_.push_back(leaf(kind));
    return true;
  }
  // The finished container must leave the stack before add runs, since add attaches to whatever is
  // then innermost. In `[1,[2]]` the inner array is popped first and so lands in the outer one's
  // items.
  bool close() {
    JsonNode node = std::move(open_.back());
    open_.pop_back();
    return add(std::move(node));
  }
  // With no container open the value is the whole document; otherwise it joins the innermost
  // container. For an object, key has just pushed the matching name, which keeps names and values
  // aligned.
  bool add(JsonNode node) {
    if (open_.empty()) {
      root_ = std::move(node);
    } else {
      open_.back().items.push_back(std::move(node));
    }
    return true;
  }

  // A container stays here until its end event and only then moves into its parent, so parents
  // never hold a half-filled child.
  std::vector<JsonNode> open_;  // containers being filled, innermost last
  JsonNode root_;
  std::string error_;
};

// sax_parse is strict by default, so anything but whitespace after the first JSON value is an
// error, even though the builder already holds a root by then.
Result<JsonNode> parse_tree(std::string_view text) {
  TreeBuilder builder;
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take_root(parsed);
}

// ---------------------------------------------------------------------------
// Error texts

// What a value is, as the error texts name it.
std::string found(const JsonNode& node) {
  // Both integer kinds read alike in messages. Arrays and objects are named by kind alone, without
  // their contents.
  switch (node.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::integer: return "integer `" + std::to_string(node.integer) + "`";
    case Kind::unsigned_integer: return "integer `" + std::to_string(node.unsigned_integer) + "`";
    case Kind::floating: return "floating point `" + float_text(node.floating) + "`";
    case Kind::string: return "string " + debug_quoted(node.text);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

// For a node of the wrong kind. A null where a boolean belongs gives "invalid type: null, expected
// a boolean".
Error invalid_type(const JsonNode& node, std::string_view expected) {
  return make_error("invalid type: " + found(node) + ", expected " + std::string(expected));
}

// For a node of the right kind whose content does not fit. 300 read as a u8 gives "invalid value:
// integer `300`, expected u8".
Error invalid_value(const JsonNode& node, std::string_view expected) {
  return make_error("invalid value: " + found(node) + ", expected " + std::string(expected));
}

// For values that may take one of several forms and took none.
Error no_form_matched(std::string_view type_name) {
  return make_error("data did not match any variant of untagged enum " + std::string(type_name));
}

// "`a`, `b`, `c`"
template <class Range>
std::string backticked_list(const Range& names) {
  std::string out;
  for (const std::string_view name : names) {
    // Field rows pad their unused spelling slots with empty names, which must not show up as empty
    // backticks in an error.
    if (name.empty()) continue;
    // Tests the output rather than the position, so skipped names leave no stray comma.
    if (!out.empty()) out += ", ";
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Readers of single values

Result<bool> read_bool(const JsonNode& node) {
  // Nothing is converted: 0, 1 and "true" are all type errors.
  if (node.kind != Kind::boolean) return invalid_type(node, "a boolean");
  return node.boolean;
}

Result<std::string> read_string(const JsonNode& node) {
  if (node.kind != Kind::string) return invalid_type(node, "a string");
  return node.text;
}

// Takes every number kind, so 800 and 800.0 read the same. Integers beyond 2^53 may be rounded to
// the nearest double.
Result<double> read_f64(const JsonNode& node) {
  switch (node.kind) {
    case Kind::integer: return static_cast<double>(node.integer);
    case Kind::unsigned_integer: return static_cast<double>(node.unsigned_integer);
    case Kind::floating: return node.floating;
    default: return invalid_type(node, "f64");
  }
}

// Splits failures in two: an integer outside T's range is an invalid value, while anything that is
// not an integer, 1.0 included, is an invalid type.
template <class T>
Result<T> read_unsigned(const JsonNode& node, std::string_view type_name) {
  switch (node.kind) {
    case Kind::unsigned_integer:
      // Compared in 64 bits before the narrowing cast; after it, 256 read as a u8 would already
      // have become 0.
      if (node.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return invalid_value(node, type_name);
      }
      return static_cast<T>(node.unsigned_integer);
    case Kind::integer: return invalid_value(node, type_name);  // negative
    default: return invalid_type(node, type_name);
  }
}

Result<std::uint32_t> read_u32(const JsonNode& node) {
  return read_unsigned<std::uint32_t>(node, "u32");
}

Result<std::uint8_t> read_u8(const JsonNode& node) {
  return read_unsigned<std::uint8_t>(node, "u8");
}

// A string naming one value of an enumeration.
template <class E, std::size_t N>
struct EnumNames {
  std::string_view type_name;
  std::array<std::pair<std::string_view, E>, N> names;
};

// Names match exactly, including case, so "Dark" does not find "dark". A node that is not a string
// is a type error, and an unlisted string gets an error that lists every accepted name.
template <class E, std::size_t N>
Result<E> read_enum(const JsonNode& node, const EnumNames<E, N>& table) {
  if (node.kind != Kind::string) return invalid_type(node, "enum " + std::string(table.type_name));
  for (const auto& [name, value] : table.names) {
    if (name == node.text) return value;
  }
  // Built only once the lookup has failed, so a successful read does not pay for it.
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = table.names[i].first;
  return make_error("unknown variant `" + node.text + "`, expected one of " +
                    backticked_list(names));
}

// Changes only the bytes A to Z and does not depend on the locale, so the bytes of non-ASCII UTF-8
// characters pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Any text is accepted; unknown words mean the default look.
Result<TitleBarStyle> read_title_bar_style(const JsonNode& node) {
  if (node.kind != Kind::string) return invalid_type(node, "a string");
  // Lowering the text first makes "Overlay" and "OVERLAY" equal to "overlay"; the names read
  // through read_enum get no such leniency.
  const std::string word = ascii_lower(node.text);
  if (word == "overlay") return TitleBarStyle::overlay;
  if (word == "transparent") return TitleBarStyle::transparent;
  return TitleBarStyle::visible;
}

// Any text is accepted; everything but "dark" means light.
Result<Theme> read_theme(const JsonNode& node) {
  if (node.kind != Kind::string) return invalid_type(node, "a string");
  return ascii_lower(node.text) == "dark" ? Theme::dark : Theme::light;
}

// Only a node that is not a string can fail, because start_url_from_text finds a form for any
// text.
Result<StartUrl> read_start_url(const JsonNode& node) {
  if (node.kind != Kind::string) return no_form_matched("StartUrl");
  return start_url_from_text(node.text);
}

Result<Url> read_absolute_url(const JsonNode& node) {
  if (node.kind != Kind::string) return invalid_type(node, "a URL string");
  auto parsed = Url::parse(node.text);
  if (!parsed.ok()) {
    // The URL parser's own message goes inside the expected part, so the error shows both the
    // rejected text and the reason.
    return invalid_value(node, "an absolute URL (" + parsed.error().message + ")");
  }
  return std::move(parsed).value();
}

// Row order is also the order in which a failed lookup lists the names in its error.
constexpr EnumNames<BackgroundThrottling, 3> kBackgroundThrottlingNames{
    "BackgroundThrottling",
    {{{"disabled", BackgroundThrottling::disabled},
      {"suspend", BackgroundThrottling::suspend},
      {"throttle", BackgroundThrottling::throttle}}}};

Result<BackgroundThrottling> read_background_throttling(const JsonNode& node) {
  return read_enum(node, kBackgroundThrottlingNames);
}

constexpr EnumNames<WindowEffectState, 3> kWindowEffectStateNames{
    "WindowEffectState",
    {{{"followsWindowActiveState", WindowEffectState::follows_window_active_state},
      {"active", WindowEffectState::active},
      {"inactive", WindowEffectState::inactive}}}};

Result<WindowEffectState> read_window_effect_state(const JsonNode& node) {
  return read_enum(node, kWindowEffectStateNames);
}

// The count must equal the number of rows. Too many rows do not compile, but a count set too high
// leaves slots with an empty name, and an empty string in the JSON would then match one.
constexpr EnumNames<WindowEffect, 27> kWindowEffectNames{
    "WindowEffect",
    {{{"appearanceBased", WindowEffect::appearance_based},
      {"light", WindowEffect::light},
      {"dark", WindowEffect::dark},
      {"mediumLight", WindowEffect::medium_light},
      {"ultraDark", WindowEffect::ultra_dark},
      {"titlebar", WindowEffect::titlebar},
      {"selection", WindowEffect::selection},
      {"menu", WindowEffect::menu},
      {"popover", WindowEffect::popover},
      {"sidebar", WindowEffect::sidebar},
      {"headerView", WindowEffect::header_view},
      {"sheet", WindowEffect::sheet},
      {"windowBackground", WindowEffect::window_background},
      {"hudWindow", WindowEffect::hud_window},
      {"fullScreenUI", WindowEffect::full_screen_ui},
      {"tooltip", WindowEffect::tooltip},
      {"contentBackground", WindowEffect::content_background},
      {"underWindowBackground", WindowEffect::under_window_background},
      {"underPageBackground", WindowEffect::under_page_background},
      {"mica", WindowEffect::mica},
      {"micaDark", WindowEffect::mica_dark},
      {"micaLight", WindowEffect::mica_light},
      {"tabbed", WindowEffect::tabbed},
      {"tabbedDark", WindowEffect::tabbed_dark},
      {"tabbedLight", WindowEffect::tabbed_light},
      {"blur", WindowEffect::blur},
      {"acrylic", WindowEffect::acrylic}}}};

// Keeps the order and any repeats of the array. The first bad item fails the whole list, and an
// empty array gives an empty list.
Result<std::vector<WindowEffect>> read_window_effect_list(const JsonNode& node) {
  if (node.kind != Kind::array) return invalid_type(node, "a sequence");
  std::vector<WindowEffect> effects;
  for (const JsonNode& item : node.items) {
    auto effect = read_enum(item, kWindowEffectNames);
    if (!effect.ok()) return effect.error();
    effects.push_back(*effect);
  }
  return effects;
}

// ---------------------------------------------------------------------------
// Objects read against a table of fields

template <class T>
using FieldReader = Result<void> (*)(const JsonNode&, T&);

// `read` is a plain function pointer, which lets whole tables be constexpr. It stores the value
// into the target itself and hands back only success or an error.
template <class T>
struct FieldRow {
  std::array<std::string_view, 3> spellings;  // main key first; unused slots empty
  FieldReader<T> read;
  bool required;
};

// Splits a member pointer's type into the struct and the field type, so a table row needs to name
// only the pointer and the reader. The general template has no body, so anything but a member
// pointer fails to compile.
template <class>
struct MemberPointer;
template <class Owner_, class Type_>
struct MemberPointer<Type_ Owner_::*> {
  using Owner = Owner_;
  using Type = Type_;
};

template <class>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// Reads one member with `Reader`; an optional member also takes JSON null
// as absent.
template <auto Member, auto Reader>
Result<void> member(const JsonNode& value, typename MemberPointer<decltype(Member)>::Owner& target) {
  // For a field that is not optional this block is left out at compile time, as std::nullopt could
  // not be assigned to it. A null then goes to the reader like any other value.
  if constexpr (kIsOptional<typename MemberPointer<decltype(Member)>::Type>) {
    if (value.kind == Kind::null) {
      // Assigned rather than skipped, so that an explicit null also clears a default value the
      // struct may give the field.
      target.*Member = std::nullopt;
      return {};
    }
  }
  auto read = Reader(value);
  if (!read.ok()) return read.error();
  // The assignment also wraps the value where needed: read_f64 yields a double, which can fill a
  // std::optional<double>.
  target.*Member = std::move(read).value();
  return {};
}

// Returns N, one past the last row, when no spelling fits, so callers must test for it before
// indexing. If two rows shared a spelling the earlier would win and the later could never be
// reached by it.
template <class T, std::size_t N>
std::size_t find_row(const std::array<FieldRow<T>, N>& rows, std::string_view key) {
  for (std::size_t row = 0; row < N; ++row) {
    for (const std::string_view spelling : rows[row].spellings) {
      // Without the empty test, a member named "" would match the first unused spelling slot.
      if (!spelling.empty() && spelling == key) return row;
    }
  }
  return N;
}

// Gathers every row's slots, blanks included, and relies on backticked_list to drop the blanks.
template <class T, std::size_t N>
Error unknown_field(std::string_view key, const std::array<FieldRow<T>, N>& rows) {
  std::vector<std::string_view> spellings;
  for (const auto& row : rows) {
    spellings.insert(spellings.end(), row.spellings.begin(), row.spellings.end());
  }
  return make_error("unknown field `" + std::string(key) + "`, expected one of " +
                    backticked_list(spellings));
}

// Reads an object whose members are the table's fields, each at most once
// under any of its spellings; fields not given keep T's defaults.
template <class T, std::size_t N>
Result<T> read_struct(const JsonNode& node, std::string_view type_name,
                      const std::array<FieldRow<T>, N>& rows) {
  if (node.kind != Kind::object) return invalid_type(node, "struct " + std::string(type_name));
  T result{};
  // Tracked by row and not by spelling, so giving both "minWidth" and "min-width" is a duplicate
  // even though the names differ.
  std::array<bool, N> seen{};
  for (std::size_t i = 0; i < node.keys.size(); ++i) {
    const std::string& key = node.keys[i];
    const std::size_t row = find_row(rows, key);
    if (row == N) return unknown_field(key, rows);
    if (seen[row]) return make_error("duplicate field `" + key + "`");
    // Set before the value is read, so a member given as null also counts as present for the
    // required check below.
    seen[row] = true;
    // A failed read abandons `result` with the fields filled so far; callers never see a partly
    // read struct.
    if (auto read = rows[row].read(node.items[i], result); !read.ok()) return read.error();
  }
  // Runs only after every given member was read, so a bad value is reported ahead of a missing
  // one. Missing fields are looked for in table order and named by their main spelling.
  for (std::size_t row = 0; row < N; ++row) {
    if (rows[row].required && !seen[row]) {
      return make_error("missing field `" + std::string(rows[row].spellings[0]) + "`");
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Structured values

constexpr std::array<FieldRow<OverflowMargin>, 2> kOverflowMarginFields{{
    {{"width"}, member<&OverflowMargin::width, read_u32>, true},
    {{"height"}, member<&OverflowMargin::height, read_u32>, true},
}};

// A boolean, or a margin object.
Result<PreventOverflow> read_prevent_overflow(const JsonNode& node) {
  if (node.kind == Kind::boolean) return PreventOverflow{node.boolean};
  if (node.kind == Kind::object) {
    auto margin = read_struct(node, "OverflowMargin", kOverflowMarginFields);
    // The margin's own error is dropped: `{"width": 5}` reports that no form matched and does not
    // mention the missing height.
    if (margin.ok()) return PreventOverflow{*margin};
  }
  return no_form_matched("PreventOverflow");
}

constexpr std::array<FieldRow<LogicalPosition>, 2> kLogicalPositionFields{{
    {{"x"}, member<&LogicalPosition::x, read_f64>, true},
    {{"y"}, member<&LogicalPosition::y, read_f64>, true},
}};

// With a single accepted form, read_struct's error goes through as it is: `{"x": 1}` gives
// "missing field `y`".
Result<LogicalPosition> read_logical_position(const JsonNode& node) {
  return read_struct(node, "LogicalPosition", kLogicalPositionFields);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA"; alpha defaults to opaque.
std::optional<Color> color_from_hex(std::string_view text) {
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  // Three or four digits mean one per channel, six or eight mean two. Any other length gives 0,
  // which is refused below before it is used.
  const std::size_t digits_per_channel = (text.size() == 3 || text.size() == 4)   ? 1
                                         : (text.size() == 6 || text.size() == 8) ? 2
                                                                                  : 0;
  if (digits_per_channel == 0) return std::nullopt;
  // The fourth entry is the alpha used when the text has only three channels; the loop then leaves
  // it alone.
  std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
  // The accepted lengths give three or four rounds, so `channel` stays within the array. Six
  // digits at two per channel stop after channel 2, since 3 * 2 is not below 6.
  for (std::size_t channel = 0; channel * digits_per_channel < text.size(); ++channel) {
    int value = 0;
    for (std::size_t i = 0; i < digits_per_channel; ++i) {
      const int digit = hex_digit(text[channel * digits_per_channel + i]);
      if (digit < 0) return std::nullopt;
      // Builds the number from the high digit down: "80" goes from 8 to 8 * 16 + 0 = 128.
      value = value * 16 + digit;
    }
    // One digit stands for itself repeated: "#f80" is "#ff8800".
    channels[channel] = static_cast<std::uint8_t>(digits_per_channel == 1 ? value * 17 : value);
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

// Only alpha may be left out. It then keeps the default that Color itself declares, because
// read_struct starts from a value-initialized T; the arrays with 255 in the other color forms play
// no part here.
constexpr std::array<FieldRow<Color>, 4> kColorFields{{
    {{"red"}, member<&Color::r, read_u8>, true},
    {{"green"}, member<&Color::g, read_u8>, true},
    {{"blue"}, member<&Color::b, read_u8>, true},
    {{"alpha"}, member<&Color::a, read_u8>, false},
}};

// A hex string, an array [r, g, b] or [r, g, b, a], or an object with
// `red`, `green`, `blue` and optional `alpha`; channels are 0 to 255 and
// alpha defaults to opaque.
Result<Color> read_color(const JsonNode& node) {
  // Every form that fails breaks out to the one shared error at the end, so the message does not
  // say which channel or digit was wrong.
  switch (node.kind) {
    case Kind::string:
      if (auto color = color_from_hex(node.text)) return *color;
      break;
    case Kind::array: {
      if (node.items.size() != 3 && node.items.size() != 4) break;
      std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
      bool all_read = true;
      // Stops at the first channel that is not an integer from 0 to 255, so `[255, 0, 300]` fails
      // as a whole and nothing is clamped.
      for (std::size_t i = 0; i < node.items.size() && all_read; ++i) {
        auto channel = read_u8(node.items[i]);
        all_read = channel.ok();
        if (all_read) channels[i] = *channel;
      }
      if (all_read) return Color{channels[0], channels[1], channels[2], channels[3]};
      break;
    }
    case Kind::object: {
      auto color = read_struct(node, "Color", kColorFields);
      if (color.ok()) return *color;
      break;
    }
    default: break;
  }
  return no_form_matched("Color");
}

// An effects object must name its effects, even if only as an empty list; `{"radius": 8}` alone is
// an error.
constexpr std::array<FieldRow<WindowEffects>, 4> kWindowEffectsFields{{
    {{"effects"}, member<&WindowEffects::effects, read_window_effect_list>, true},
    {{"state"}, member<&WindowEffects::state, read_window_effect_state>, false},
    {{"radius"}, member<&WindowEffects::radius, read_f64>, false},
    {{"color"}, member<&WindowEffects::color, read_color>, false},
}};

Result<WindowEffects> read_window_effects(const JsonNode& node) {
  return read_struct(node, "WindowEffects", kWindowEffectsFields);
}

// ---------------------------------------------------------------------------
// The definition: its fields in declared order, with every accepted spelling

using W = WindowDefinition;

// No row is required, so `{}` is a valid definition made of defaults. A new field needs its row
// here and a higher count. Only the listed spellings work: "windowClassname" has no dashed form,
// so "window-classname" is an unknown field.
constexpr std::array<FieldRow<W>, 53> kWindowDefinitionFields{{
    {{"label"}, member<&W::label, read_string>, false},
    {{"create"}, member<&W::create, read_bool>, false},
    {{"url"}, member<&W::url, read_start_url>, false},
    {{"userAgent", "user-agent"}, member<&W::user_agent, read_string>, false},
    {{"dragDropEnabled", "drag-drop-enabled"}, member<&W::drag_drop_enabled, read_bool>, false},
    {{"center"}, member<&W::center, read_bool>, false},
    {{"x"}, member<&W::x, read_f64>, false},
    {{"y"}, member<&W::y, read_f64>, false},
    {{"width"}, member<&W::width, read_f64>, false},
    {{"height"}, member<&W::height, read_f64>, false},
    {{"minWidth", "min-width"}, member<&W::min_width, read_f64>, false},
    {{"minHeight", "min-height"}, member<&W::min_height, read_f64>, false},
    {{"maxWidth", "max-width"}, member<&W::max_width, read_f64>, false},
    {{"maxHeight", "max-height"}, member<&W::max_height, read_f64>, false},
    {{"preventOverflow", "prevent-overflow"}, member<&W::prevent_overflow, read_prevent_overflow>,
     false},
    {{"resizable"}, member<&W::resizable, read_bool>, false},
    {{"maximizable"}, member<&W::maximizable, read_bool>, false},
    {{"minimizable"}, member<&W::minimizable, read_bool>, false},
    {{"closable"}, member<&W::closable, read_bool>, false},
    {{"title"}, member<&W::title, read_string>, false},
    {{"fullscreen"}, member<&W::fullscreen, read_bool>, false},
    {{"focus"}, member<&W::focus, read_bool>, false},
    {{"transparent"}, member<&W::transparent, read_bool>, false},
    {{"maximized"}, member<&W::maximized, read_bool>, false},
    {{"visible"}, member<&W::visible, read_bool>, false},
    {{"decorations"}, member<&W::decorations, read_bool>, false},
    {{"alwaysOnBottom", "always-on-bottom"}, member<&W::always_on_bottom, read_bool>, false},
    {{"alwaysOnTop", "always-on-top"}, member<&W::always_on_top, read_bool>, false},
    {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"},
     member<&W::visible_on_all_workspaces, read_bool>, false},
    {{"contentProtected", "content-protected"}, member<&W::content_protected, read_bool>, false},
    {{"skipTaskbar", "skip-taskbar"}, member<&W::skip_taskbar, read_bool>, false},
    {{"windowClassname"}, member<&W::window_classname, read_string>, false},
    {{"theme"}, member<&W::theme, read_theme>, false},
    {{"titleBarStyle", "title-bar-style"}, member<&W::title_bar_style, read_title_bar_style>,
     false},
    {{"trafficLightPosition", "traffic-light-position"},
     member<&W::traffic_light_position, read_logical_position>, false},
    {{"hiddenTitle", "hidden-title"}, member<&W::hidden_title, read_bool>, false},
    {{"acceptFirstMouse", "accept-first-mouse"}, member<&W::accept_first_mouse, read_bool>, false},
    {{"tabbingIdentifier", "tabbing-identifier"}, member<&W::tabbing_identifier, read_string>,
     false},
    {{"additionalBrowserArgs", "additional-browser-args"},
     member<&W::additional_browser_args, read_string>, false},
    {{"shadow"}, member<&W::shadow, read_bool>, false},
    {{"windowEffects", "window-effects"}, member<&W::window_effects, read_window_effects>, false},
    {{"incognito"}, member<&W::incognito, read_bool>, false},
    {{"parent"}, member<&W::parent, read_string>, false},
    {{"proxyUrl", "proxy-url"}, member<&W::proxy_url, read_absolute_url>, false},
    {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"}, member<&W::zoom_hotkeys_enabled, read_bool>,
     false},
    {{"browserExtensionsEnabled", "browser-extensions-enabled"},
     member<&W::browser_extensions_enabled, read_bool>, false},
    {{"useHttpsScheme", "use-https-scheme"}, member<&W::use_https_scheme, read_bool>, false},
    {{"devtools"}, member<&W::devtools, read_bool>, false},
    {{"backgroundColor", "background-color"}, member<&W::background_color, read_color>, false},
    {{"backgroundThrottling", "background-throttling"},
     member<&W::background_throttling, read_background_throttling>, false},
    {{"javascriptDisabled", "javascript-disabled"}, member<&W::javascript_disabled, read_bool>,
     false},
    {{"allowLinkPreview", "allow-link-preview"}, member<&W::allow_link_preview, read_bool>, false},
    {{"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view"},
     member<&W::disable_input_accessory_view, read_bool>, false},
}};

}  // namespace

Result<WindowDefinition> window_definition_from_json(std::string_view json_text) {
  // The whole text is parsed before any field is read, so a syntax error near the end is reported
  // even when an earlier member has a bad value.
  auto tree = parse_tree(json_text);
  if (!tree.ok()) return tree.error();
  // A document whose root is not an object fails here: `[]` gives "invalid type: sequence,
  // expected struct WindowDefinition".
  return read_struct(*tree, "WindowDefinition", kWindowDefinitionFields);
}

}  // namespace kestrel
