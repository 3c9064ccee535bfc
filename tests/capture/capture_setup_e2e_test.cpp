// The recorder's start-up on virtual devices: which camera set-up takes, and
// every way it ends or goes on, as a user sees it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/capture/support/recorder_process.h"
#include "tests/capture/support/virtual_catalog.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

using test::CatalogCamera;
using test::CatalogFormat;
using test::CatalogMicrophone;

// The prompt that set-up prints on standard error once it is done and no output path was given;
// cases that reach it send "k" on standard input and expect status 0.
constexpr const char* kReady = "Ready. Enter '-o <output_path>' to start recording\n";
// Formats for a camera that lists 1280x720 with no frame-rate range, ranges being offered only at
// 1920x1080. Such a camera stops set-up with "<requested name> does not support 1280x720" on
// standard output and status 1. The message uses the name as typed, not the device's, which is why
// the empty-name case prints a line starting with a space.
const std::vector<CatalogFormat> kNo1280x720{{1920, 1080, {{1, 30}}}, {1280, 720, {}}};

// One launch of the recorder: the devices written to its catalog, its arguments, what it reads,
// and the exact standard output, standard error and exit status it must end with.
struct StartUpCase {
  std::string title;
  std::vector<CatalogCamera> cameras;
  std::vector<CatalogMicrophone> microphones;
  std::vector<std::string> arguments;
  std::optional<std::string> input;  // standard input; /dev/null when absent
  // Compared whole with what the process printed, so a missing, extra or reordered line fails the
  // case.
  std::string standardOutput;
  std::string standardError;
  int status;
};

// Gives each case its title in test names and failure output.
void PrintTo(const StartUpCase& c, std::ostream* os) { *os << c.title; }

// Three tables feed this test. In the device search, a name is a case-sensitive prefix, and a
// decomposed "Cafe" plus combining accent finds the precomposed "Café Cam". A prefix that ends
// between the "e" and its accent, or on the lone lead byte of é's UTF-8 form, finds nothing. The
// not-found line lists only devices of the kind searched for, as quoted strings with inner quotes
// escaped.
class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

// Each case gets its own temporary folder and catalog, so no case sees another's devices.
TEST_P(StartUpTest, PrintsAndEndsAsExpected) {
  const StartUpCase& c = GetParam();
  test::TemporaryFolder folder{"lensmoor-capture"};
  const auto catalog = folder.write("catalog.json", test::catalogText(c.cameras, c.microphones));

  // Runs the recorder as a separate process against this catalog, and collects both streams and
  // the status once it has exited.
  const test::ProcessResult run = test::runRecorder(catalog, c.arguments, c.input);

  // A start that is refused ends with status 1 in these tables, and a run ended by "k" with 0.
  EXPECT_EQ(run.standardOutput, c.standardOutput);
  EXPECT_EQ(run.standardError, c.standardError);
  EXPECT_EQ(run.status, c.status);
}

// A camera that cannot be locked to 1280x720 marks which device was taken:
// set-up ends on it with its message on standard output.
INSTANTIATE_TEST_SUITE_P(
    DeviceSearch, StartUpTest,
    ::testing::Values(StartUpCase{"first of two prefix matches",
                                  {{"Desk Camera"}, {"Bench Camera A", kNo1280x720}, {"Bench Camera B"}},
                                  {},
                                  {"-v", "Bench"},
                                  std::nullopt,
                                  "Bench does not support 1280x720\n",
                                  "",
                                  1},
                      StartUpCase{"empty name takes the first camera",
                                  {{"First", kNo1280x720}, {"Second"}},
                                  {},
                                  {"-v", ""},
                                  std::nullopt,
                                  " does not support 1280x720\n",
                                  "",
                                  1},
                      StartUpCase{"case mismatch finds nothing",
                                  {{"Bench Camera"}, {"Desk \"Cam\""}},
                                  {{"bench"}},
                                  {"-v", "bench"},
                                  std::nullopt,
                                  "",
                                  "Could not find input device 'bench'. Available devices are: "
                                  "[\"Bench Camera\", \"Desk \\\"Cam\\\"\"]\n",
                                  1},
                      StartUpCase{"decomposed request finds the precomposed name",
                                  {{"Caf\u00e9 Cam"}},
                                  {},
                                  {"-v", "Cafe\u0301"},
                                  "k\n",
                                  "",
                                  kReady,
                                  0},
                      StartUpCase{"prefix ending inside a character finds nothing",
                                  {{"Caf\u00e9 Cam"}},
                                  {},
                                  {"-v", "Cafe"},
                                  std::nullopt,
                                  "",
                                  "Could not find input device 'Cafe'. Available devices are: [\"Caf\u00e9 Cam\"]\n",
                                  1},
                      StartUpCase{"prefix cut inside a character's bytes finds nothing",
                                  {{"Caf\u00e9 Cam"}},
                                  {},
                                  {"-v", "Caf\xc3"},
                                  std::nullopt,
                                  "",
                                  "Could not find input device 'Caf\xc3'. Available devices are: [\"Caf\u00e9 Cam\"]\n",
                                  1},
                      StartUpCase{"no camera at all",
                                  {},
                                  {{"Bench Microphone"}},
                                  {"-v", "Cam"},
                                  std::nullopt,
                                  "",
                                  "Could not find input device 'Cam'. Available devices are: []\n",
                                  1},
                      StartUpCase{"microphone not found lists microphones only",
                                  {{"Bench Camera"}},
                                  {{"Desk Microphone"}, {"USB Mic"}},
                                  {"-v", "Bench", "-a", "Bench"},
                                  std::nullopt,
                                  "",
                                  "Could not find input device 'Bench'. Available devices are: "
                                  "[\"Desk Microphone\", \"USB Mic\"]\n",
                                  1}));

