/*
 * Unit tests for parseLensmoorArguments and parseLensmoorOptions: the help screen at several
 * widths, exact usage-error text with status 64, suggestions for near names, the precedence of
 * --help, every option landing in its LensmoorOptions field, and the accepted frame-rate range.
 * outcomeOf and optionsOf each insist on one half of the variant result and record a failure
 * otherwise; the with-helpers build an expected value with one field set. The last two tests go
 * through the argv form, the second as a death test because its error path ends the process with
 * 64.
 */
#include "capture/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tests/capture/support/expected_texts.h"

namespace lensmoor::test {
namespace {

using lensmoor::LensmoorOptions;
using lensmoor::parseLensmoorArguments;
using platform::cli::Outcome;
using Arguments = std::vector<std::string>;

// Width 0 is the no-terminal case, which the help tests show gives the same screen as 80 columns.
Outcome outcomeOf(const Arguments& arguments, int width = 0, const std::optional<std::string>& shell = std::nullopt) {
  auto result = parseLensmoorArguments(arguments, width, shell);
  if (!std::holds_alternative<Outcome>(result)) {
    ADD_FAILURE() << "parsed " << testing::PrintToString(arguments) << ", expected an outcome";
    return {};
  }
  return std::get<Outcome>(result);
}

// If an Outcome comes back instead, its standard error is shown in the failure and default options
// are returned.
LensmoorOptions optionsOf(const Arguments& arguments) {
  auto result = parseLensmoorArguments(arguments, 0, std::nullopt);
  if (auto* outcome = std::get_if<Outcome>(&result)) {
    ADD_FAILURE() << testing::PrintToString(arguments) << " gave " << outcome->standardError;
    return {};
  }
  return std::get<LensmoorOptions>(result);
}

LensmoorOptions withVideoDevice(std::string name) {
  LensmoorOptions options;
  options.videoDevice = std::move(name);
  return options;
}

LensmoorOptions withFrameRate(double framesPerSecond) {
  LensmoorOptions options;
  options.frameRate = framesPerSecond;
  return options;
}

LensmoorOptions withOutputFile(std::string path) {
  LensmoorOptions options;
  options.outputFile = std::move(path);
  return options;
}

// With no newline, find gives npos and substr returns the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(LensmoorHelp, At80ColumnsLineByLine) {
  const Outcome outcome = outcomeOf({"--help"}, 80);

