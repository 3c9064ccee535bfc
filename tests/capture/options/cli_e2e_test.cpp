// The real program's command line: what it prints where, and how it ends.
// Standard input is /dev/null and standard output a file, never a terminal.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/gcc_false_positive.h"
#include "tests/capture/support/expected_texts.h"
#include "tests/support/built_program.h"
#include "tests/support/process_run.h"

namespace lensmoor::test {
namespace {

class LensmoorCommandLine : public testing::Test {
 protected:
  // An assertion failing in SetUp stops the test before its body runs.
  void SetUp() override {
    program_ = lensmoor::test::builtProgram("lensmoor");
    ASSERT_TRUE(std::filesystem::exists(program_)) << program_ << " is not built";
  }

  // Takes the arguments by value so the program path can be put in front of them as the first
  // element.
  ProcessResult run(std::vector<std::string> arguments) const {
    // GCC 12 -O3 false positive: -Wnull-dereference inside libstdc++'s
    // vector<string>::insert, through a storage pointer it cannot prove set.
    LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wnull-dereference")
    arguments.insert(arguments.begin(), program_);
    LENSMOOR_GCC_FALSE_POSITIVE_END
    return lensmoor::test::runProcess(arguments);
  }

 private:
  std::string program_;
};

// Standard output goes to a file rather than a terminal, so no width is known and help falls back
// to the 80-column screen.
TEST_F(LensmoorCommandLine, HelpIntoAFileIsThe80ColumnScreen) {
  const ProcessResult result = run({"--help"});

  EXPECT_EQ(result.standardOutput, kHelpAt80);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(LensmoorCommandLine, UsageErrorsAndHelpPrecedence) {
  struct Case {
    std::vector<std::string> arguments;
    std::string standardOutput;
    std::string standardError;
    int status;
  };
  // Each usage error leaves standard output empty, writes its message plus kErrorTail to standard
  // error and ends with 64; the last case shows --help winning over an unknown option, with the
  // help screen and status 0.
  const Case cases[] = {
      {{"-f", "abc"},
       "",
       "Error: The value 'abc' is invalid for '-f <frame-rate>'\n"
       "Help:  -f <frame-rate>  The frame rate to use on the input device\n" +
           kErrorTail,
       64},
      {{"--list=yes"},
       "",
       "Error: The option '--list' does not take any value, but 'yes' was specified.\n" + kErrorTail,
       64},
      {{"-v", "Cam", "extra"}, "", "Error: Unexpected argument 'extra'\n" + kErrorTail, 64},
      {{"--list\u00e9\u00e9"},
       "",
       "Error: Unknown option '--list\u00e9\u00e9'. Did you mean '--list'?\n" + kErrorTail,
       64},
      {{"--bogus", "--help"}, kHelpAt80, "", 0},
  };
  // The argument list is printed with each failure, so a failing case can be told apart from the
  // others.
  for (const Case& c : cases) {
    const ProcessResult result = run(c.arguments);

    EXPECT_EQ(result.standardOutput, c.standardOutput) << testing::PrintToString(c.arguments);
    EXPECT_EQ(result.standardError, c.standardError) << testing::PrintToString(c.arguments);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace lensmoor::test
