#pragma once

#include <string_view>

#include "platform/cli/command_definition.h"

namespace platform::cli {

// The options every command has besides its own. Only help is shown in the
// help screen, the completion scripts and the dump; the other two are
// requests for tooling and stay out of sight.
const OptionDefinition& helpOption();
inline constexpr std::string_view kGenerateCompletionScriptName = "--generate-completion-script";
inline constexpr std::string_view kExperimentalDumpHelpName = "--experimental-dump-help";

}  // namespace platform::cli
