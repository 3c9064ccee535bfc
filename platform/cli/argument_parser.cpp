/*
 * Parses a command line in two stages. ArgumentScan makes one pass that either ends at the first
 * malformed argument or records option values, the first built-in request, the first unknown
 * option and any plain words. parseArguments then picks a single result by precedence.
 * requestOutcome and completionOutcome turn a request into output, and each error goes through
 * usageErrorOutcome with the command.
 */
#include "platform/cli/argument_parser.h"

#include <string_view>
#include <utility>

#include "platform/cli/built_in_options.h"
#include "platform/cli/completion_scripts.h"
#include "platform/cli/help_dump.h"
#include "platform/cli/help_screen.h"
#include "platform/cli/number_reading.h"
#include "platform/cli/suggestion.h"
#include "platform/cli/usage_error.h"

namespace platform::cli {

namespace {

enum class RequestKind { help, dump, completionScript };

struct BuiltInRequest {
  RequestKind kind = RequestKind::help;
  std::optional<std::string> shell;  // completion script: the shell named on the line
};

// One left-to-right pass over the arguments. Stops at the first malformed
// argument; everything else is collected and judged by precedence afterwards.
// Lives for one parse, on the caller's thread.
class ArgumentScan {
 public:
  ArgumentScan(const CommandDefinition& command, const std::vector<std::string>& arguments)
      : command_(command), arguments_(arguments) {}

  // The malformed argument's error, if one was found.
  std::optional<UsageError> run() {
    // Once "--" has been seen, every later argument is a plain word, even one that begins with a
    // dash.
    bool optionsEnded = false;
    // index_ is a member so that takeLong and take can step past a value they consume; the loop's
    // increment then moves beyond that value.
    for (index_ = 0; index_ < arguments_.size(); ++index_) {
      const std::string& argument = arguments_[index_];
      if (optionsEnded) {
        plainWords_.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument.starts_with("---")) {
        return UsageError{invalidOptionMessage(argument), std::nullopt};
      } else if (argument.starts_with("--")) {
        if (auto error = takeLong(argument)) return error;
      } else if (argument.size() > 1 && argument.front() == '-') {
        if (auto error = takeShort(argument)) return error;
      } else {
        plainWords_.push_back(argument);
      }
    }
    return std::nullopt;
  }

  ParsedValues& values() { return values_; }
  const std::optional<BuiltInRequest>& request() const { return request_; }
  const std::optional<std::string>& firstUnknownOption() const { return firstUnknown_; }
  const std::vector<std::string>& plainWords() const { return plainWords_; }

 private:
  std::optional<UsageError> takeLong(const std::string& argument) {
    // Only the first '=' splits: "--name=a=b" gives name "--name" and value "a=b". With no '=',
    // substr(0, npos) keeps the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    std::optional<std::string> inlineValue;
    if (equals != std::string::npos) inlineValue = argument.substr(equals + 1);

    if (name == kGenerateCompletionScriptName) {
      // The shell is optional: a following option is not taken for it.
      std::optional<std::string> shell = inlineValue;
      // "--generate-completion-script zsh" takes "zsh", but in "--generate-completion-script
      // --help" the "--help" is left for the next iteration.
      if (!shell && index_ + 1 < arguments_.size() && !arguments_[index_ + 1].starts_with("-")) {
        shell = arguments_[++index_];
      }
      addRequest(BuiltInRequest{RequestKind::completionScript, shell});
      return std::nullopt;
    }
    if (name == kExperimentalDumpHelpName) {
      if (inlineValue) return UsageError{flagGivenValueMessage(name, *inlineValue), std::nullopt};
      addRequest(BuiltInRequest{RequestKind::dump, std::nullopt});
      return std::nullopt;
    }
    const OptionDefinition* option = findOption(name, &OptionDefinition::longName);
    if (option == nullptr) {
      // An unknown option does not end the scan, so a later malformed argument still takes
      // precedence over it.
      noteUnknown(name);
      return std::nullopt;
    }
    return take(*option, name, inlineValue);
  }

  std::optional<UsageError> takeShort(const std::string& argument) {
    // Short names are matched whole, so "-fx" is looked up as one name. There is no inline form,
    // so the value must come from the next argument.
    const OptionDefinition* option = findOption(argument, &OptionDefinition::shortName);
    if (option == nullptr) {
      noteUnknown(argument);
      return std::nullopt;
    }
    return take(*option, argument, std::nullopt);
  }

