/*
 * Tests parseArguments against the toy "snapper" command, which has the flag quiet, the number
 * exposure, and the texts label and output-directory. The result is either ParsedValues, read by
 * field name, or an Outcome carrying a status and the text for standard output and standard error.
 * Usage errors give status 64, an "Error:" first line and the usage tail, while help, the help
 * dump and completion scripts print to standard output with status 0. The tests pin how values are
 * written, how options are named in errors, which of several requests and errors wins, and how the
 * completion shell is chosen.
 */
#include "platform/cli/argument_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/cli/completion_scripts.h"
#include "platform/cli/help_dump.h"
#include "platform/cli/help_screen.h"
#include "tests/platform/cli/support/toy_command.h"

namespace lensmoor::test {
namespace {

using platform::cli::Outcome;
using platform::cli::ParsedValues;
using Arguments = std::vector<std::string>;

// The ending every usage error in these cases carries, listing the options and pointing at --help.
const std::string kUsageTail =
    "Usage: snapper [--quiet] [--exposure <exposure>] [--label <label>] "
    "[--output-directory <output-directory>]\n"
    "  See 'snapper --help' for more information.\n";

// shell is passed through as the shell variable's value, which completion-script generation falls
// back on when no shell is named.
platform::cli::ParseResult parse(const Arguments& arguments, std::optional<std::string> shell = std::nullopt) {
  return platform::cli::parseArguments(lensmoor::test::toyCommand(), arguments, 0, shell);
}

// If parsing ends in an Outcome, this records a failure and returns empty values, so the test goes
// on instead of throwing from std::get.
ParsedValues valuesOf(const Arguments& arguments) {
  auto result = parse(arguments);
  if (auto* outcome = std::get_if<Outcome>(&result)) {
    ADD_FAILURE() << "unexpected outcome: " << outcome->standardOutput << outcome->standardError;
    return {};
  }
  return std::get<ParsedValues>(result);
}

// The mirror of valuesOf: parsed values where an outcome was expected are a recorded failure and
// give an empty Outcome.
Outcome outcomeOf(const Arguments& arguments, std::optional<std::string> shell = std::nullopt) {
  auto result = parse(arguments, std::move(shell));
  if (!std::holds_alternative<Outcome>(result)) {
    ADD_FAILURE() << "parsed, expected an outcome";
    return {};
  }
  return std::get<Outcome>(result);
}

// With no newline, find gives npos and the whole text is returned.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Values are keyed by field name, so --output-directory and -o are read as "outputDirectory".
TEST(ParseArguments, FillsValuesByFieldName) {
  const ParsedValues values = valuesOf({"-q", "-e", "2.5", "--label", "x", "-o", "out"});

  EXPECT_TRUE(values.flag("quiet"));
  EXPECT_EQ(values.number("exposure"), 2.5);
  EXPECT_EQ(values.text("label"), "x");
  EXPECT_EQ(values.text("outputDirectory"), "out");
}

TEST(ParseArguments, NothingGivenIsNothingSet) {
  const ParsedValues values = valuesOf({});

  EXPECT_FALSE(values.flag("quiet"));
  EXPECT_EQ(values.number("exposure"), std::nullopt);
  EXPECT_EQ(values.text("label"), std::nullopt);
}

// A value option takes the next argument as is, even "-q" or "--"; only a bare "--" in option
// position ends the options.
TEST(ParseArguments, ValueSyntax) {
  struct Case {
    Arguments arguments;
    std::optional<std::string> label;
    bool quiet;
  };
  const Case cases[] = {
      {{"--label=a=b"}, "a=b", false},            // only the first "=" separates
      {{"--label="}, "", false},                  // an empty value is a value
      {{"-l", "a", "--label", "b"}, "b", false},  // the last one given wins
      {{"-l", "-q"}, "-q", false},                // the next argument, whatever it looks like
      {{"-l", "--"}, "--", false},
      {{"-q", "--"}, std::nullopt, true},  // "--" alone ends the options
      {{"--quiet", "--label", ""}, "", true},
  };
  for (const Case& c : cases) {
    const ParsedValues values = valuesOf(c.arguments);
    EXPECT_EQ(values.text("label"), c.label) << testing::PrintToString(c.arguments);
    EXPECT_EQ(values.flag("quiet"), c.quiet) << testing::PrintToString(c.arguments);
  }
}

// Exponent notation is accepted, but 0 is refused, and the error adds a Help line with the
// option's description before the usage tail.
TEST(ParseArguments, NumberValuesAreReadAndChecked) {
  EXPECT_EQ(valuesOf({"--exposure=0.25"}).number("exposure"), 0.25);
  EXPECT_EQ(valuesOf({"-e", "1e-3"}).number("exposure"), 0.001);

  const Outcome refused = outcomeOf({"-e", "0"});

  EXPECT_EQ(refused.status, 64);
  EXPECT_EQ(refused.standardError,
            "Error: The value '0' is invalid for '-e <exposure>'\n"
            "Help:  -e <exposure>  Exposure time in seconds\n" +
                kUsageTail);
}

// Errors name the option as it was typed, -e or --exposure; "--bogus=3" is named without its
// value, and a near miss such as "--quite" gets a suggestion.
TEST(ParseArguments, UsageErrorsNameTheOptionAsWritten) {
  struct Case {
    Arguments arguments;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"-x"}, "Error: Unknown option '-x'"},
      {{"-qe"}, "Error: Unknown option '-qe'"},  // short flags are not bundled
      {{"-q=1"}, "Error: Unknown option '-q=1'"},
      {{"--quite"}, "Error: Unknown option '--quite'. Did you mean '--quiet'?"},
      {{"--bogus=3"}, "Error: Unknown option '--bogus'"},
      {{"--exposure"}, "Error: Missing value for '--exposure <exposure>'"},
      {{"-e", "2s"}, "Error: The value '2s' is invalid for '-e <exposure>'"},
      {{"--quiet="}, "Error: The option '--quiet' does not take any value, but '' was specified."},
      {{"--help=now"}, "Error: The option '--help' does not take any value, but 'now' was specified."},
      {{"----x"}, "Error: Invalid option: ----x"},
      {{"-"}, "Error: Unexpected argument '-'"},
      {{"--", "-q"}, "Error: Unexpected argument '-q'"},
      {{"a", "--", "b", "c"}, "Error: 3 unexpected arguments: 'a', 'b', 'c'"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = outcomeOf(c.arguments);
    EXPECT_EQ(outcome.status, 64) << testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.standardOutput, "") << testing::PrintToString(c.arguments);
    EXPECT_EQ(firstLine(outcome.standardError), c.firstLine) << testing::PrintToString(c.arguments);
    EXPECT_TRUE(outcome.standardError.ends_with(kUsageTail)) << outcome.standardError;
  }
}

