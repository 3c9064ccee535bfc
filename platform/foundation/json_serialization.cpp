#include "platform/foundation/json_serialization.h"

#include <cmath>

namespace platform {

namespace {

// JSON has no form for NaN or infinity; the writer would print "null" and
// hide the fault, so such an object is refused.
bool hasOnlyFiniteNumbers(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (!hasOnlyFiniteNumbers(element)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> dataWithJSONObject(const nlohmann::json& object, JSONWritingOptions options) {
  if (!hasOnlyFiniteNumbers(object)) return std::nullopt;
  const int indent = options == JSONWritingOptions::prettyPrinted ? 2 : -1;
  try {
    return object.dump(indent);
  } catch (const nlohmann::json::exception&) {
    // A string that is not valid UTF-8.
    return std::nullopt;
  }
}

}  // namespace platform
