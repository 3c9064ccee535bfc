#pragma once

// A command unlike the recorder's, so that the parser's rules are seen to
// come from the definitions: another name, a label longer than the help
// column, help texts with characters that shells treat specially.

#include "platform/cli/command_definition.h"
#include "platform/cli/option_names.h"

namespace lensmoor::test {

inline platform::cli::CommandDefinition toyCommand() {
  using platform::cli::ValueType;
  platform::cli::OptionDefinition exposure =
      platform::cli::optionForField("exposure", ValueType::number, "Exposure time in seconds");
  exposure.acceptsNumber = [](double seconds) { return seconds > 0.0; };
  return platform::cli::CommandDefinition{
      .commandName = "snapper",
      .options =
          {
              platform::cli::flagForField("quiet", "Prints nothing"),
              exposure,
              platform::cli::optionForField(
                  "label", ValueType::text,
                  "Text with 'quotes', \"double\", [brackets], back\\slash, $dollar, `tick` and a:colon"),
              platform::cli::optionForField("outputDirectory", ValueType::text, "Where the pictures go"),
          },
  };
}

}  // namespace lensmoor::test
