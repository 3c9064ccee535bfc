/*
 * Defines the recorder's command line and turns parsed values into LensmoorOptions. makeCommand
 * builds the option definitions, and lensmoorCommand keeps one copy that every parse shares.
 * parseLensmoorArguments is the pure path: it returns either the options or the parser's Outcome.
 * parseLensmoorOptions is main's path: it writes any Outcome and ends the process. The frame rate
 * is judged by isUsableFrameRate while it is parsed.
 */
#include "capture/options.h"

#include <cmath>
#include <utility>

#include "platform/cli/argument_parser.h"
#include "platform/cli/option_names.h"
#include "platform/cli/process_arguments.h"
#include "platform/foundation/process.h"

namespace lensmoor {

namespace {

using platform::cli::ValueType;

// 2^31 / 10^6: from here on the rate in millionths no longer fits the signed
// 32-bit timescale of a frame duration.
constexpr double kFrameRateLimit = 2147.483648;

platform::cli::CommandDefinition makeCommand() {
  using platform::cli::flagForField;
  using platform::cli::optionForField;
  platform::cli::OptionDefinition frameRate =
      optionForField("frameRate", ValueType::number, "The frame rate to use on the input device");
  // Frame-rate numbers are handed to isUsableFrameRate, so the parser can test a rate such as 0 or
  // NaN before any options are built.
  frameRate.acceptsNumber = isUsableFrameRate;

  platform::cli::CommandDefinition command;
  command.commandName = "lensmoor";
  command.options = {
      flagForField("list", "Lists available input devices and their available frame rates"),
      frameRate,
      optionForField("bitrate", ValueType::text,
                     "The bitrate to use when writing the video file. E.g. '2M', '2048K', "
                     "2097152"),
      optionForField("resolution", ValueType::text,
                     "The resolution of the video. One of 320x240, 640x480, 960x540, 1280x720, "
                     "1920x1080"),
      optionForField("videoDevice", ValueType::text, "The name of the video input device to capture from"),
      optionForField("audioDevice", ValueType::text, "The name of the audio input device to capture from"),
      optionForField("outputFile", ValueType::text, "The path of the output file to write to"),
  };
  return command;
}

// Each key read here must match a field name given in makeCommand, since the parsed values are
// looked up by those names.
LensmoorOptions optionsFrom(const platform::cli::ParsedValues& values) {
  LensmoorOptions options;
  options.list = values.flag("list");
  options.frameRate = values.number("frameRate");
  options.bitrate = values.text("bitrate");
  options.resolution = values.text("resolution");
  options.videoDevice = values.text("videoDevice");
  options.audioDevice = values.text("audioDevice");
  options.outputFile = values.text("outputFile");
  return options;
}

}  // namespace

const platform::cli::CommandDefinition& lensmoorCommand() {
  // A function-local static is initialized once, even with concurrent first calls, so every caller
  // gets the same definition.
  static const platform::cli::CommandDefinition command = makeCommand();
  return command;
}

bool isUsableFrameRate(double framesPerSecond) {
  // The comparison is strict: 30 passes, 2147.483648 itself fails, and NaN or infinity fail the
  // finiteness test first.
  return std::isfinite(framesPerSecond) && framesPerSecond > 0.0 && framesPerSecond < kFrameRateLimit;
}

LensmoorParseResult parseLensmoorArguments(const std::vector<std::string>& arguments, int terminalWidth,
                                           const std::optional<std::string>& shellVariable) {
  platform::cli::ParseResult result =
      platform::cli::parseArguments(lensmoorCommand(), arguments, terminalWidth, shellVariable);
  // A help screen, completion script or usage error comes back in place of options.
  if (auto* outcome = std::get_if<platform::cli::Outcome>(&result)) return std::move(*outcome);
  return optionsFrom(std::get<platform::cli::ParsedValues>(result));
}

LensmoorOptions parseLensmoorOptions(int argc, char** argv) {
  platform::cli::ParseResult result = platform::cli::parseProcessArguments(lensmoorCommand(), argc, argv);
  if (const auto* outcome = std::get_if<platform::cli::Outcome>(&result)) {
    platform::cli::writeOutcome(*outcome);
    platform::exitProcess(outcome->status);
  }
  return optionsFrom(std::get<platform::cli::ParsedValues>(result));
}

}  // namespace lensmoor
