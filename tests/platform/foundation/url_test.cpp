/*
 * Checks the URL type. parse accepts only text already fit for a URL and splits it into a
 * lower-cased scheme, a host and a percent-decoded path, while absoluteString returns the text as
 * parsed. fileURLWithPath escapes any path bytes and makes relative paths absolute. The
 * path-component helpers split, name and drop the last segment. URLs built from a path and from
 * parsed text compare equal when they name the same file.
 */
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/url.h"

namespace lensmoor::test {
using namespace platform;
namespace {

// The recorder's way from a path to a file URL: encode, prefix, parse.
std::optional<URL> fileURLFromText(const std::string& path, std::string_view extraEscaped) {
  const auto encoded = addingPercentEncoding(path, CharacterSet::urlQueryAllowed, extraEscaped);
  return URL::parse("file://" + encoded.value_or(""));
}

TEST(URLTest, OutputPathsBecomeFileURLsWhosePathReadsBack) {
  struct Case {
    std::string path;
    std::string extraEscaped;
    std::string expectedText;
    std::string expectedPath;
  };
  // The last two cases differ only in extraEscaped. Without "?" escaped, the tail of the name
  // becomes a query and the path reads back as "/tmp/a".
  const Case cases[] = {
      {"/tmp/clip.mp4", "", "file:///tmp/clip.mp4", "/tmp/clip.mp4"},
      {"/tmp/my clip #1.mp4", "", "file:///tmp/my%20clip%20%231.mp4", "/tmp/my clip #1.mp4"},
      {"/tmp/caf\xC3\xA9.mp4", "", "file:///tmp/caf%C3%A9.mp4", "/tmp/caf\xC3\xA9.mp4"},
      {"/tmp/a?b.mp4", "?", "file:///tmp/a%3Fb.mp4", "/tmp/a?b.mp4"},
      // Unescaped, "?" starts the query, which is not part of the path.
      {"/tmp/a?b.mp4", "", "file:///tmp/a?b.mp4", "/tmp/a"},
  };
  for (const auto& c : cases) {
    const auto url = fileURLFromText(c.path, c.extraEscaped);
    ASSERT_TRUE(url.has_value()) << c.path;
    EXPECT_EQ(url->absoluteString(), c.expectedText);
    EXPECT_EQ(url->path(), c.expectedPath);
    EXPECT_TRUE(url->isFileURL());
  }
}

TEST(URLTest, ParseSplitsSchemeHostAndPath) {
  struct Case {
    std::string text;
    std::string scheme;
    std::string host;
    std::string path;
  };
  // absoluteString returns the input unchanged, upper-case FILE included, but scheme is
  // lower-cased. host drops user info and port, and keeps an IPv6 literal's brackets. path drops
  // the query and fragment and is decoded, so %2F reads back as a slash.
  const Case cases[] = {
      {"file:///tmp/x", "file", "", "/tmp/x"},
      {"file://localhost/tmp/x", "file", "localhost", "/tmp/x"},
      {"FILE:///x", "file", "", "/x"},
      {"file:/tmp/x", "file", "", "/tmp/x"},
      {"file://", "file", "", ""},
      {"https://user@example.com:8080/a/b?q=1#f", "https", "example.com", "/a/b"},
      {"http://[::1]:80/x", "http", "[::1]", "/x"},
      {"mailto:a@b.c", "mailto", "", "a@b.c"},
      {"file:///a%2Fb", "file", "", "/a/b"},
  };
  for (const auto& c : cases) {
    const auto url = URL::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
  }
}

TEST(URLTest, ParseRefusesTextAURLMayNotHold) {
  // Refused here: text with no scheme, a scheme starting with a digit or holding a space, raw
  // spaces, non-ASCII bytes, a tab, NUL or DEL, broken escapes, a second #, and brackets, quotes,
  // angle brackets or a backslash outside a host. The 17-byte length keeps the NUL inside the
  // string.
  const std::string refused[] = {
      "",
      "/tmp/x.mp4",
      "tmp",
      ":x",
      "1file:///x",
      "fi le:///x",
      "file:///tmp/my clip.mp4",
      "file:///tmp/caf\xC3\xA9.mp4",
      "file:///tmp/tab\there",
      std::string("file:///tmp/nul\0x", 17),
      "file:///tmp/a\x7F",
      "file:///tmp/a%2",
      "file:///tmp/a%zz",
      "file:///tmp/100%",
      "file:///a#b#c",
      "file:///a[b]",
      "file:///a\"b",
      "file:///a<b>",
      "file:///a\\b",
      "file://ho st/a",
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(URL::parse(text).has_value()) << text;
  }
}

TEST(URLTest, FileURLWithPathEncodesAnyBytesAndReadsBack) {
  // Unlike parse, fileURLWithPath takes any bytes. It escapes ?, #, space, % and bytes that are
  // not UTF-8, and the text it produces parses back to an equal URL.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/clip.mp4", "file:///tmp/clip.mp4"},         {"/", "file:///"},
      {"/tmp/a?b#c d%", "file:///tmp/a%3Fb%23c%20d%25"}, {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
      {"/tmp/\xFF\xFE", "file:///tmp/%FF%FE"},  // not UTF-8, still a Linux name
  };
  for (const auto& [path, text] : cases) {
    const URL url = URL::fileURLWithPath(path);
    EXPECT_EQ(url.absoluteString(), text);
    EXPECT_EQ(url.path(), path);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(URL::parse(url.absoluteString()), url) << text;
  }
}

TEST(URLTest, FileURLWithRelativePathStartsAtTheCurrentDirectory) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  const std::string cwd(buffer);

