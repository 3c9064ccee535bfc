/*
 * Checks how option names come from a field name. kebabCase puts a dash before every capital and
 * lowercases it, even inside an acronym ("URL" becomes "u-r-l"). optionForField takes the short
 * name from the first letter and uses the kebab form for both the long name and the value name.
 * flagForField gives no value type and an empty value name.
 */
#include "platform/cli/option_names.h"

#include <gtest/gtest.h>

namespace lensmoor::test {
namespace {

using platform::cli::OptionKind;
using platform::cli::ValueType;

TEST(KebabCase, EachCapitalBecomesDashAndLowerCase) {
  struct Case {
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"list", "list"},
      {"frameRate", "frame-rate"},
      {"videoDevice", "video-device"},
      {"outputFileURL", "output-file-u-r-l"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::cli::kebabCase(c.field), c.expected) << c.field;
  }
}

TEST(OptionForField, NamesComeFromTheField) {
  const auto option = platform::cli::optionForField("audioDevice", ValueType::text, "help");

  EXPECT_EQ(option.fieldName, "audioDevice");
  // A field with a value type becomes an option, not a flag.
  EXPECT_EQ(option.kind, OptionKind::option);
  EXPECT_EQ(option.shortName, "-a");
  EXPECT_EQ(option.longName, "--audio-device");
  EXPECT_EQ(option.valueName, "audio-device");
  EXPECT_EQ(option.help, "help");
}

TEST(FlagForField, HasNoValueName) {
  const auto flag = platform::cli::flagForField("list", "help");

  EXPECT_EQ(flag.kind, OptionKind::flag);
  EXPECT_EQ(flag.valueType, ValueType::none);
  EXPECT_EQ(flag.shortName, "-l");
  EXPECT_EQ(flag.longName, "--list");
  EXPECT_EQ(flag.valueName, "");
}

}  // namespace
}  // namespace lensmoor::test
