/*
 * Checks how outputURLForPath turns an optional path and a working directory into an optional file
 * URL. A parameterized table compares the URL's absoluteString against an expected text, or
 * expects no URL at all. Two further tests check that path() gives back the exact path passed in,
 * and how relative paths depend on the working directory.
 */
#include "capture/output_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lensmoor::test {
namespace {

// One table row: the path passed in (nullopt means none is given) and the expected absoluteString.
struct UrlCase {
  std::optional<std::string> path;
  std::optional<std::string> url;  // absent: no URL
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << "'" << c.path.value_or("<none>") << "'"; }

class OutputUrlTest : public ::testing::TestWithParam<UrlCase> {};

constexpr const char* kWorkingDirectory = "/home/user/takes";

TEST_P(OutputUrlTest, GivesTheUrlOrNone) {
  const UrlCase& c = GetParam();

  const auto url = outputURLForPath(c.path, kWorkingDirectory);

  // Presence is asserted first so that a mismatch stops before the URL is dereferenced.
  ASSERT_EQ(url.has_value(), c.url.has_value());
  if (url) {
    EXPECT_EQ(url->absoluteString(), *c.url);
  }
}

// Space, '#', '?', '%' and the UTF-8 bytes of 'é' must be percent-encoded, while '@;=&' stay as
// they are. Relative paths keep "..". Rows that must give no URL: ".MP4", a trailing ".bak", an
// empty path, an absent path, an embedded NUL (the length of 12 keeps the bytes after it) and the
// byte 0xff, which is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(Paths, OutputUrlTest,
                         ::testing::Values(UrlCase{"/tmp/clip.mp4", "file:///tmp/clip.mp4"},
                                           UrlCase{"/tmp/my clip #1.mp4", "file:///tmp/my%20clip%20%231.mp4"},
                                           UrlCase{"/tmp/caf\u00e9.mp4", "file:///tmp/caf%C3%A9.mp4"},
                                           UrlCase{"/tmp/what?.mp4", "file:///tmp/what%3F.mp4"},
                                           UrlCase{"/tmp/50%.mp4", "file:///tmp/50%25.mp4"},
                                           UrlCase{"/tmp/a@b;c=d&e.mp4", "file:///tmp/a@b;c=d&e.mp4"},
                                           UrlCase{"clip.mp4", "file:///home/user/takes/clip.mp4"},
                                           UrlCase{"dir/clip.mp4", "file:///home/user/takes/dir/clip.mp4"},
                                           UrlCase{"../clip.mp4", "file:///home/user/takes/../clip.mp4"},
                                           UrlCase{"/tmp/clip.MP4", std::nullopt},
                                           UrlCase{"/tmp/clip.mp4.bak", std::nullopt}, UrlCase{"", std::nullopt},
                                           UrlCase{std::nullopt, std::nullopt},
                                           UrlCase{std::string("/tmp/a\0b.mp4", 12), std::nullopt},
                                           UrlCase{"/tmp/\xff.mp4", std::nullopt}));

// Round trip: even with encoded characters, path() must give back the exact input, as a file URL
// with an empty host.
TEST(OutputUrlTest, PathReadsBackAsTheFileGiven) {
  for (const std::string path : {"/tmp/my clip #1.mp4", "/tmp/what?.mp4", "/tmp/caf\u00e9 50%.mp4"}) {
    const auto url = outputURLForPath(path, kWorkingDirectory);

    ASSERT_TRUE(url.has_value()) << path;
    EXPECT_EQ(url->path(), path);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->host(), "");
  }
}

// An empty working directory leaves a relative path with no URL, but an absolute path ignores the
// working directory. A root working directory gives a single slash before the name.
TEST(OutputUrlTest, RelativePathNeedsAnAbsoluteWorkingDirectory) {
  EXPECT_FALSE(outputURLForPath("clip.mp4", "").has_value());
  EXPECT_EQ(outputURLForPath("clip.mp4", "/")->absoluteString(), "file:///clip.mp4");
  EXPECT_EQ(outputURLForPath("/tmp/clip.mp4", "")->absoluteString(), "file:///tmp/clip.mp4");
}

}  // namespace
}  // namespace lensmoor::test