// A help request wins over unknown options and stray words, but value errors, misspelled option
// syntax, and arguments after "--" win over help. Between --help and --experimental-dump-help, the
// first one given wins, and the dump also wins over an unknown option; a completion script ignores
// an extra word, while an unsupported shell is an error even when --help follows.
TEST(ParseArguments, PrecedenceBetweenRequestsAndErrors) {
  const auto command = lensmoor::test::toyCommand();
  const std::string help = platform::cli::helpScreen(command, 0);
  const std::string dump = platform::cli::helpDump(command);
  const std::string bash = *platform::cli::completionScript(command, "bash");
  struct Case {
    Arguments arguments;
    std::string standardOutput;
    std::string errorLine;  // first line of standard error
  };
  const Case cases[] = {
      {{"--bogus", "--help"}, help, ""},
      {{"word", "-h"}, help, ""},
      {{"-e", "x", "--help"}, "", "Error: The value 'x' is invalid for '-e <exposure>'"},
      {{"--help", "-e"}, "", "Error: Missing value for '-e <exposure>'"},
      {{"--help", "--quiet=1"}, "", "Error: The option '--quiet' does not take any value, but '1' was specified."},
      {{"--help", "---quiet"}, "", "Error: Invalid option: ---quiet"},
      {{"--", "--help"}, "", "Error: Unexpected argument '--help'"},
      {{"word", "--bogus"}, "", "Error: Unknown option '--bogus'"},
      {{"--experimental-dump-help", "--help"}, dump, ""},
      {{"--help", "--experimental-dump-help"}, help, ""},
      {{"--bogus", "--experimental-dump-help"}, dump, ""},
      {{"--generate-completion-script", "bash", "extra"}, bash, ""},
      {{"--generate-completion-script", "tcsh", "--help"}, "", "Error: Can't generate completion scripts for 'tcsh'."},
  };
  for (const Case& c : cases) {
    const Outcome outcome = outcomeOf(c.arguments);
    EXPECT_EQ(outcome.standardOutput, c.standardOutput) << testing::PrintToString(c.arguments);
    EXPECT_EQ(firstLine(outcome.standardError), c.errorLine) << testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.status, c.errorLine.empty() ? 0 : 64) << testing::PrintToString(c.arguments);
  }
}