// Set-up past the device search. A frame rate of 29.97 is accepted. A camera that refuses the
// configuration lock gets a line on standard error, and set-up still reaches the prompt. A camera
// or microphone whose input cannot be added ends the run with the same standard-error line and
// status 1. The missing-range case, unlike these, ends on standard output.
INSTANTIATE_TEST_SUITE_P(
    SetUp, StartUpTest,
    ::testing::Values(StartUpCase{"ready prompt, then k ends it",
                                  {{"Bench Camera"}},
                                  {{"Bench Microphone"}},
                                  {"-v", "Bench", "-a", "Bench", "-f", "29.97"},
                                  "k\n",
                                  "",
                                  kReady,
                                  0},
                      StartUpCase{"camera without a 1280x720 range",
                                  {{"Bench Camera", kNo1280x720}},
                                  {},
                                  {"-v", "Bench"},
                                  std::nullopt,
                                  "Bench does not support 1280x720\n",
                                  "",
                                  1},
                      StartUpCase{"refused lock is reported and passed over",
                                  {{"Bench Camera", {{1280, 720, {{1, 30}}}}, false, true}},
                                  {},
                                  {"-v", "Bench"},
                                  "k\n",
                                  "",
                                  std::string("Could not lock for configuration input device 'Bench'\n") + kReady,
                                  0},
                      StartUpCase{"camera input cannot be made",
                                  {{"Bench Camera", {{1280, 720, {{1, 30}}}}, true}},
                                  {},
                                  {"-v", "Bench"},
                                  std::nullopt,
                                  "",
                                  "could not add capture device as input to capture session\n",
                                  1},
                      StartUpCase{"microphone input cannot be made",
                                  {{"Bench Camera"}},
                                  {{"Bench Microphone", true}},
                                  {"-v", "Bench", "-a", "Bench"},
                                  std::nullopt,
                                  "",
                                  "could not add capture device as input to capture session\n",
                                  1}));

// Argument checks. Giving -r alone names no camera, so the run fails with the message for a
// missing --video-device. A bad bitrate only prints a line and goes on with 2M. The path suffix is
// matched case-sensitively, and the path is checked before any device is looked for: with an empty
// catalog, "-v Nothing" would otherwise print the not-found line. The last case puts -o before -b,
// yet the bitrate line comes first, so messages follow the order of the checks, not of the
// arguments.
INSTANTIATE_TEST_SUITE_P(Launch, StartUpTest,
                         ::testing::Values(StartUpCase{"no arguments",
                                                       {{"Bench Camera"}},
                                                       {},
                                                       {},
                                                       std::nullopt,
                                                       "",
                                                       "Missing expected argument '--video-device <video-device>'\n",
                                                       1},
                                           StartUpCase{"resolution alone does not name a camera",
                                                       {{"Bench Camera"}},
                                                       {},
                                                       {"-r", "640x480"},
                                                       std::nullopt,
                                                       "",
                                                       "Missing expected argument '--video-device <video-device>'\n",
                                                       1},
                                           StartUpCase{
                                               "invalid bitrate is reported and replaced",
                                               {{"Bench Camera"}},
                                               {},
                                               {"-v", "Bench", "-b", "2m"},
                                               "k\n",
                                               "",
                                               std::string("Inavlid bitrate '2m'. Using default value 2M\n") + kReady,
                                               0},
                                           StartUpCase{"upper-case suffix is no MPEG-4 path; no device is looked for",
                                                       {},
                                                       {},
                                                       {"-v", "Nothing", "-o", "/tmp/clip.MP4"},
                                                       std::nullopt,
                                                       "",
                                                       "Invalid file path '/tmp/clip.MP4'\n",
                                                       1},
                                           StartUpCase{"empty path",
                                                       {{"Bench Camera"}},
                                                       {},
                                                       {"-v", "Bench", "-o", ""},
                                                       std::nullopt,
                                                       "",
                                                       "Invalid file path ''\n",
                                                       1},
                                           StartUpCase{"bitrate message comes before the path message",
                                                       {{"Bench Camera"}},
                                                       {},
                                                       {"-o", "/tmp/clip.MP4", "-b", "2m", "-v", "Bench"},
                                                       std::nullopt,
                                                       "",
                                                       "Inavlid bitrate '2m'. Using default value 2M\n"
                                                       "Invalid file path '/tmp/clip.MP4'\n",
                                                       1}));

// With -o given at launch, the recorder starts a take straight after set-up. It never prints the
// prompt, writes the file, reports "Done writing <path>" on standard error once "k" has been read,
// and exits 0 with nothing on standard output. The file name holds a space, so the path must pass
// through as one argument.
TEST(LaunchRecordingTest, OutputPathStartsRecordingWithoutPrompt) {
  test::TemporaryFolder folder{"lensmoor-capture"};
  const auto catalog = folder.write("catalog.json", test::catalogText({{"Bench Camera"}}));
  const auto output = folder.path() / "take one.mp4";

  const test::ProcessResult run = test::runRecorder(catalog, {"-v", "Bench", "-o", output.string()}, "k\n");

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standardOutput, "");
  // The prompt is searched for by its first word, so any form of it fails the check.
  EXPECT_EQ(run.standardError.find("Ready."), std::string::npos) << run.standardError;
  // Looks only for the start of the line, so whatever follows the path in the done message is not
  // checked here.
  EXPECT_NE(run.standardError.find("Done writing " + output.string()), std::string::npos) << run.standardError;
  EXPECT_TRUE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace lensmoor::test
