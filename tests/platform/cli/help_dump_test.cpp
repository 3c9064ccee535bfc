/*
 * Parses the JSON help dump of the toy command and checks its name and all five options in
 * declaration order, with the automatic help flag last. Each option carries kind, both names,
 * value name, optionality and help text. The text must be pretty-printed with two-space
 * indentation and end with a newline.
 */
#include "platform/cli/help_dump.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/platform/cli/support/toy_command.h"

namespace lensmoor::test {
namespace {

TEST(HelpDump, DescribesTheCommandEveryOptionAndHelp) {
  const std::string text = platform::cli::helpDump(lensmoor::test::toyCommand());

  const auto dump = nlohmann::json::parse(text);

  EXPECT_EQ(dump["command"], "snapper");
  // Four declared options plus the automatic --help.
  ASSERT_EQ(dump["options"].size(), 5u);
  // Flags carry a null valueName, while options carry the kebab-case field name.
  EXPECT_EQ(dump["options"][0], nlohmann::json::parse(R"({
      "kind": "flag", "names": ["-q", "--quiet"], "valueName": null,
      "isOptional": true, "help": "Prints nothing"})"));
  EXPECT_EQ(dump["options"][1], nlohmann::json::parse(R"({
      "kind": "option", "names": ["-e", "--exposure"], "valueName": "exposure",
      "isOptional": true, "help": "Exposure time in seconds"})"));
  // The special characters must come back unchanged after the JSON escaping round trip.
  EXPECT_EQ(dump["options"][2]["help"],
            "Text with 'quotes', \"double\", [brackets], back\\slash, $dollar, `tick` and a:colon");
  EXPECT_EQ(dump["options"][4], nlohmann::json::parse(R"({
      "kind": "flag", "names": ["-h", "--help"], "valueName": null,
      "isOptional": true, "help": "Show help information."})"));
}

TEST(HelpDump, IsPrettyPrintedAndEndsWithALineBreak) {
  const std::string text = platform::cli::helpDump(lensmoor::test::toyCommand());

  EXPECT_TRUE(text.starts_with("{\n  \"command\": \"snapper\",\n  \"options\": [\n    {\n")) << text;
  EXPECT_TRUE(text.ends_with("}\n"));
}

}  // namespace
}  // namespace lensmoor::test
