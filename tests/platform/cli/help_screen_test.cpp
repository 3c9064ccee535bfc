/*
 * Checks wrapText and helpScreen against the toy command. wrapText breaks lines at blanks but
 * never inside a word. helpScreen prints a usage line and an option table whose help column starts
 * at column 26. Widths of 0 or below fall back to 80, and widths up to 27 all give the
 * one-word-per-line layout.
 */
#include "platform/cli/help_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/cli/support/toy_command.h"

namespace lensmoor::test {
namespace {

using platform::cli::helpScreen;
using platform::cli::wrapText;

TEST(WrapText, BreaksAtTheLastBlankThatFitsAndKeepsLongWordsWhole) {
  struct Case {
    const char* text;
    std::size_t length;
    std::vector<std::string> lines;
  };
  // "aaa bbb" is exactly 7 characters, so at length 7 the blank after it is the break point; at 6
  // only "aaa" fits. A word longer than the length, such as "aaaaaaaaaa" at 4, stays whole on a
  // line of its own.
  const Case cases[] = {
      {"short", 80, {"short"}},
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},  // blank right after a full line
      {"aaa bbb ccc", 6, {"aaa", "bbb", "ccc"}},
      {"aaaaaaaaaa bb", 4, {"aaaaaaaaaa", "bb"}},
      {"aa bbbbbbbbbb cc", 5, {"aa", "bbbbbbbbbb", "cc"}},
      {"aaaaaaaaaa", 4, {"aaaaaaaaaa"}},
      {"a b", 1, {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapText(c.text, c.length), c.lines) << c.text << " at " << c.length;
  }
}

TEST(HelpScreen, LaysOutEveryOptionAndHelpAt80Columns) {
  const auto command = lensmoor::test::toyCommand();

  const std::string screen = helpScreen(command, 80);

  // Each help text starts after 2 + 24 columns; "  -q, --quiet" is padded out to 26. When the
  // names reach the column, as "-e, --exposure <exposure>" does, the help moves to the next line.
  // Help wraps at 80 - 26 = 54 characters: the label's first line is 53, and adding " $dollar,"
  // would make 62. The usage line is not wrapped even though it is longer than 80.
  EXPECT_EQ(screen,
            "USAGE: snapper [--quiet] [--exposure <exposure>] [--label <label>] "
            "[--output-directory <output-directory>]\n"
            "\n"
            "OPTIONS:\n"
            "  -q, --quiet             Prints nothing\n"
            "  -e, --exposure <exposure>\n"
            "                          Exposure time in seconds\n"
            "  -l, --label <label>     Text with 'quotes', \"double\", [brackets], back\\slash,\n"
            "                          $dollar, `tick` and a:colon\n"
            "  -o, --output-directory <output-directory>\n"
            "                          Where the pictures go\n"
            "  -h, --help              Show help information.\n"
            "\n");
}

TEST(HelpScreen, NoTerminalMeans80Columns) {
  const auto command = lensmoor::test::toyCommand();

  // A width of zero or below, as when no terminal is attached, uses the 80-column layout.
  EXPECT_EQ(helpScreen(command, 0), helpScreen(command, 80));
  EXPECT_EQ(helpScreen(command, -1), helpScreen(command, 80));
}

TEST(HelpScreen, TerminalsNarrowerThanTheHelpColumnGetOneWordPerLine) {
  const auto command = lensmoor::test::toyCommand();

  // At 27 only one column is left after the 26-column indent, so every help word goes alone on its
  // line. Narrower widths (1, 10, 26) must give the identical text.
  const std::string at27 = helpScreen(command, 27);

  EXPECT_NE(at27.find("  -q, --quiet             Prints\n"
                      "                          nothing\n"),
            std::string::npos)
      << at27;
  for (int width : {1, 10, 26}) {
    EXPECT_EQ(helpScreen(command, width), at27) << width;
  }
}

}  // namespace
}  // namespace lensmoor::test
