#include "platform/cli/help_dump.h"

#include <nlohmann/json.hpp>

#include "platform/cli/built_in_options.h"

namespace platform::cli {

namespace {

// Two blanks per level: readable without pushing option entries far right.
constexpr int kIndent = 2;

nlohmann::ordered_json describe(const OptionDefinition& option) {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  if (!option.shortName.empty()) names.push_back(option.shortName);
  if (!option.longName.empty()) names.push_back(option.longName);
  nlohmann::ordered_json entry;
  entry["kind"] = option.kind == OptionKind::flag ? "flag" : "option";
  entry["names"] = names;
  if (option.kind == OptionKind::option) {
    entry["valueName"] = option.valueName;
  } else {
    entry["valueName"] = nullptr;
  }
  // The parser requires no option.
  entry["isOptional"] = true;
  entry["help"] = option.help;
  return entry;
}

}  // namespace

std::string helpDump(const CommandDefinition& command) {
  nlohmann::ordered_json options = nlohmann::ordered_json::array();
  for (const OptionDefinition& option : command.options) options.push_back(describe(option));
  options.push_back(describe(helpOption()));
  nlohmann::ordered_json dump;
  dump["command"] = command.commandName;
  dump["options"] = options;
  // Definitions are the program's own texts; replace rather than throw should
  // one ever not be UTF-8.
  return dump.dump(kIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace platform::cli
