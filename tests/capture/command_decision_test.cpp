// What each standard-input line does in each recording state, and the exact
// texts of the refusals.

#include "capture/command_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/command_messages.h"

namespace lensmoor::test {
namespace {

// The four flag sets are idle, recording, a stop requested while still recording, and a stop whose
// recording flag is already cleared; the cases expect the two stop sets and kTerminating to draw
// the same "while stop is in progress" refusal.
constexpr RecordingFlags kIdle{};
constexpr RecordingFlags kRecording{.recordingInProgress = true};
constexpr RecordingFlags kStopping{.recordingInProgress = true, .recordingShouldStop = true};
constexpr RecordingFlags kStopBegun{.recordingInProgress = false, .recordingShouldStop = true};
// After the finish completion has cleared the stop request on its way to the exit.
constexpr RecordingFlags kTerminating{
    .recordingInProgress = false, .recordingShouldStop = false, .shouldTerminate = true};

// Each refusal is "Invalid input '" plus the line as typed plus one of these suffixes, so each
// suffix begins with the quote that closes the echoed line; the texts are compared byte for byte,
// quotes included.
const std::string kIdleText =
    "'. Enter '-o <output_path>' to start recording or '-m <metadata key>=<metadata value> to add "
    "metadata or '-a <audio source name> to add audio input";
const std::string kRecordingText = "'. Enter 'q' to stop, or 'k' to terminate...";
const std::string kStoppingText = "' while stop is in progress";

// Builds an expected refusal with only action and message set; argument, key and value stay empty,
// and the test compares all five fields, so a refusal that also filled in an argument would fail.
LineDecision refused(const std::string& message) {
  LineDecision d;
  d.action = LineAction::refuse;
  d.message = message;
  return d;
}

// The argument defaults to empty, so expectations such as terminateNow or removeAudio also assert
// that no argument is carried.
LineDecision action(LineAction a, const std::string& argument = {}) {
  LineDecision d;
  d.action = a;
  d.argument = argument;
  return d;
}

// A metadata expectation sets only key and value; message and argument must come back empty.
LineDecision metadata(const std::string& key, const std::string& value) {
  LineDecision d;
  d.action = LineAction::addMetadata;
  d.key = key;
  d.value = value;
  return d;
}

// The name doubles as the generated test name through PrintTo and the instantiation lambda, so
// each name must be unique and made of letters, digits and underscores.
struct Case {
  std::string name;
  RecordingFlags flags;
  std::string line;
  LineDecision expected;
};

// Test names in ctest listings, not a byte dump.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class DecideLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecideLineTest, DecidesAsTheProtocolSays) {
  const Case& c = GetParam();

  // Each field is compared separately, so a failure names the field that differs rather than the
  // whole decision.
  const LineDecision decision = decideLine(c.line, c.flags);

