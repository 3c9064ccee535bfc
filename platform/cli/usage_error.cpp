/*
 * Words the parser's usage errors and turns one into an outcome printed on standard error: an
 * "Error:" line, a "Help:" line for value errors, the usage synopsis and a pointer to --help, with
 * the usage exit status.
 */
#include "platform/cli/usage_error.h"

#include "platform/cli/help_screen.h"
#include "platform/foundation/gcc_false_positive.h"

namespace platform::cli {

namespace {

// The shared tail of both shell errors of the completion script.
const char* const kShellChoice = "Please use --generate-completion-script=<shell> with one of:\n    zsh bash fish";

// GCC 12 -O3 false positive: -Wrestrict inside libstdc++'s "literal" +
// std::string&&, which inserts at the front of the temporary.
LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }
LENSMOOR_GCC_FALSE_POSITIVE_END

}  // namespace

std::string unknownOptionMessage(std::string_view name, std::optional<std::string_view> suggestion) {
  std::string message = "Unknown option " + quoted(name);
  // For example "Unknown option '--lisst'. Did you mean '--list'?"; without a suggestion the
  // message ends after the quoted name.
  if (suggestion) message += ". Did you mean " + quoted(*suggestion) + "?";
  return message;
}

std::string missingValueMessage(std::string_view name, std::string_view valueName) {
  // For example "Missing value for '--frame-rate <frame-rate>'".
  return "Missing value for '" + std::string(name) + " <" + std::string(valueName) + ">'";
}

std::string invalidValueMessage(std::string_view value, std::string_view name, std::string_view valueName) {
  return "The value " + quoted(value) + " is invalid for '" + std::string(name) + " <" + std::string(valueName) + ">'";
}

std::string flagGivenValueMessage(std::string_view name, std::string_view value) {
  return "The option " + quoted(name) + " does not take any value, but " + quoted(value) + " was specified.";
}

std::string unexpectedArgumentsMessage(const std::vector<std::string>& words) {
  // One word reads "Unexpected argument 'x'"; two read "2 unexpected arguments: 'x', 'y'".
  if (words.size() == 1) return "Unexpected argument " + quoted(words.front());
  std::string message = std::to_string(words.size()) + " unexpected arguments: ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) message += ", ";
    message += quoted(words[i]);
  }
  return message;
}

// The argument is printed without quotes.
std::string invalidOptionMessage(std::string_view argument) { return "Invalid option: " + std::string(argument); }

std::string unknownShellMessage(std::string_view shell) {
  return "Can't generate completion scripts for " + quoted(shell) + ".\n" + kShellChoice;
}

std::string undetectedShellMessage() { return std::string("Can't autodetect a supported shell.\n") + kShellChoice; }

Outcome usageErrorOutcome(const CommandDefinition& command, const UsageError& error) {
  std::string text = "Error: " + error.message + "\n";
  if (error.valueHelp) {
    // "Help:  " is as wide as "Error: ", so its text lines up with the message, as in "Help:  -f
    // <frame-rate>  ...".
    text += "Help:  " + error.valueHelp->writtenName + " <" + error.valueHelp->valueName + ">  " +
            error.valueHelp->help + "\n";
  }
  text += "Usage: " + usageSynopsis(command) + "\n";
  text += "  See '" + command.commandName + " --help' for more information.\n";
  // Only standard error gets text; the status is kStatusUsageError, 64.
  return Outcome{.standardOutput = "", .standardError = text, .status = kStatusUsageError};
}

}  // namespace platform::cli
