#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cli/command_definition.h"

namespace platform::cli {

// Pure; any thread.

// Insertions, deletions and replacements of whole characters (see
// platform::textCharacters), each counting 1.
std::size_t editDistance(std::string_view a, std::string_view b);

// The command's long name nearest to an unknown long option, if one is near
// enough; of equally near names the one declared first. The help option is
// never suggested.
std::optional<std::string> suggestLongName(const CommandDefinition& command, std::string_view unknownName);

}  // namespace platform::cli
