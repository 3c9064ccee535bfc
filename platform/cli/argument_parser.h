#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/cli/command_definition.h"
#include "platform/cli/outcome.h"
#include "platform/cli/parsed_values.h"

namespace platform::cli {

// The values of a successful parse, or what to print and the status to end
// with instead (a built-in request or a usage error).
using ParseResult = std::variant<ParsedValues, Outcome>;

// Parses a command line (the program name excluded). terminalWidth is the
// column count of the terminal on standard output, 0 when it is none;
// shellVariable is the SHELL variable, if set. Pure: it reads no environment
// and prints nothing, so any thread may call it.
//
// What wins when several things are wrong or requested: the first malformed
// argument (a missing or unreadable value, a value given to a flag, three or
// more leading dashes); then the first built-in request (help, dump,
// completion script); then the first unknown option; then the plain words.
// An option given twice keeps its last value.
ParseResult parseArguments(const CommandDefinition& command, const std::vector<std::string>& arguments,
                           int terminalWidth, const std::optional<std::string>& shellVariable);

}  // namespace platform::cli
