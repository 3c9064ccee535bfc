#include "platform/cli/help_screen.h"

#include <algorithm>

#include "platform/cli/built_in_options.h"

namespace platform::cli {

namespace {

// Help texts start in this column; labels that leave no blank before it get a
// line of their own.
constexpr std::size_t kHelpColumn = 26;
// The layout used when standard output is no terminal (or reports 0 columns).
constexpr int kDefaultWidth = 80;
// Below this many columns no help text fits beside the indent at all; such
// terminals get the layout of this width, one word per line, instead of a
// negative line length.
constexpr int kNarrowestWidth = static_cast<int>(kHelpColumn) + 1;

void appendEntry(std::string& screen, const OptionDefinition& option, std::size_t lineLength) {
  const std::string indent(kHelpColumn, ' ');
  std::string head = "  " + optionLabel(option);
  if (option.help.empty()) {
    screen += head + '\n';
    return;
  }
  const std::vector<std::string> lines = wrapText(option.help, lineLength);
  if (head.size() < kHelpColumn) {
    head.resize(kHelpColumn, ' ');
    screen += head + lines.front() + '\n';
  } else {
    screen += head + '\n' + indent + lines.front() + '\n';
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    screen += indent + lines[i] + '\n';
  }
}

}  // namespace

std::string usageSynopsis(const CommandDefinition& command) {
  std::string synopsis = command.commandName;
  for (const OptionDefinition& option : command.options) {
    synopsis += " [";
    synopsis += option.longName.empty() ? option.shortName : option.longName;
    if (option.kind == OptionKind::option) {
      synopsis += " <" + option.valueName + ">";
    }
    synopsis += "]";
  }
  return synopsis;
}

std::string optionLabel(const OptionDefinition& option) {
  std::string label = option.shortName;
  if (!option.shortName.empty() && !option.longName.empty()) label += ", ";
  label += option.longName;
  if (option.kind == OptionKind::option) {
    label += " <" + option.valueName + ">";
  }
  return label;
}

std::string helpScreen(const CommandDefinition& command, int terminalWidth) {
  int width = terminalWidth > 0 ? terminalWidth : kDefaultWidth;
  width = std::max(width, kNarrowestWidth);
  const std::size_t lineLength = static_cast<std::size_t>(width) - kHelpColumn;

  std::string screen = "USAGE: " + usageSynopsis(command) + "\n\nOPTIONS:\n";
  for (const OptionDefinition& option : command.options) {
    appendEntry(screen, option, lineLength);
  }
  appendEntry(screen, helpOption(), lineLength);
  screen += '\n';
  return screen;
}

std::vector<std::string> wrapText(std::string_view text, std::size_t lineLength) {
  std::vector<std::string> lines;
  while (text.size() > lineLength) {
    // A blank at index lineLength still leaves a line of lineLength characters.
    std::size_t cut = text.rfind(' ', lineLength);
    if (cut == std::string_view::npos) {
      cut = text.find(' ', lineLength + 1);
      if (cut == std::string_view::npos) break;
    }
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  lines.emplace_back(text);
  return lines;
}

}  // namespace platform::cli
