#pragma once

#include <optional>
#include <string>

#include "platform/cli/argument_parser.h"
#include "platform/cli/command_definition.h"
#include "platform/cli/outcome.h"
#include "platform/cli/parsed_values.h"

namespace platform::cli {

// The process side of the parser. Called once, on the main thread, before
// any other thread exists.

// Parses the process's arguments (argv[0] skipped) against the real
// standard output and SHELL variable. Whether an outcome ends the process is
// the program's decision.
ParseResult parseProcessArguments(const CommandDefinition& command, int argc, char** argv);

// Prints the outcome's texts on standard output and standard error; the
// caller then ends the process with the outcome's status.
void writeOutcome(const Outcome& outcome);

// Columns of the terminal on standard output; 0 when it is no terminal or
// does not tell.
int standardOutputWidth();

// The SHELL variable, if set.
std::optional<std::string> shellVariable();

}  // namespace platform::cli
