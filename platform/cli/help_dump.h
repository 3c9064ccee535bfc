#pragma once

#include <string>

#include "platform/cli/command_definition.h"

namespace platform::cli {

// The command's structure as pretty-printed JSON, for tools that build on
// it: the command name and, for each option and the help option, its kind,
// names, value name (null for a flag), whether it is optional and its help.
// Pure; any thread.
std::string helpDump(const CommandDefinition& command);

}  // namespace platform::cli
