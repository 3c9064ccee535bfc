/*
 * Tests the options parseLensmoorArguments answers by itself: completion scripts for bash, zsh and
 * fish, and the JSON help dump. outcomeOf insists on the Outcome half of the result, and scriptFor
 * wraps it to fetch one shell's script with a clean status. Each script is written to a temporary
 * folder and passed to its shell's -n syntax check; the bash script is also sourced and run to
 * complete "--fr". The dump tests check option order and fields, and that the dump wins over bad
 * words but not over malformed values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/options.h"
#include "tests/support/find_program.h"
#include "tests/support/process_run.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

using platform::cli::Outcome;

// Width 0 means no terminal. If options are parsed instead of an Outcome, a failure is recorded
// and a default Outcome is returned, so the caller's checks fail rather than crash.
Outcome outcomeOf(const std::vector<std::string>& arguments, const std::optional<std::string>& shell = std::nullopt) {
  auto result = lensmoor::parseLensmoorArguments(arguments, 0, shell);
  if (!std::holds_alternative<Outcome>(result)) {
    ADD_FAILURE() << "parsed " << testing::PrintToString(arguments) << ", expected an outcome";
    return {};
  }
  return std::get<Outcome>(result);
}

std::string scriptFor(const std::string& shell) {
  const Outcome outcome = outcomeOf({"--generate-completion-script", shell});
  EXPECT_EQ(outcome.status, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardError, "");
  return outcome.standardOutput;
}

TEST(LensmoorCompletion, EveryShellAcceptsAScriptNamingTheCommandAndItsOptions) {
  TemporaryFolder directory;
  // Every shell must be installed; a missing one fails the test instead of skipping it.
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    const std::string program = findProgram(shell);
    ASSERT_FALSE(program.empty()) << shell << " is not installed (tools/install-deps)";
    const std::string script = scriptFor(shell);
    EXPECT_NE(script.find("lensmoor"), std::string::npos) << script;
    for (const char* name :
         {"list", "frame-rate", "bitrate", "resolution", "video-device", "audio-device", "output-file", "help"}) {
      EXPECT_NE(script.find(name), std::string::npos) << shell << ": " << name;
    }
    const auto file = directory.write("lensmoor." + shell, script);

    // -n parses the script without running it, so status 0 and empty standard error mean the
    // syntax is accepted.
    const ProcessResult check = runProcess({program, "-n", file.string()});

    EXPECT_EQ(check.status, 0) << shell << ":\n" << check.standardError;
    EXPECT_EQ(check.standardError, "") << shell;
  }
}

// With no shell named, the last part of the shell path chooses the script; an explicit =zsh wins
// over /bin/bash.
TEST(LensmoorCompletion, ShellFromTheShellVariable) {
  EXPECT_EQ(outcomeOf({"--generate-completion-script"}, "/usr/bin/fish").standardOutput, scriptFor("fish"));
  EXPECT_EQ(outcomeOf({"--generate-completion-script=zsh"}, "/bin/bash").standardOutput, scriptFor("zsh"));
}

TEST(LensmoorCompletion, BashCompletesFrToFrameRate) {
  TemporaryFolder directory;
  const auto file = directory.write("lensmoor.bash", scriptFor("bash"));
  // Sources the script (exit 9 on failure), finds the function registered with complete -F (exit 8
  // if none), sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT as bash would with the cursor
  // after "lensmoor --fr", calls the function with command, current word and previous word, and
  // prints COMPREPLY one per line. The distinct exit codes show which step failed.
  const std::string program =
      "source \"$1\" || exit 9\n"
      "function=$(complete -p lensmoor | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
      "[ -n \"$function\" ] || exit 8\n"
      "COMP_WORDS=(lensmoor --fr)\n"
      "COMP_CWORD=1\n"
      "COMP_LINE='lensmoor --fr'\n"
      "COMP_POINT=${#COMP_LINE}\n"
      "\"$function\" lensmoor --fr lensmoor\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";

  // After -c and the program, "bash" becomes $0 and the script path $1.
  const ProcessResult run = runProcess({findProgram("bash"), "--norc", "--noprofile", "-c", program, "bash", file});

  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.standardOutput, "--frame-rate\n");
}

TEST(LensmoorDump, NamesTheCommandAndEveryOptionWithHelpLast) {
  const Outcome outcome = outcomeOf({"--experimental-dump-help"});
  ASSERT_EQ(outcome.status, 0);
  ASSERT_EQ(outcome.standardError, "");

  const auto dump = nlohmann::json::parse(outcome.standardOutput);

  EXPECT_EQ(dump["command"], "lensmoor");
  const auto& options = dump["options"];
  // Eight options in this order, every one optional, with the long name second in "names" and help
  // last.
  ASSERT_EQ(options.size(), 8u);
  const char* longNames[] = {"--list",         "--frame-rate",   "--bitrate",     "--resolution",
                             "--video-device", "--audio-device", "--output-file", "--help"};
  for (std::size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i]["names"][1], longNames[i]) << i;
    EXPECT_EQ(options[i]["isOptional"], true) << i;
  }
  EXPECT_EQ(options[0], nlohmann::json::parse(R"({
      "kind": "flag", "names": ["-l", "--list"], "valueName": null, "isOptional": true,
      "help": "Lists available input devices and their available frame rates"})"));
  EXPECT_EQ(options[1], nlohmann::json::parse(R"({
      "kind": "option", "names": ["-f", "--frame-rate"], "valueName": "frame-rate",
      "isOptional": true, "help": "The frame rate to use on the input device"})"));
  EXPECT_EQ(options[2]["help"], "The bitrate to use when writing the video file. E.g. '2M', '2048K', 2097152");
  EXPECT_EQ(options[7]["help"], "Show help information.");
  EXPECT_EQ(options[7]["kind"], "flag");
}

TEST(LensmoorDump, TakesHelpsPrecedence) {
  const std::string dump = outcomeOf({"--experimental-dump-help"}).standardOutput;

  // The dump wins over an unknown option and a stray word, but an invalid -f value still ends with
  // 64.
  EXPECT_EQ(outcomeOf({"--bogus", "--experimental-dump-help", "word"}).standardOutput, dump);
  EXPECT_EQ(outcomeOf({"-f", "abc", "--experimental-dump-help"}).status, 64);
}

}  // namespace
}  // namespace lensmoor::test
