/*
 * Help is built once as a function-local static, so each caller gets the same object, which the
 * parser compares by address.
 */
#include "platform/cli/built_in_options.h"

namespace platform::cli {

const OptionDefinition& helpOption() {
  static const OptionDefinition definition{
      .fieldName = "help",
      .kind = OptionKind::flag,
      .valueType = ValueType::none,
      .shortName = "-h",
      .longName = "--help",
      .valueName = "",
      .help = "Show help information.",
      .acceptsNumber = {},
  };
  return definition;
}

}  // namespace platform::cli
