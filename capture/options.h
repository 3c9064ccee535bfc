#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/cli/command_definition.h"
#include "platform/cli/outcome.h"

namespace lensmoor {

// The recorder's command line, filled once by the parser and read once by the
// entry code. Owner: the main thread.
struct LensmoorOptions {
  bool list = false;
  std::optional<double> frameRate;
  std::optional<std::string> bitrate;
  std::optional<std::string> resolution;
  std::optional<std::string> videoDevice;
  std::optional<std::string> audioDevice;
  std::optional<std::string> outputFile;

  bool operator==(const LensmoorOptions&) const = default;
};

// The options of "lensmoor", in the order the help screen shows them.
const platform::cli::CommandDefinition& lensmoorCommand();

// Whether a frame rate can be used at all: finite, above 0, and small enough
// that a microsecond count of frames per second fits a 32-bit timescale.
bool isUsableFrameRate(double framesPerSecond);

// The options, or the texts and status to end with instead. Pure: arguments
// without the program name, the terminal's column count (0 when standard
// output is no terminal), the SHELL variable if set.
using LensmoorParseResult = std::variant<LensmoorOptions, platform::cli::Outcome>;
LensmoorParseResult parseLensmoorArguments(const std::vector<std::string>& arguments, int terminalWidth,
                                           const std::optional<std::string>& shellVariable);

// For main: returns the options, or prints the help, completion script, dump
// or usage error and ends the process with status 0 or 64.
LensmoorOptions parseLensmoorOptions(int argc, char** argv);

}  // namespace lensmoor
