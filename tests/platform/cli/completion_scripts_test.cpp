/*
 * Checks the shell completion scripts built from the toy "snapper" command. Only bash, zsh and
 * fish get a script, and each one names the command and every long option and passes its own
 * shell's syntax check. Bash's completion function offers long options by prefix, but offers
 * nothing after an option that takes a value or after "--". The bash cases source the script in a
 * real shell and set the COMP_* variables by hand, then call the registered function. Fish must
 * print help texts with quotes, brackets, backslash, dollar, backtick and colon exactly as they
 * are defined.
 */
#include "platform/cli/completion_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/cli/support/toy_command.h"
#include "tests/support/find_program.h"
#include "tests/support/process_run.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

// An empty string stands in for "no script", so the later find checks fail plainly instead of
// reading an empty optional.
std::string scriptFor(const std::string& shell) {
  return platform::cli::completionScript(lensmoor::test::toyCommand(), shell).value_or("");
}

TEST(CompletionScript, OnlyForBashZshAndFish) {
  // Both an unknown shell and an empty name must give no value.
  EXPECT_FALSE(platform::cli::completionScript(lensmoor::test::toyCommand(), "tcsh"));
  EXPECT_FALSE(platform::cli::completionScript(lensmoor::test::toyCommand(), ""));
}

TEST(CompletionScript, EachShellAcceptsItsScript) {
  TemporaryFolder directory;
  // Each literal is copied into a std::string, so that "snapper." + shell below concatenates
  // strings.
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    const std::string program = findProgram(shell);
    // Stops this test here if the shell is missing, rather than trying to start a program with an
    // empty path.
    ASSERT_FALSE(program.empty()) << shell << " is not installed (tools/install-deps)";
    const std::string script = scriptFor(shell);
    ASSERT_NE(script.find("snapper"), std::string::npos) << script;
    for (const char* name : {"--quiet", "--exposure", "--label", "--output-directory", "--help"}) {
      // substr(2) drops the leading dashes, for example "--output-directory" is searched as
      // "output-directory", so the check holds whether a script spells names with or without
      // dashes.
      EXPECT_NE(script.find(std::string(name).substr(2)), std::string::npos) << shell << name;
    }
    const auto file = directory.write("snapper." + shell, script);

    // With -n, bash, zsh and fish each parse the file without running it, so status 0 and empty
    // standard error mean the script is valid syntax.
    const ProcessResult check = runProcess({program, "-n", file.string()});

    EXPECT_EQ(check.status, 0) << shell << ":\n" << check.standardError << script;
    EXPECT_EQ(check.standardError, "") << shell;
  }
}

// Sources the bash script, completes the given words with the cursor in the
// last one, and returns the offered words, one per line.
std::string bashCompletion(const std::vector<std::string>& words) {
  TemporaryFolder directory;
  const auto file = directory.write("snapper.bash", scriptFor("bash"));
  std::string wordList;
  // Each word is wrapped in single quotes, so bash keeps "--la" and the others as separate,
  // unexpanded elements of COMP_WORDS.
  for (const std::string& word : words) wordList += " '" + word + "'";
  // Exit codes 9 and 8 tell a failed source apart from a missing "complete -F NAME snapper"
  // registration; sed pulls out NAME. The cursor is put at the end of the last word, and the
  // function gets the command, current word and previous word, as bash passes them. If COMPREPLY
  // is empty, printf still runs its format once and prints a single "\n", which is what the
  // "nothing offered" cases expect.
  const std::string program =
      "source \"$1\" || exit 9\n"
      "function=$(complete -p snapper | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
      "[ -n \"$function\" ] || exit 8\n"
      "COMP_WORDS=(" +
      wordList +
      ")\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
      "COMP_POINT=${#COMP_LINE}\n"
      "\"$function\" snapper \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // The trailing "bash" becomes $0 and the script path becomes $1; --norc and --noprofile keep
  // user settings out of the completion.
  const ProcessResult run = runProcess({findProgram("bash"), "--norc", "--noprofile", "-c", program, "bash", file});
  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  return run.standardOutput;
}

TEST(CompletionScript, BashOffersOptionsButNotForValuesOrAfterDoubleDash) {
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  // The "-q" case shows that an earlier flag does not stop option completion. The "--label" case
  // shows that a word after an option that takes a value is not completed as an option. The "--"
  // case shows that nothing after "--" is an option.
  const Case cases[] = {
      {{"snapper", "--la"}, "--label\n"},
      {{"snapper", "--q"}, "--quiet\n"},
      {{"snapper", "-q", "--ex"}, "--exposure\n"},
      {{"snapper", "--label", "--q"}, "\n"},  // a value: left to the default completion
      {{"snapper", "--", "--q"}, "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bashCompletion(c.words), c.offered) << testing::PrintToString(c.words);
  }
}

TEST(CompletionScript, FishShowsHelpTextsUnchanged) {
  TemporaryFolder directory;
  const auto file = directory.write("snapper.fish", scriptFor("fish"));

  // "complete -C" prints the completions for the given command line, each as candidate, tab,
  // description. "and" makes it run only if sourcing the script succeeded.
  const ProcessResult run = runProcess(
      {findProgram("fish"), "--no-config", "-c", "source $argv[1]; and complete -C 'snapper --la'", file.string()});

  EXPECT_EQ(run.status, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput,
            "--label\tText with 'quotes', \"double\", [brackets], back\\slash, $dollar, `tick` "
            "and a:colon\n");
}

}  // namespace
}  // namespace lensmoor::test
