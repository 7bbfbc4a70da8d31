#pragma once
// Positions as the page API's dpi classes send them in command arguments:
// {"Logical": {"x": 1.5, "y": 2}} or {"Physical": {"x": 3, "y": 4}}.
// Logical values are numbers; physical ones whole pixels.

#include <nlohmann/json.hpp>

#include "kestrel/platform.hpp"
#include "kestrel/result.hpp"

namespace kestrel {

struct TaggedPosition {
  bool logical = false;
  double x = 0;
  double y = 0;
};

// An error is the cause alone ("unknown variant ...", "invalid type: ..."),
// for the caller to put behind the argument it read.
Result<TaggedPosition> read_tagged_position(const nlohmann::json& value);

// In physical pixels at `scale_factor`, rounded to the nearest pixel.
PhysicalPosition to_physical(const TaggedPosition& position, double scale_factor);

}  // namespace kestrel
