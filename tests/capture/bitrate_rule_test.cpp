/*
 * Checks decideBitrate against a table of texts, each paired with the bits per second it should
 * give and whether it counts as invalid. It also checks that invalidBitrateMessage quotes the text
 * exactly as given. Readable texts are scaled by a K or M suffix in powers of 1024, cut to a whole
 * number and clamped to between 1M and 20M. Unreadable ones give the 2M default with the invalid
 * flag set.
 */
#include "capture/bitrate_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace lensmoor::test {
namespace {

struct BitrateCase {
  std::string text;
  std::int64_t bitsPerSecond;
  bool invalid;
};

// Names each case in test output by its text in quotes, so an empty text or one with a trailing
// space stays visible.
void PrintTo(const BitrateCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class BitrateRuleTest : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(BitrateRuleTest, GivesBitsPerSecondAndWhetherToReport) {
  const BitrateCase& c = GetParam();

  const BitrateDecision decision = decideBitrate(c.text);

  EXPECT_EQ(decision.bitsPerSecond, c.bitsPerSecond);
  EXPECT_EQ(decision.invalid, c.invalid);
}

// Worked numbers: 10.3M is 10.3 × 1048576 = 10800332.8, kept as 10800332; 500K is 512000, raised
// to 1048576. 8e12M is about 8.39e18, which still fits in 64 bits and is lowered to 20971520,
// while 9e12M is about 9.44e18, past the signed 64-bit limit, so it is invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, BitrateRuleTest,
    ::testing::Values(
        // Readable texts, scaled and clamped.
        BitrateCase{std::string(kDefaultBitrateText), 2097152, false}, BitrateCase{"2048K", 2097152, false},
        BitrateCase{"2097152", 2097152, false}, BitrateCase{"1.5M", 1572864, false},
        BitrateCase{"10.3M", 10800332, false}, BitrateCase{"1e1M", 10485760, false}, BitrateCase{"+4M", 4194304, false},
        BitrateCase{"500K", 1048576, false}, BitrateCase{"1M", 1048576, false}, BitrateCase{"1048577", 1048577, false},
        BitrateCase{"20M", 20971520, false}, BitrateCase{"20971521", 20971520, false},
        BitrateCase{"100M", 20971520, false}, BitrateCase{"-3M", 1048576, false}, BitrateCase{"-5", 1048576, false},
        BitrateCase{"2MM", 2097152, false}, BitrateCase{"M2M", 2097152, false}, BitrateCase{"0x2M", 2097152, false},
        BitrateCase{"20479.9K", 20971417, false}, BitrateCase{"+1048577", 1048577, false},
        BitrateCase{"1e-310M", 1048576, false},
        // Unreadable texts: the default, reported.
        BitrateCase{"2m", 2097152, true}, BitrateCase{"", 2097152, true}, BitrateCase{"M", 2097152, true},
        BitrateCase{"2.5", 2097152, true}, BitrateCase{"2M ", 2097152, true}, BitrateCase{" 2M", 2097152, true},
        BitrateCase{"9223372036854775808", 2097152, true}, BitrateCase{"+", 2097152, true},
        BitrateCase{"+-5", 2097152, true}, BitrateCase{"2K5M", 2097152, true}, BitrateCase{"2MK", 2097152, true},
        BitrateCase{std::string("2\0M", 3), 2097152, true},
        // Numbers with no integer value, and products beyond 64 bits.
        BitrateCase{"1e-400M", 2097152, true}, BitrateCase{"infM", 2097152, true}, BitrateCase{"nanK", 2097152, true},
        BitrateCase{"-infinityM", 2097152, true}, BitrateCase{"1e400M", 2097152, true},
        BitrateCase{"9e12M", 2097152, true}, BitrateCase{"-1e16K", 2097152, true},
        BitrateCase{"8e12M", 20971520, false}));

TEST(BitrateRuleTest, MessageQuotesTheTextAsGiven) {
  EXPECT_EQ(invalidBitrateMessage("2m"), "Inavlid bitrate '2m'. Using default value 2M");
  EXPECT_EQ(invalidBitrateMessage(""), "Inavlid bitrate ''. Using default value 2M");
  EXPECT_EQ(invalidBitrateMessage("2M "), "Inavlid bitrate '2M '. Using default value 2M");
}

}  // namespace
}  // namespace lensmoor::test
