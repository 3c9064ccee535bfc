#pragma once

#include <string>
#include <string_view>

#include "platform/cli/command_definition.h"

namespace platform::cli {

// Lower kebab case of a field name: each capital letter becomes "-" and its
// lower-case form ("frameRate" -> "frame-rate").
std::string kebabCase(std::string_view fieldName);

// Definitions named after their field: short name "-" and the first letter,
// long name "--" and the kebab case, value name the long name without dashes.
OptionDefinition flagForField(std::string_view fieldName, std::string help);
OptionDefinition optionForField(std::string_view fieldName, ValueType valueType, std::string help);

}  // namespace platform::cli
