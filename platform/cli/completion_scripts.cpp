/*
 * Builds bash, zsh and fish completion scripts as text from a command's options plus the help
 * option, and takes a shell name from the SHELL variable. Each generator works on the list from
 * completedOptions, quotes the command's texts with its own shell's rules and names its shell
 * function with functionName. completionScript chooses a generator by exact shell name.
 */
#include "platform/cli/completion_scripts.h"

#include <vector>

#include "platform/cli/built_in_options.h"
#include "platform/foundation/gcc_false_positive.h"

namespace platform::cli {

namespace {

std::vector<OptionDefinition> completedOptions(const CommandDefinition& command) {
  // A copy, so help can be appended without changing the caller's command.
  std::vector<OptionDefinition> options = command.options;
  options.push_back(helpOption());
  return options;
}

std::vector<std::string> namesOf(const OptionDefinition& option) {
  std::vector<std::string> names;
  if (!option.shortName.empty()) names.push_back(option.shortName);
  if (!option.longName.empty()) names.push_back(option.longName);
  return names;
}

// POSIX single quoting, for bash and zsh.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Close the quote, add an escaped quote, then reopen: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

// fish single quotes: only the backslash and the quote itself are escaped.
std::string fishQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // a\b becomes 'a\\b' and it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "'";
  return quoted;
}

// Brackets and backslashes would end or bend an _arguments description.
std::string zshDescription(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    // "[x]" becomes "\[x\]".
    if (c == '\\' || c == '[' || c == ']') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string functionName(std::string_view commandName) {
  std::string name = "_";
  for (char c : commandName) {
    // Only ASCII letters and digits are kept; every other byte, including each byte of a
    // multi-byte character, becomes '_'. For example, "my-tool" gives "_my_tool".
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += word ? c : '_';
  }
  return name;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += separator;
    text += words[i];
  }
  return text;
}

std::string bashScript(const CommandDefinition& command) {
  const std::vector<OptionDefinition> options = completedOptions(command);
  std::vector<std::string> allNames;
  std::vector<std::string> valueNames;
  for (const OptionDefinition& option : options) {
    for (const std::string& name : namesOf(option)) {
      allNames.push_back(name);
      if (option.kind == OptionKind::option) valueNames.push_back(shellQuoted(name));
    }
  }
  const std::string function = functionName(command.commandName);
  std::string script = "# bash completion for " + command.commandName + "\n";
  script += function + "() {\n";
  script += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  script += "    local prev=\"\"\n";
  script += "    if (( COMP_CWORD > 0 )); then\n";
  script += "        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  script += "    fi\n";
  script += "    COMPREPLY=()\n";
  // After "--" every word is plain: leave it to the default completion.
  script += "    local i\n";
  // Starts at 1 to skip the command word and stops before the word being completed.
  script += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  script += "        if [[ \"${COMP_WORDS[i]}\" == \"--\" ]]; then\n";
  script += "            return 0\n";
  script += "        fi\n";
  script += "    done\n";
  // After an option that takes a value, the function offers nothing, and "-o default" then falls
  // back to filename completion for that value.
  if (!valueNames.empty()) {
    script += "    case \"$prev\" in\n";
    script += "        " + joined(valueNames, "|") + ")\n";
    script += "            return 0\n";
    script += "            ;;\n";
    script += "    esac\n";
  }
  // compgen keeps only the names that begin with the current word.
  script += "    COMPREPLY=( $(compgen -W " + shellQuoted(joined(allNames, " ")) + " -- \"$cur\") )\n";
  script += "    return 0\n";
  script += "}\n";
  script += "complete -o default -F " + function + " " + shellQuoted(command.commandName) + "\n";
  return script;
}

std::string zshScript(const CommandDefinition& command) {
  const std::vector<OptionDefinition> options = completedOptions(command);
  const std::string function = functionName(command.commandName);
  std::string script = "#compdef " + command.commandName + "\n\n";
  script += function + "() {\n";
  script += "    local -a specs\n";
  script += "    specs=(\n";
  for (const OptionDefinition& option : options) {
    const std::vector<std::string> names = namesOf(option);
    // GCC 12 -O3 false positive: -Wrestrict inside libstdc++'s "literal" +
    // std::string&&, which inserts at the front of the temporary.
    LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
    const std::string exclusions = "(" + joined(names, " ") + ")";
    LENSMOOR_GCC_FALSE_POSITIVE_END
    for (const std::string& name : names) {
      std::string spec = exclusions + name;
      const bool longName = name.starts_with("--");
      // For a long name, the trailing '=' lets zsh accept the value either after '=' or as the
      // next word.
      if (option.kind == OptionKind::option && longName) spec += "=";
      spec += '[';
      spec += zshDescription(option.help);
      spec += ']';
      // The value name is the message zsh shows, and _default completes the value.
      if (option.kind == OptionKind::option) spec += ":" + option.valueName + ":_default";
      script += "        " + shellQuoted(spec) + "\n";
    }
  }
  script += "    )\n";
  // -S makes "--" end option completion; ":" separates these flags from the specs.
  script += "    _arguments -S : \"${specs[@]}\"\n";
  script += "}\n\n";
  script += function + " \"$@\"\n";
  return script;
}

std::string fishScript(const CommandDefinition& command) {
  const std::vector<OptionDefinition> options = completedOptions(command);
  std::string script = "# fish completion for " + command.commandName + "\n";
  for (const OptionDefinition& option : options) {
    std::string line = "complete -c " + fishQuoted(command.commandName);
    // fish -s takes a single character, so "-f" becomes -s f. A longer short name such as "-fr"
    // becomes an old-style -o option.
    if (option.shortName.size() == 2) {
      line += " -s " + fishQuoted(option.shortName.substr(1));
    } else if (!option.shortName.empty()) {
      line += " -o " + fishQuoted(option.shortName.substr(1));
    }
    // fish wants the long name without its two dashes.
    if (!option.longName.empty()) line += " -l " + fishQuoted(option.longName.substr(2));
    // -r marks the option as requiring a value.
    if (option.kind == OptionKind::option) line += " -r";
    line += " -d " + fishQuoted(option.help);
    script += line + "\n";
  }
  return script;
}

}  // namespace

std::optional<std::string> completionScript(const CommandDefinition& command, std::string_view shell) {
  // Matching is exact and case-sensitive.
  if (shell == "bash") return bashScript(command);
  if (shell == "zsh") return zshScript(command);
  if (shell == "fish") return fishScript(command);
  return std::nullopt;
}

std::string shellFromVariable(const std::optional<std::string>& shellVariable) {
  if (!shellVariable) return "";
  std::string_view path = *shellVariable;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

}  // namespace platform::cli
