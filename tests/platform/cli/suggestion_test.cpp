#include "platform/cli/suggestion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/cli/option_names.h"
#include "tests/platform/cli/support/toy_command.h"

namespace lensmoor::test {
namespace {

using platform::cli::editDistance;
using platform::cli::suggestLongName;

TEST(EditDistance, CountsInsertionsDeletionsAndReplacements) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},
      {"abc", "", 3},
      {"", "abc", 3},
      {"same", "same", 0},
      {"flaw", "lawn", 2},
      {"kitten", "sitting", 3},
      {"--lsit", "--list", 2},
      // Characters, not bytes: precomposed, decomposed and joined ones count 1.
      {"--list\u00e9\u00e9", "--list", 2},
      {"--liste\u0301e\u0301", "--list", 2},
      {"--\U0001F468\u200D\U0001F469", "--", 1},
      {"caf\u00e9", "cafe\u0301", 0},
      {"caf\u00e9", "cafe", 1},
      // A byte that is not UTF-8 is a character of its own.
      {"--list\xc3", "--list", 1},
      {"\xff\xfe", "\xfe\xff", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
  }
}

TEST(SuggestLongName, NearestBelowFourFirstDeclaredOnTiesNeverHelp) {
  using platform::cli::flagForField;
  const platform::cli::CommandDefinition command{
      .commandName = "tie",
      .options = {flagForField("abcd", ""), flagForField("abce", ""), flagForField("zzzzzz", "")},
  };
  struct Case {
    const char* unknown;
    std::optional<std::string> suggestion;
  };
  const Case cases[] = {
      {"--abcf", "--abcd"},      // equally near: the one declared first
      {"--abce", "--abce"},      // nearest wins over first declared
      {"--zzz", "--zzzzzz"},     // distance 3 still qualifies
      {"--zz", std::nullopt},    // distance 4 does not
      {"--hepl", std::nullopt},  // help is never a candidate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suggestLongName(command, c.unknown), c.suggestion) << c.unknown;
  }
}

}  // namespace
}  // namespace lensmoor::test
