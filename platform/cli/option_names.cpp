/*
 * Builds option definitions whose names all come from one camel-case field name: kebabCase gives
 * the long name and, for options, the value name, while the field's first character gives the
 * short name.
 */
#include "platform/cli/option_names.h"

#include <utility>

namespace platform::cli {

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

OptionDefinition namedForField(std::string_view fieldName) {
  OptionDefinition definition;
  definition.fieldName = std::string(fieldName);
  const std::string kebab = kebabCase(fieldName);
  if (!fieldName.empty()) {
    // The first byte as it stands, so "frameRate" gives "-f"; an empty field name leaves the short
    // name unset.
    definition.shortName = std::string("-") + fieldName.front();
  }
  definition.longName = "--" + kebab;
  return definition;
}

}  // namespace

std::string kebabCase(std::string_view fieldName) {
  std::string result;
  result.reserve(fieldName.size() + 4);
  for (char c : fieldName) {
    if (isUpper(c)) {
      result += '-';
      // Only ASCII capitals change; digits and all other bytes, UTF-8 included, are copied as they
      // are, so "fps2K" gives "fps2-k".
      result += static_cast<char>(c - 'A' + 'a');
    } else {
      result += c;
    }
  }
  return result;
}

OptionDefinition flagForField(std::string_view fieldName, std::string help) {
  OptionDefinition definition = namedForField(fieldName);
  definition.kind = OptionKind::flag;
  definition.valueType = ValueType::none;
  definition.help = std::move(help);
  return definition;
}

OptionDefinition optionForField(std::string_view fieldName, ValueType valueType, std::string help) {
  OptionDefinition definition = namedForField(fieldName);
  definition.kind = OptionKind::option;
  definition.valueType = valueType;
  definition.valueName = kebabCase(fieldName);
  definition.help = std::move(help);
  return definition;
}

}  // namespace platform::cli