// The shell comes from the option's value when given, otherwise from the last part of the shell
// variable's path, and a following option is never taken as the value. An explicit empty value is
// not autodetected but refused as the shell '', and every failure lists the supported shells
// before the usage tail.
TEST(ParseArguments, CompletionShellFromTheValueOrTheShellVariable) {
  const auto command = lensmoor::test::toyCommand();
  const std::string choice = "Please use --generate-completion-script=<shell> with one of:\n    zsh bash fish\n";
  struct Case {
    Arguments arguments;
    std::optional<std::string> shellVariable;
    std::string standardOutput;
    std::string standardError;
  };
  const Case cases[] = {
      {{"--generate-completion-script=fish"}, "/bin/zsh", *platform::cli::completionScript(command, "fish"), ""},
      {{"--generate-completion-script", "zsh"}, std::nullopt, *platform::cli::completionScript(command, "zsh"), ""},
      {{"--generate-completion-script"}, "/usr/bin/zsh", *platform::cli::completionScript(command, "zsh"), ""},
      {{"--generate-completion-script"}, "bash", *platform::cli::completionScript(command, "bash"), ""},
      // A following option is not taken for the shell.
      {{"--generate-completion-script", "-q"},
       "/usr/local/bin/fish",
       *platform::cli::completionScript(command, "fish"),
       ""},
      {{"--generate-completion-script"},
       std::nullopt,
       "",
       "Error: Can't autodetect a supported shell.\n" + choice + kUsageTail},
      {{"--generate-completion-script"}, "", "", "Error: Can't autodetect a supported shell.\n" + choice + kUsageTail},
      {{"--generate-completion-script"},
       "/bin/tcsh",
       "",
       "Error: Can't generate completion scripts for 'tcsh'.\n" + choice + kUsageTail},
      {{"--generate-completion-script="},
       "/bin/bash",
       "",
       "Error: Can't generate completion scripts for ''.\n" + choice + kUsageTail},
  };
  for (const Case& c : cases) {
    const Outcome outcome = outcomeOf(c.arguments, c.shellVariable);
    const std::string label = testing::PrintToString(c.arguments) + " SHELL=" + c.shellVariable.value_or("(unset)");
    EXPECT_EQ(outcome.standardOutput, c.standardOutput) << label;
    EXPECT_EQ(outcome.standardError, c.standardError) << label;
    EXPECT_EQ(outcome.status, c.standardError.empty() ? 0 : 64) << label;
  }
}

}  // namespace
}  // namespace lensmoor::test
