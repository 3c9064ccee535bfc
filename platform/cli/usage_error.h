#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command_definition.h"
#include "platform/cli/outcome.h"

namespace platform::cli {

// A usage error before it is written: the message, and for a missing or
// unreadable value the option and its name as the user wrote it, which add
// the "Help:" line. Plain value; any thread.
struct UsageError {
  std::string message;
  struct ValueHelp {
    std::string writtenName;
    std::string valueName;
    std::string help;
  };
  std::optional<ValueHelp> valueHelp;
};

// The messages, without the "Error: " in front. Pure; any thread.
std::string unknownOptionMessage(std::string_view name, std::optional<std::string_view> suggestion);
std::string missingValueMessage(std::string_view name, std::string_view valueName);
std::string invalidValueMessage(std::string_view value, std::string_view name, std::string_view valueName);
std::string flagGivenValueMessage(std::string_view name, std::string_view value);
std::string unexpectedArgumentsMessage(const std::vector<std::string>& words);
std::string invalidOptionMessage(std::string_view argument);
std::string unknownShellMessage(std::string_view shell);
std::string undetectedShellMessage();

// The error output on standard error and the usage status.
Outcome usageErrorOutcome(const CommandDefinition& command, const UsageError& error);

}  // namespace platform::cli