  EXPECT_EQ(decision.action, c.expected.action);
  EXPECT_EQ(decision.message, c.expected.message);
  EXPECT_EQ(decision.argument, c.expected.argument);
  EXPECT_EQ(decision.key, c.expected.key);
  EXPECT_EQ(decision.value, c.expected.value);
}

// The cases show that lowering applies only to the single-letter commands: "K" and even the Kelvin
// sign terminate, but "-O x" is refused. A match must be exact, with no trimming: "k " and " q"
// are refused. In the stop states every line is refused, whatever the command.
const std::vector<Case> kCases = {
    // Stopping: every line is refused, "k" and "q" included.
    {"StoppingRefusesQ", kStopping, "q", refused("Invalid input 'q" + kStoppingText)},
    {"StoppingRefusesK", kStopping, "k", refused("Invalid input 'k" + kStoppingText)},
    {"StopBegunRefusesRecord", kStopBegun, "-o /tmp/a.mp4", refused("Invalid input '-o /tmp/a.mp4" + kStoppingText)},
    {"StoppingRefusesEmptyLine", kStopping, "", refused("Invalid input '" + kStoppingText)},
    {"TerminatingRefusesK", kTerminating, "K", refused("Invalid input 'K" + kStoppingText)},
    {"TerminatingRefusesRecord", kTerminating, "-o /tmp/a.mp4",
     refused("Invalid input '-o /tmp/a.mp4" + kStoppingText)},

    // "k" in either case.
    {"KWhileIdleEndsAtOnce", kIdle, "k", action(LineAction::terminateNow)},
    {"UpperKWhileIdleEndsAtOnce", kIdle, "K", action(LineAction::terminateNow)},
    {"KWhileRecordingTerminates", kRecording, "k", action(LineAction::requestTerminate)},
    {"UpperKWhileRecordingTerminates", kRecording, "K", action(LineAction::requestTerminate)},
    {"KelvinSignLowersToK", kIdle, "\u212A", action(LineAction::terminateNow)},
    {"KWithBlankIsNoCommand", kIdle, "k ", refused("Invalid input 'k " + kIdleText)},

    // Recording.
    {"QStops", kRecording, "q", action(LineAction::requestStop)},
    {"UpperQStops", kRecording, "Q", action(LineAction::requestStop)},
    {"BlankBeforeQ", kRecording, " q", refused("Invalid input ' q" + kRecordingText)},
    {"BlankAfterQ", kRecording, "q ", refused("Invalid input 'q " + kRecordingText)},
    {"EmptyLineWhileRecording", kRecording, "", refused("Invalid input '" + kRecordingText)},
    {"RecordWhileRecording", kRecording, "-o /tmp/b.mp4", refused("Invalid input '-o /tmp/b.mp4" + kRecordingText)},
    {"MetadataWhileRecording", kRecording, "-m a=b", refused("Invalid input '-m a=b" + kRecordingText)},

    // Idle lines that are no command.
    {"EmptyLineWhileIdle", kIdle, "", refused("Invalid input '" + kIdleText)},
    {"QWhileIdle", kIdle, "q", refused("Invalid input 'q" + kIdleText)},
    {"UpperO", kIdle, "-O x", refused("Invalid input '-O x" + kIdleText)},
    {"UpperM", kIdle, "-M a=b", refused("Invalid input '-M a=b" + kIdleText)},
    {"UpperA", kIdle, "-A Mic", refused("Invalid input '-A Mic" + kIdleText)},
    {"NoBlankAfterPrefix", kIdle, "-o/tmp/a.mp4", refused("Invalid input '-o/tmp/a.mp4" + kIdleText)},
    {"PrefixWithoutBlank", kIdle, "-o", refused("Invalid input '-o" + kIdleText)},
    {"LeadingBlank", kIdle, " -o /tmp/a.mp4", refused("Invalid input ' -o /tmp/a.mp4" + kIdleText)},

    // Record: the argument is cut at the next "-o ", blanks kept.
    {"RecordPath", kIdle, "-o /data/take.mp4", action(LineAction::record, "/data/take.mp4")},
    {"RecordCutAtSecondPrefix", kIdle, "-o /data/a-o b.mp4", action(LineAction::record, "/data/a")},
    {"RecordKeepsBlanks", kIdle, "-o  /tmp/my clip #1.mp4 ", action(LineAction::record, " /tmp/my clip #1.mp4 ")},
    {"RecordEmptyPath", kIdle, "-o ", action(LineAction::record, "")},

    // Metadata.
    {"MetadataEntry", kIdle, "-m title=Take 1", metadata("title", "Take 1")},
    {"MetadataSecondEqualsDropsTheRest", kIdle, "-m title=a=b", metadata("title", "a")},
    {"MetadataEmptyValue", kIdle, "-m title=", metadata("title", "")},
    {"MetadataEmptyKey", kIdle, "-m =v", metadata("", "v")},
    {"MetadataBlanksKept", kIdle, "-m  k = v ", metadata(" k ", " v ")},
    {"MetadataCutAtSecondPrefix", kIdle, "-m a=b-m c=d", metadata("a", "b")},
    {"MetadataWithoutEquals", kIdle, "-m title", refused("Invalid input '-m title" + kIdleText)},
    {"MetadataNonAsciiValue", kIdle, "-m title=caf\u00e9",
     refused("Invalid metadata '-m title=caf\u00e9': keys and values must be 7-bit ASCII")},
    {"MetadataNonAsciiKey", kIdle, "-m \u00fcber=x",
     refused("Invalid metadata '-m \u00fcber=x': keys and values must be 7-bit ASCII")},
    // Only the kept value counts: the dropped text may be anything.
    {"MetadataNonAsciiAfterSecondEquals", kIdle, "-m a=b=\u00e9", metadata("a", "b")},

    // Audio.
    {"AudioRemove", kIdle, "-a NULL", action(LineAction::removeAudio)},
    {"AudioNullLowerCaseIsAName", kIdle, "-a null", action(LineAction::addAudio, "null")},
    {"AudioNullWithBlankIsAName", kIdle, "-a NULL ", action(LineAction::addAudio, "NULL ")},
    {"AudioAdd", kIdle, "-a Bench Microphone", action(LineAction::addAudio, "Bench Microphone")},
    {"AudioCutAtSecondPrefix", kIdle, "-a Mic -a Other", action(LineAction::addAudio, "Mic ")},
    {"AudioEmptyNameTakesTheFirst", kIdle, "-a ", action(LineAction::addAudio, "")},
};

// The lambda returns the row's own name, so each test is listed as Lines/DecideLineTest.<name> and
// not by index.
INSTANTIATE_TEST_SUITE_P(Lines, DecideLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) { return row.param.name; });

