#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::cli {

enum class OptionKind { flag, option };

// How an option's value is read. A flag has none.
enum class ValueType { none, text, number };

// One option of a command, as it is shown and parsed. Names carry their dashes
// ("-f", "--frame-rate"); an empty short name means there is no short form.
// Plain data; owned by whoever builds the command.
struct OptionDefinition {
  std::string fieldName;
  OptionKind kind = OptionKind::flag;
  ValueType valueType = ValueType::none;
  std::string shortName;
  std::string longName;
  std::string valueName;
  std::string help;
  // For a number: whether a value that reads as a number is acceptable. Empty
  // accepts every number. A refused value is reported like an unreadable one.
  std::function<bool(double)> acceptsNumber;
};

// A command: its name, shown in every text, and its options in display order.
// Plain data; owned by whoever builds it, read-only once parsing starts.
struct CommandDefinition {
  std::string commandName;
  std::vector<OptionDefinition> options;
};

}  // namespace platform::cli
