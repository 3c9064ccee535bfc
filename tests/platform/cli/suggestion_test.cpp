#include "platform/cli/suggestion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/cli/option_names.h"
#include "tests/platform/cli/toy_command.h"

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
      {"", "", 0},       {"abc", "", 3},          {"", "abc", 3},        {"same", "same", 0},
      {"flaw", "lawn", 2}, {"kitten", "sitting", 3}, {"--lsit", "--list", 2},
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