  std::optional<UsageError> take(const OptionDefinition& option, const std::string& writtenName,
                                 const std::optional<std::string>& inlineValue) {
    if (option.kind == OptionKind::flag) {
      if (inlineValue) {
        return UsageError{flagGivenValueMessage(writtenName, *inlineValue), std::nullopt};
      }
      // Help is recognised by address because findOption returns the static definition itself,
      // never a copy.
      if (&option == &helpOption()) {
        addRequest(BuiltInRequest{RequestKind::help, std::nullopt});
      } else {
        values_.set(option.fieldName, true);
      }
      return std::nullopt;
    }

    const UsageError::ValueHelp valueHelp{writtenName, option.valueName, option.help};
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (index_ + 1 < arguments_.size()) {
      value = arguments_[++index_];
    } else {
      return UsageError{missingValueMessage(writtenName, option.valueName), valueHelp};
    }
    if (option.valueType == ValueType::number) {
      const std::optional<double> number = readNumber(value);
      // A number refused by acceptsNumber gets the same message as text that does not read as a
      // number.
      if (!number || (option.acceptsNumber && !option.acceptsNumber(*number))) {
        return UsageError{invalidValueMessage(value, writtenName, option.valueName), valueHelp};
      }
      values_.set(option.fieldName, *number);
    } else {
      values_.set(option.fieldName, std::move(value));
    }
    return std::nullopt;
  }

  const OptionDefinition* findOption(std::string_view name, std::string OptionDefinition::*field) const {
    for (const OptionDefinition& option : command_.options) {
      // Options that lack this form have an empty name and are skipped.
      if (!(option.*field).empty() && option.*field == name) return &option;
    }
    // Checked after the command's own options, so a command option with the same name is found
    // first.
    if (helpOption().*field == name) return &helpOption();
    return nullptr;
  }

  void addRequest(BuiltInRequest request) {
    // Only the first request is kept; later ones are ignored.
    if (!request_) request_ = std::move(request);
  }

  void noteUnknown(const std::string& name) {
    // Only the first unknown name is reported.
    if (!firstUnknown_) firstUnknown_ = name;
  }

  const CommandDefinition& command_;
  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  ParsedValues values_;
  std::optional<BuiltInRequest> request_;
  std::optional<std::string> firstUnknown_;
  std::vector<std::string> plainWords_;
};

Outcome completionOutcome(const CommandDefinition& command, const BuiltInRequest& request,
                          const std::optional<std::string>& shellVariable) {
  std::string shell;
  // A shell named on the command line wins. Otherwise the last path component of SHELL is used,
  // for example "/bin/zsh" gives "zsh", and an empty result is an error.
  if (request.shell) {
    shell = *request.shell;
  } else {
    shell = shellFromVariable(shellVariable);
    if (shell.empty()) return usageErrorOutcome(command, UsageError{undetectedShellMessage(), {}});
  }
  std::optional<std::string> script = completionScript(command, shell);
  if (!script) return usageErrorOutcome(command, UsageError{unknownShellMessage(shell), {}});
  return Outcome{.standardOutput = std::move(*script), .standardError = "", .status = kStatusSuccess};
}

Outcome requestOutcome(const CommandDefinition& command, const BuiltInRequest& request, int terminalWidth,
                       const std::optional<std::string>& shellVariable) {
  switch (request.kind) {
    case RequestKind::help:
      return Outcome{
          .standardOutput = helpScreen(command, terminalWidth), .standardError = "", .status = kStatusSuccess};
    case RequestKind::dump:
      return Outcome{.standardOutput = helpDump(command), .standardError = "", .status = kStatusSuccess};
    case RequestKind::completionScript:
      return completionOutcome(command, request, shellVariable);
  }
  return Outcome{};
}

}  // namespace

ParseResult parseArguments(const CommandDefinition& command, const std::vector<std::string>& arguments,
                           int terminalWidth, const std::optional<std::string>& shellVariable) {
  ArgumentScan scan(command, arguments);
  if (std::optional<UsageError> malformed = scan.run()) {
    return usageErrorOutcome(command, *malformed);
  }
  // A request outranks unknown options and plain words, so "--help --bogus" prints help.
  if (scan.request()) {
    return requestOutcome(command, *scan.request(), terminalWidth, shellVariable);
  }
  if (const std::optional<std::string>& unknown = scan.firstUnknownOption()) {
    std::optional<std::string> suggestion;
    // Only long names get a suggestion.
    if (unknown->starts_with("--")) suggestion = suggestLongName(command, *unknown);
    return usageErrorOutcome(command, UsageError{unknownOptionMessage(*unknown, suggestion), {}});
  }
  if (!scan.plainWords().empty()) {
    return usageErrorOutcome(command, UsageError{unexpectedArgumentsMessage(scan.plainWords()), {}});
  }
  // Reached only when nothing was malformed, requested, unknown or left over.
  return std::move(scan.values());
}

}  // namespace platform::cli
