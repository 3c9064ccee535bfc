/*
 * Checks the two percent-encoding helpers from the URL header. addingPercentEncoding keeps bytes
 * in the chosen character set and writes every other byte as % plus two upper-case hex digits. It
 * also escapes any character listed in extraEscaped, and returns nullopt when the input is not
 * well-formed UTF-8. removingPercentEncoding accepts hex digits of either case and returns nullopt
 * for any % not followed by two hex digits.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/url.h"

namespace lensmoor::test {
using namespace platform;
namespace {

// One encoding call and its answer; expected is nullopt where the text must be refused.
struct EncodingCase {
  std::string text;
  CharacterSet set;
  std::string extraEscaped;
  std::optional<std::string> expected;
};

TEST(PercentEncodingTest, EncodesEveryByteOutsideTheSetAsUpperCaseHex) {
  // Each byte of a multi-byte character is escaped on its own, so é (C3 A9) becomes %C3%A9. A NUL
  // inside the text becomes %00 and does not end it. An allowed character such as "?" is still
  // escaped once it appears in extraEscaped, and urlPathAllowed escapes "?" with no extra help.
  const EncodingCase cases[] = {
      {"/tmp/clip.mp4", CharacterSet::urlQueryAllowed, "", "/tmp/clip.mp4"},
      {"/tmp/my clip #1.mp4", CharacterSet::urlQueryAllowed, "", "/tmp/my%20clip%20%231.mp4"},
      {"/tmp/caf\xC3\xA9.mp4", CharacterSet::urlQueryAllowed, "", "/tmp/caf%C3%A9.mp4"},
      {"\xF0\x9F\x98\x80", CharacterSet::urlQueryAllowed, "", "%F0%9F%98%80"},
      {"azAZ09-._~!$&'()*+,;=:/?@", CharacterSet::urlQueryAllowed, "", "azAZ09-._~!$&'()*+,;=:/?@"},
      {"%\"<>\\^`{|}[]#", CharacterSet::urlQueryAllowed, "", "%25%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D%23"},
      {std::string("\x01\x7F\x00", 3), CharacterSet::urlQueryAllowed, "", "%01%7F%00"},
      {"/a?b.mp4", CharacterSet::urlQueryAllowed, "?", "/a%3Fb.mp4"},
      {"/a?b&c", CharacterSet::urlQueryAllowed, "?&", "/a%3Fb%26c"},
      {"/a?b", CharacterSet::urlPathAllowed, "", "/a%3Fb"},
      {"", CharacterSet::urlQueryAllowed, "", ""},
      // Not UTF-8: truncated, overlong, surrogate, above U+10FFFF, stray bytes.
      {"/tmp/\xC3", CharacterSet::urlQueryAllowed, "", std::nullopt},
      {"\xC0\xAF", CharacterSet::urlQueryAllowed, "", std::nullopt},
      {"\xE0\x80\xAF", CharacterSet::urlQueryAllowed, "", std::nullopt},
      {"\xED\xA0\x80", CharacterSet::urlQueryAllowed, "", std::nullopt},
      {"\xF4\x90\x80\x80", CharacterSet::urlQueryAllowed, "", std::nullopt},
      {"\xFF", CharacterSet::urlQueryAllowed, "", std::nullopt},
      {"\x80", CharacterSet::urlQueryAllowed, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addingPercentEncoding(c.text, c.set, c.extraEscaped), c.expected) << c.text;
  }
}

TEST(PercentEncodingTest, DecodesWellFormedEscapesAndRefusesBrokenOnes) {
  // Lower-case escapes decode as well as upper-case ones. "100%" fails because nothing follows the
  // %, and "%+1" fails because both characters after the % must themselves be hex digits.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/tmp/my%20clip%20%231.mp4", "/tmp/my clip #1.mp4"},
      {"caf%c3%a9", "caf\xC3\xA9"},
      {"plain", "plain"},
      {"", ""},
      {"%25", "%"},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"100%", std::nullopt},
      {"%zz", std::nullopt},
      {"%+1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(removingPercentEncoding(text), expected) << text;
  }
}

}  // namespace
}  // namespace lensmoor::test