  EXPECT_EQ(outcome.standardOutput, kHelpAt80);
  EXPECT_EQ(outcome.standardError, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(LensmoorHelp, NoTerminalAndShortFormGiveThe80ColumnScreen) {
  EXPECT_EQ(outcomeOf({"--help"}, 0).standardOutput, kHelpAt80);
  EXPECT_EQ(outcomeOf({"-h"}, 0).standardOutput, kHelpAt80);
}

// Descriptions start at column 26 (kBlanks26), so 40 columns leave 14 characters per line and "The
// frame rate" (14) fills one exactly. "  -b, --bitrate <bitrate> " is exactly 26 wide, so its text
// starts on the same line; longer names such as --frame-rate put their text on the next line.
TEST(LensmoorHelp, At40And100Columns) {
  const std::string options40 =
      "  -l, --list              Lists\n" + kBlanks26 + "available\n" + kBlanks26 + "input devices\n" + kBlanks26 +
      "and their\n" + kBlanks26 + "available\n" + kBlanks26 +
      "frame rates\n"
      "  -f, --frame-rate <frame-rate>\n" +
      kBlanks26 + "The frame rate\n" + kBlanks26 + "to use on the\n" + kBlanks26 +
      "input device\n"
      "  -b, --bitrate <bitrate> The bitrate to\n" +
      kBlanks26 + "use when\n" + kBlanks26 + "writing the\n" + kBlanks26 + "video file.\n" + kBlanks26 +
      "E.g. '2M',\n" + kBlanks26 + "'2048K',\n" + kBlanks26 + "2097152\n" + "  -r, --resolution <resolution>\n" +
      kBlanks26 + "The resolution\n" + kBlanks26 + "of the video.\n" + kBlanks26 + "One of\n" + kBlanks26 +
      "320x240,\n" + kBlanks26 + "640x480,\n" + kBlanks26 + "960x540,\n" + kBlanks26 + "1280x720,\n" + kBlanks26 +
      "1920x1080\n" + "  -v, --video-device <video-device>\n" + kBlanks26 + "The name of\n" + kBlanks26 +
      "the video\n" + kBlanks26 + "input device\n" + kBlanks26 + "to capture\n" + kBlanks26 + "from\n" +
      "  -a, --audio-device <audio-device>\n" + kBlanks26 + "The name of\n" + kBlanks26 + "the audio\n" + kBlanks26 +
      "input device\n" + kBlanks26 + "to capture\n" + kBlanks26 + "from\n" + "  -o, --output-file <output-file>\n" +
      kBlanks26 + "The path of\n" + kBlanks26 + "the output\n" + kBlanks26 + "file to write\n" + kBlanks26 + "to\n" +
      "  -h, --help              Show help\n" + kBlanks26 + "information.\n";
  // At 100 columns, 74 are left for text: "The resolution of the video. One of 320x240, 640x480,
  // 960x540, 1280x720," is 72, and adding " 1920x1080" would make 82, so that word wraps.
  const std::string options100 =
      "  -l, --list              Lists available input devices and their available frame "
      "rates\n"
      "  -f, --frame-rate <frame-rate>\n" +
      kBlanks26 + "The frame rate to use on the input device\n" +
      "  -b, --bitrate <bitrate> The bitrate to use when writing the video file. E.g. '2M', "
      "'2048K',\n" +
      kBlanks26 + "2097152\n" + "  -r, --resolution <resolution>\n" + kBlanks26 +
      "The resolution of the video. One of 320x240, 640x480, 960x540, 1280x720,\n" + kBlanks26 + "1920x1080\n" +
      "  -v, --video-device <video-device>\n" + kBlanks26 + "The name of the video input device to capture from\n" +
      "  -a, --audio-device <audio-device>\n" + kBlanks26 + "The name of the audio input device to capture from\n" +
      "  -o, --output-file <output-file>\n" + kBlanks26 + "The path of the output file to write to\n" +
      "  -h, --help              Show help information.\n";
  const std::string head = "USAGE: " + kUsage + "\n\nOPTIONS:\n";

  EXPECT_EQ(outcomeOf({"--help"}, 40).standardOutput, head + options40 + "\n");
  EXPECT_EQ(outcomeOf({"--help"}, 100).standardOutput, head + options100 + "\n");
}

// At 27 columns one column is left for text, so every word gets its own line even when it is
// longer; the usage line is never wrapped.
TEST(LensmoorHelp, At27ColumnsAndNarrowerOneWordPerLineUsageUnwrapped) {
  const std::string at27 = outcomeOf({"--help"}, 27).standardOutput;

  EXPECT_TRUE(at27.starts_with("USAGE: " + kUsage + "\n\nOPTIONS:\n")) << at27;
  EXPECT_NE(at27.find("  -b, --bitrate <bitrate> The\n" + kBlanks26 + "bitrate\n"), std::string::npos) << at27;
  EXPECT_NE(at27.find("  -r, --resolution <resolution>\n" + kBlanks26 + "The\n" + kBlanks26 + "resolution\n"),
            std::string::npos)
      << at27;
  // Widths 1, 20 and 26 give the same output as 27.
  for (int width : {1, 20, 26}) {
    EXPECT_EQ(outcomeOf({"--help"}, width).standardOutput, at27) << width;
  }
}

TEST(LensmoorUsageErrors, ExactErrorOutputAndStatus64) {
  // The list of shells that both completion-script errors end with.
  const std::string choice = "Please use --generate-completion-script=<shell> with one of:\n    zsh bash fish\n";
  struct Case {
    Arguments arguments;
    std::string lines;  // what comes before the usage line
  };
  const Case cases[] = {
      {{"--framerate", "30"}, "Error: Unknown option '--framerate'. Did you mean '--frame-rate'?\n"},
      {{"-x"}, "Error: Unknown option '-x'\n"},
      {{"-F", "30"}, "Error: Unknown option '-F'\n"},
      {{"--version"}, "Error: Unknown option '--version'\n"},
      {{"-f"},
       "Error: Missing value for '-f <frame-rate>'\n"
       "Help:  -f <frame-rate>  The frame rate to use on the input device\n"},
      {{"-v", "Cam", "--output-file"},
       "Error: Missing value for '--output-file <output-file>'\n"
       "Help:  --output-file <output-file>  The path of the output file to write to\n"},
      {{"-f", "abc"},
       "Error: The value 'abc' is invalid for '-f <frame-rate>'\n"
       "Help:  -f <frame-rate>  The frame rate to use on the input device\n"},
      {{"--frame-rate", "abc"},
       "Error: The value 'abc' is invalid for '--frame-rate <frame-rate>'\n"
       "Help:  --frame-rate <frame-rate>  The frame rate to use on the input device\n"},
      {{"--frame-rate=30fps"},
       "Error: The value '30fps' is invalid for '--frame-rate <frame-rate>'\n"
       "Help:  --frame-rate <frame-rate>  The frame rate to use on the input device\n"},
      {{"--list=yes"}, "Error: The option '--list' does not take any value, but 'yes' was specified.\n"},
      {{"-v", "Cam", "extra"}, "Error: Unexpected argument 'extra'\n"},
      {{"-v", "Cam", "a", "b"}, "Error: 2 unexpected arguments: 'a', 'b'\n"},
      {{"---list"}, "Error: Invalid option: ---list\n"},
      {{"--generate-completion-script", "powershell"},
       "Error: Can't generate completion scripts for 'powershell'.\n" + choice},
      {{"--generate-completion-script"}, "Error: Can't autodetect a supported shell.\n" + choice},
  };
  // Every case must leave standard output empty, write its own lines plus kErrorTail, and end with
  // 64.
  for (const Case& c : cases) {
    const Outcome outcome = outcomeOf(c.arguments);

    EXPECT_EQ(outcome.standardError, c.lines + kErrorTail) << testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.standardOutput, "") << testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.status, 64) << testing::PrintToString(c.arguments);
  }
}

// Transposed, missing or extra letters and a non-ASCII tail get a suggestion, and text after '='
// is left out of the message; prefixes such as --video and --output get none, --hlep gets none
// while --lsit gets --list, and a single-dash word gets none.
TEST(LensmoorUsageErrors, SuggestsOnlyNearLongNames) {
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"--framerate", "Error: Unknown option '--framerate'. Did you mean '--frame-rate'?"},
      {"--fram-rate", "Error: Unknown option '--fram-rate'. Did you mean '--frame-rate'?"},
      {"--frame-rates", "Error: Unknown option '--frame-rates'. Did you mean '--frame-rate'?"},
      {"--lsit", "Error: Unknown option '--lsit'. Did you mean '--list'?"},
      {"--list\u00e9\u00e9", "Error: Unknown option '--list\u00e9\u00e9'. Did you mean '--list'?"},
      {"--bitrat=2M", "Error: Unknown option '--bitrat'. Did you mean '--bitrate'?"},
      {"--video", "Error: Unknown option '--video'"},
      {"--output", "Error: Unknown option '--output'"},
      {"--version", "Error: Unknown option '--version'"},
      {"--hlep", "Error: Unknown option '--hlep'"},
      {"-lsit", "Error: Unknown option '-lsit'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstLine(outcomeOf({c.name}).standardError), c.message) << c.name;
  }
}

