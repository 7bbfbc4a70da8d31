/*
 * Reads a one-key JSON object into a tagged pair of coordinates, and turns such a pair into whole
 * pixels. Reading stops at the first problem and returns its text; conversion has no error path
 * and clamps instead.
 */
#include "core/tagged_position.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/json_errors.hpp"

namespace kestrel {

namespace {

constexpr std::string_view kExpected = "a position {\"Logical\": {x, y}} or {\"Physical\": {x, y}}";

Result<double> coordinate(const nlohmann::json& fields, const char* name, bool logical) {
  auto it = fields.find(name);
  if (it == fields.end()) return Error{std::string("missing field `") + name + "`"};
  // Physical values must be stored as JSON integers: 3 passes, 3.0 is refused although whole.
  if (logical ? !it->is_number()
              : !it->is_number_integer() || it->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                    it->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
    return Error{std::string("`") + name + "`: " + invalid_type_text(*it, logical ? "f64" : "i32")};
  }
  return it->get<double>();
}

}  // namespace

Result<TaggedPosition> read_tagged_position(const nlohmann::json& value) {
  // The size check comes first because begin() below needs an element to point at.
  if (!value.is_object() || value.size() != 1) return Error{invalid_type_text(value, kExpected)};
  const std::string& unit = value.begin().key();
  const nlohmann::json& fields = value.begin().value();
  if (unit != "Logical" && unit != "Physical") {
    return Error{"unknown variant `" + unit + "`, expected `Logical` or `Physical`"};
  }
  const bool logical = unit == "Logical";
  if (!fields.is_object()) return Error{invalid_type_text(fields, "a map {x, y}")};
  auto x = coordinate(fields, "x", logical);
  if (!x) return x.error();
  auto y = coordinate(fields, "y", logical);
  if (!y) return y.error();
  return TaggedPosition{logical, *x, *y};
}

PhysicalPosition to_physical(const TaggedPosition& position, double scale_factor) {
  const double factor = position.logical ? scale_factor : 1.0;
  // Halves round away from zero, so logical 1.5 at factor 1.25 is 1.875 and becomes 2, and -2.5
  // becomes -3. Clamping precedes the cast because converting a double outside the integer's range
  // is undefined.
  auto pixels = [factor](double v) {
    const double scaled = std::round(v * factor);
    const double low = std::numeric_limits<std::int32_t>::min();
    const double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(scaled < low ? low : scaled > high ? high : scaled);
  };
  return {pixels(position.x), pixels(position.y)};
}

}  // namespace kestrel