// The argument runs from the end of the first prefix to the next occurrence of that same prefix,
// or to the end of the line. For example, "-o -o x" yields "" because the second "-o " starts
// right after the first. Only the given prefix cuts, so "-m" inside an "-o" argument stays.
TEST(CommandArgumentTest, CutsAtEveryOccurrenceOfThePrefix) {
  struct Row {
    std::string line;
    std::string prefix;
    std::string argument;
  };
  const std::vector<Row> rows = {
      {"-o /data/take.mp4", "-o ", "/data/take.mp4"},
      {"-a Mic -a Other", "-a ", "Mic "},
      {"-o /data/a-o b.mp4", "-o ", "/data/a"},
      {"-o -o x", "-o ", ""},
      {"-o ", "-o ", ""},
      // Another command's prefix is part of the argument.
      {"-o /a/-m x.mp4", "-o ", "/a/-m x.mp4"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(commandArgument(row.line, row.prefix), row.argument) << row.line;
  }
}

// The string on the last line is built with an explicit length of 4, so the embedded NUL is part
// of the input; the invalid byte 0xff and the NUL pass through unchanged while the letters around
// them are lowered.
TEST(LoweredTest, LowersUnicodeAndKeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(lowered("Q"), "q");
  EXPECT_EQ(lowered("-O X"), "-o x");
  EXPECT_EQ(lowered("\u00C9T\u00C9"), "\u00e9t\u00e9");
  EXPECT_EQ(lowered("\u212A"), "k");
  EXPECT_EQ(lowered(std::string("A\xff\0B", 4)), std::string("a\xff\0b", 4));
}

// The key ends at the first '=' and the value at the next one, so "a=b=c=d" keeps only "b". "="
// gives two empty strings, and only a text without any '=' yields nullopt.
TEST(ParseMetadataArgumentTest, TakesKeyAndValueUpToTheSecondEquals) {
  EXPECT_EQ(parseMetadataArgument("title=Take 1"), (MetadataEntry{"title", "Take 1"}));
  EXPECT_EQ(parseMetadataArgument("a=b=c=d"), (MetadataEntry{"a", "b"}));
  EXPECT_EQ(parseMetadataArgument("="), (MetadataEntry{"", ""}));
  EXPECT_EQ(parseMetadataArgument("no equals"), std::nullopt);
  EXPECT_EQ(parseMetadataArgument(""), std::nullopt);
}

// Both builders echo their argument even when it is empty: the path still sits between quotes, and
// the audio reply still keeps the blank after "device".
TEST(CommandMessagesTest, ReplyTextsAreExact) {
  EXPECT_EQ(invalidOutputPathMessage("/tmp/clip.MP4"),
            "Invalid output path '/tmp/clip.MP4'. Enter '-o <output_path>' to start recording");
  EXPECT_EQ(invalidOutputPathMessage(""), "Invalid output path ''. Enter '-o <output_path>' to start recording");
  EXPECT_EQ(addedAudioMessage("Bench"), "Added audio input device Bench");
  EXPECT_EQ(addedAudioMessage(""), "Added audio input device ");
  EXPECT_EQ(kRemovedAudioMessage, "Removed audio input device");
  EXPECT_EQ(kInputNotAddedMessage, "could not add capture device as input to capture session");
}

}  // namespace
}  // namespace lensmoor::test
