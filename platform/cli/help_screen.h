#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command_definition.h"

namespace platform::cli {

// Texts of the help screen and the usage synopsis. Pure; any thread.

// "name [--flag] [--option <value>] ...": every option of the command in
// order, the help option left out. Never wrapped.
std::string usageSynopsis(const CommandDefinition& command);

// "-f, --frame-rate <frame-rate>": short and long name, then the value name.
std::string optionLabel(const OptionDefinition& option);

// The whole help screen for a terminal of terminalWidth columns; 0 (or less)
// means standard output is no terminal and gives the 80-column layout.
std::string helpScreen(const CommandDefinition& command, int terminalWidth);

// Breaks text into lines of at most lineLength characters at the last blank
// that allows it, dropping that blank; a word longer than a line stays whole
// up to the next blank.
std::vector<std::string> wrapText(std::string_view text, std::size_t lineLength);

}  // namespace platform::cli
