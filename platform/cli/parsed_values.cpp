/*
 * Stores parse results in one map keyed by field name; each getter returns a value only when the
 * field is present and holds that getter's alternative, so asking for the wrong type reads as
 * absent.
 */
#include "platform/cli/parsed_values.h"

#include <utility>

namespace platform::cli {

void ParsedValues::set(const std::string& fieldName, Value value) {
  // Setting a field again replaces its value, whatever its earlier type was.
  values_.insert_or_assign(fieldName, std::move(value));
}

bool ParsedValues::flag(const std::string& fieldName) const {
  const auto found = values_.find(fieldName);
  if (found == values_.end()) return false;
  const bool* value = std::get_if<bool>(&found->second);
  // A field holding a number or text reads as false.
  return value != nullptr && *value;
}

std::optional<double> ParsedValues::number(const std::string& fieldName) const {
  const auto found = values_.find(fieldName);
  if (found == values_.end()) return std::nullopt;
  const double* value = std::get_if<double>(&found->second);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<std::string> ParsedValues::text(const std::string& fieldName) const {
  const auto found = values_.find(fieldName);
  if (found == values_.end()) return std::nullopt;
  const std::string* value = std::get_if<std::string>(&found->second);
  if (value == nullptr) return std::nullopt;
  return *value;
}

}  // namespace platform::cli
