#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/cli/command_definition.h"

namespace platform::cli {

// Shell completion scripts for a command's options and the help option.
// Pure; any thread.

// The script for "bash", "zsh" or "fish"; nothing for any other shell name.
std::optional<std::string> completionScript(const CommandDefinition& command, std::string_view shell);

// The shell named by the last path component of the SHELL variable; empty
// when the variable is unset or names no file.
std::string shellFromVariable(const std::optional<std::string>& shellVariable);

}  // namespace platform::cli
