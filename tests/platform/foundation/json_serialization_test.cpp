/*
 * Checks dataWithJSONObject, which turns an nlohmann::json value into text. Output is either
 * compact or indented by two spaces, with keys sorted as the expected strings show. The result is
 * std::nullopt for any value that valid JSON text cannot carry, and every refusal is tested both
 * with and without pretty printing.
 */
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/json_serialization.h"

namespace lensmoor::test {
using namespace platform;
namespace {

using nlohmann::json;

TEST(JSONSerializationTest, WritesCompactOrPrettyText) {
  // Keys are written sorted, so "max" comes before "min" in both expected texts even though the
  // object lists "min" first.
  const json object = {{"FaceTime HD Camera", {{"1280x720", {{"min", 1}, {"max", 30}}}}}};
  struct Case {
    JSONWritingOptions options;
    std::string expected;
  };
  const Case cases[] = {
      {JSONWritingOptions::none, R"({"FaceTime HD Camera":{"1280x720":{"max":30,"min":1}}})"},
      {JSONWritingOptions::prettyPrinted,
       "{\n"
       "  \"FaceTime HD Camera\": {\n"
       "    \"1280x720\": {\n"
       "      \"max\": 30,\n"
       "      \"min\": 1\n"
       "    }\n"
       "  }\n"
       "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dataWithJSONObject(object, c.options), c.expected);
  }
}

TEST(JSONSerializationTest, RefusesWhatJSONCannotHold) {
  // A truncated UTF-8 sequence in a value, an invalid byte in a key, NaN, and an infinity nested
  // two levels down inside an array. Each must give nullopt whatever the options.
  const json refused[] = {
      json{{"name", "caf\xC3"}},
      json{{"caf\xFF", 1}},
      json{{"rate", std::numeric_limits<double>::quiet_NaN()}},
      json{{"a", {{"b", json::array({1.0, std::numeric_limits<double>::infinity()})}}}},
  };
  for (const auto& object : refused) {
    EXPECT_EQ(dataWithJSONObject(object, JSONWritingOptions::prettyPrinted), std::nullopt);
    EXPECT_EQ(dataWithJSONObject(object, JSONWritingOptions::none), std::nullopt);
  }
}

TEST(JSONSerializationTest, KeepsUTF8TextAndFractions) {
  // \xC3\xA9 is a complete two-byte UTF-8 sequence, so it passes through unescaped, and 29.97
  // comes out as written.
  const json object = {{"Cam\xC3\xA9ra", 29.97}};

  EXPECT_EQ(dataWithJSONObject(object, JSONWritingOptions::none), "{\"Cam\xC3\xA9ra\":29.97}");
}

}  // namespace
}  // namespace lensmoor::test
