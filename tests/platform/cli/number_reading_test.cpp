/*
 * readNumber accepts only text that strtod consumes to its last character: signs, exponents, a
 * leading or trailing dot, hex, inf and nan all pass. Empty text, blanks on either side, trailing
 * characters, a bare exponent, a doubled sign and an embedded NUL give nullopt.
 */
#include "platform/cli/number_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace lensmoor::test {
namespace {

using platform::cli::readNumber;

TEST(ReadNumber, ReadsWhatStrtodReadsOverTheWholeText) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"30", 30.0}, {"29.97", 29.97}, {"+5", 5.0},    {"-2.5", -2.5},  {"1e3", 1000.0},
      {".5", 0.5},  {"5.", 5.0},      {"0x10", 16.0}, {"1e-3", 0.001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readNumber(c.text), c.value) << c.text;
  }
  // value_or(0.0) makes a refused text fail the isinf check. "1e999" overflows to infinity instead
  // of being refused.
  EXPECT_TRUE(std::isinf(readNumber("inf").value_or(0.0)));
  EXPECT_TRUE(std::isinf(readNumber("1e999").value_or(0.0)));
  EXPECT_TRUE(std::isnan(readNumber("nan").value_or(0.0)));
}

TEST(ReadNumber, RefusesEmptyPaddedAndTrailingText) {
  const std::string refused[] = {
      "",
      " 30",
      "\t30",
      "30 ",
      "30fps",
      "abc",
      "3,5",
      "1e",
      "--5",
      std::string("3\0"
                  "0",
                  3),
  };
  for (const std::string& text : refused) {
    EXPECT_EQ(readNumber(text), std::nullopt) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace lensmoor::test
