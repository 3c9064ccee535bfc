#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

enum class JSONWritingOptions { none = 0, prettyPrinted = 1 };

// Serialises an object to UTF-8 JSON text; nothing when it cannot (a string
// that is not valid UTF-8, a number that JSON cannot hold).
std::optional<std::string> dataWithJSONObject(const nlohmann::json& object, JSONWritingOptions options);

}  // namespace platform
