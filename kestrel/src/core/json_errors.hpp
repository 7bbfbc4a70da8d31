#pragma once
// The texts of JSON reading errors: "invalid type: <found>, expected <what>".

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrel {

// A text as error messages quote it: in double quotes, escaped.
std::string debug_quoted(std::string_view text);

// The shortest text that reads back as the same double, always with a
// decimal point or exponent.
std::string float_text(double value);

// What a JSON value is, e.g. `string "x"`, "integer `5`", "null", "map".
std::string describe_json(const nlohmann::json& value);

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

}  // namespace kestrel