// Help wins over unknown options and stray words in any position, but a malformed value, a missing
// value, a value on a flag and a triple-dash option still fail even when --help comes first; after
// "--", "--help" is a plain word. An empty errorLine means the help screen must be on standard
// output.
TEST(LensmoorPrecedence, HelpBeatsUnknownOptionsAndWordsButNotMalformedValues) {
  struct Case {
    Arguments arguments;
    int status;
    std::string errorLine;  // empty: the help screen
  };
  const Case cases[] = {
      {{"--bogus", "--help"}, 0, ""},
      {{"extra", "--help"}, 0, ""},
      {{"-v", "Cam", "-h", "a", "b"}, 0, ""},
      {{"-f", "abc", "--help"}, 64, "Error: The value 'abc' is invalid for '-f <frame-rate>'"},
      {{"--help", "-f"}, 64, "Error: Missing value for '-f <frame-rate>'"},
      {{"--help", "--list=1"}, 64, "Error: The option '--list' does not take any value, but '1' was specified."},
      {{"--help", "---help"}, 64, "Error: Invalid option: ---help"},
      {{"--list", "-f", "abc"}, 64, "Error: The value 'abc' is invalid for '-f <frame-rate>'"},
      {{"--", "--help"}, 64, "Error: Unexpected argument '--help'"},
      {{"extra", "--bogus"}, 64, "Error: Unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = outcomeOf(c.arguments);

    EXPECT_EQ(outcome.status, c.status) << testing::PrintToString(c.arguments);
    EXPECT_EQ(firstLine(outcome.standardError), c.errorLine) << testing::PrintToString(c.arguments);
    EXPECT_EQ(outcome.standardOutput, c.errorLine.empty() ? kHelpAt80 : "") << testing::PrintToString(c.arguments);
  }
}

TEST(LensmoorOptions, EveryFieldFromShortOrLongForm) {
  LensmoorOptions expected;
  expected.list = true;
  expected.frameRate = 25.0;
  expected.bitrate = "2M";
  expected.resolution = "640x480";
  expected.videoDevice = "FaceTime HD Camera";
  expected.audioDevice = "Mic";
  expected.outputFile = "/tmp/out.mp4";

  // Short forms, and long forms both with '=' and as separate words in another order, must fill
  // the same struct; a value with spaces stays one value.
  EXPECT_EQ(optionsOf({"-l", "-f", "25", "-b", "2M", "-r", "640x480", "-v", "FaceTime HD Camera", "-a", "Mic", "-o",
                       "/tmp/out.mp4"}),
            expected);
  EXPECT_EQ(optionsOf({"--output-file=/tmp/out.mp4", "--audio-device", "Mic", "--video-device=FaceTime HD Camera",
                       "--resolution", "640x480", "--bitrate=2M", "--frame-rate", "25", "--list"}),
            expected);
}

TEST(LensmoorOptions, SmallCases) {
  struct Case {
    Arguments arguments;
    LensmoorOptions expected;
  };
  // No arguments give the defaults; an empty value is kept; a repeated option keeps the last
  // value; a value starting with '-' is taken as the value of -o; a trailing "--" adds nothing.
  const Case cases[] = {
      {{}, {}},
      {{"-v", ""}, withVideoDevice("")},
      {{"-f", "29.97"}, withFrameRate(29.97)},
      {{"--frame-rate=29.97"}, withFrameRate(29.97)},
      {{"-v", "A", "--video-device", "B"}, withVideoDevice("B")},  // the last one wins
      {{"-f", "24", "-f", "30"}, withFrameRate(30.0)},
      {{"-o", "-weird.mp4"}, withOutputFile("-weird.mp4")},
      {{"-v", "Cam", "--"}, withVideoDevice("Cam")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(optionsOf(c.arguments), c.expected) << testing::PrintToString(c.arguments);
  }
}

// Accepted rates are above 0 and at most 2147.483647; exponent form works (1e3 gives 1000), while
// 2147.483648, 3000, zero, negative, infinite, NaN and overflowing text are all refused with the
// same message.
TEST(LensmoorFrameRate, AcceptsOnlyUsableRates) {
  const std::pair<const char*, double> accepted[] = {
      {"1", 1.0}, {"30", 30.0}, {"0.5", 0.5}, {"1e3", 1000.0}, {"2147.483647", 2147.483647},
  };
  const char* refused[] = {"0", "-0", "-30", "inf", "-inf", "nan", "1e999", "2147.483648", "3000"};

  for (const auto& [text, value] : accepted) {
    EXPECT_EQ(optionsOf({"-f", text}).frameRate, value) << text;
  }
  for (const char* text : refused) {
    const Outcome outcome = outcomeOf({"--frame-rate", text});
    EXPECT_EQ(outcome.standardError,
              "Error: The value '" + std::string(text) +
                  "' is invalid for '--frame-rate <frame-rate>'\n"
                  "Help:  --frame-rate <frame-rate>  The frame rate to use on the input device\n" +
                  kErrorTail)
        << text;
    EXPECT_EQ(outcome.status, 64) << text;
  }
}

// argv points into storage, so storage must outlive it, and ends with a null pointer like main's
// argv; argc is 5 and leaves that null out.
TEST(LensmoorProcess, ReturnsTheOptionsWhenTheLineParses) {
  std::vector<std::string> storage = {"lensmoor", "-v", "Cam", "-f", "60"};
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const LensmoorOptions options = lensmoor::parseLensmoorOptions(static_cast<int>(storage.size()), argv.data());

  LensmoorOptions expected = withVideoDevice("Cam");
  expected.frameRate = 60.0;
  EXPECT_EQ(options, expected);
}

// EXPECT_EXIT runs the call in a child and matches standard error as a regular expression, so the
// brackets of the usage line are escaped.
TEST(LensmoorProcessDeathTest, WritesTheUsageErrorAndEndsWith64) {
  std::vector<std::string> storage = {"lensmoor", "-f", "abc"};
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  EXPECT_EXIT(lensmoor::parseLensmoorOptions(static_cast<int>(storage.size()), argv.data()),
              testing::ExitedWithCode(64),
              "Error: The value 'abc' is invalid for '-f <frame-rate>'\n"
              "Help:  -f <frame-rate>  The frame rate to use on the input device\n"
              "Usage: lensmoor \\[--list\\]");
}

}  // namespace
}  // namespace lensmoor::test