  const URL url = URL::fileURLWithPath("rel/x.mp4");

  // With the current directory at "/", plain concatenation would give "//rel/x.mp4", so the root
  // is replaced by an empty prefix first.
  EXPECT_EQ(url.path(), (cwd == "/" ? "" : cwd) + "/rel/x.mp4");
}

TEST(URLTest, PathComponentArithmetic) {
  struct Case {
    std::string text;
    std::vector<std::string> components;
    std::string last;
    std::string deleting;
  };
  const Case cases[] = {
      {"file:///x/Corvannis.app/y/z.app",
       {"/", "x", "Corvannis.app", "y", "z.app"},
       "z.app",
       "file:///x/Corvannis.app/y/"},
      {"file:///x/Corvannis.app/y/", {"/", "x", "Corvannis.app", "y"}, "y", "file:///x/Corvannis.app/"},
      {"file:///a", {"/", "a"}, "a", "file:///"},
      {"file:///", {"/"}, "/", "file:///"},
      {"file:///a//b//", {"/", "a", "b"}, "b", "file:///a/"},
      {"file:///tmp/my%20clip%20%231.mp4", {"/", "tmp", "my clip #1.mp4"}, "my clip #1.mp4", "file:///tmp/"},
      {"file:///tmp/a?q=1#f", {"/", "tmp", "a"}, "a", "file:///tmp/"},
      {"file://host/a/b", {"/", "a", "b"}, "b", "file://host/a/"},
      {"file://", {}, "", "file://"},
      {"mailto:a@b", {"a@b"}, "a@b", "mailto:"},
  };
  for (const auto& c : cases) {
    const auto url = URL::parse(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->pathComponents(), c.components) << c.text;
    EXPECT_EQ(url->lastPathComponent(), c.last) << c.text;
    const URL shorter = url->deletingLastPathComponent();
    EXPECT_EQ(shorter.absoluteString(), c.deleting) << c.text;
    // Each shortened URL must equal what parsing its own text gives.
    EXPECT_EQ(URL::parse(c.deleting), shorter) << c.text;
  }
}

TEST(URLTest, FileURLFromPathAndParsedTextAgreeOnComponents) {
  const URL made = URL::fileURLWithPath("/x/Corvannis.app/y");
  const auto parsed = URL::parse("file:///x/Corvannis.app/y");

  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(made, *parsed);
  // The path drops the trailing slash that deletingLastPathComponent leaves in the text.
  EXPECT_EQ(made.deletingLastPathComponent().path(), "/x/Corvannis.app");
}

}  // namespace
}  // namespace lensmoor::test
