// The recorder at the edges of its process: standard streams that are
// closed, a console whose reader goes away or that is suspended, the signals
// that ask it to end, and a file-size limit. Each run ends with its normal
// status, and each take is a file that plays whole, no frame missing.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture/support/interactive_recorder.h"
#include "tests/capture/support/recording_checks.h"
#include "tests/support/file_text.h"
#include "tests/support/recorder_texts.h"
#include "tests/support/shell_command.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::recorder_text;
using Streams = test::ChildStreams;

// What a take may lack against the time the test let it run: the frame the
// stop waits for and the start-up of the writer, with room for a busy machine.
constexpr double kTakeAllowanceSeconds = 1.0;
// A take started at launch, on a closed standard error, shows no start line:
// its time counts from the launch, set-up included.
constexpr double kLaunchAllowanceSeconds = 2.5;

// One second at the takes' 5 frames per second.
constexpr std::size_t kSettlingFrames = 5;

const std::string kTakeMark = "<take>";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The standard-error lines the recorder may print in these runs; anything
// else, a spliced or cut line above all, is a fault.
bool isKnownLine(const std::string& line, const std::string& take) {
  return line == kReady || line == kStarted || line == kProgress || line == "Done writing " + take ||
         line == "Done writing " + take + kDoneSuffix || line == "Invalid input 'q' while stop is in progress" ||
         line.starts_with("Failed to write to '" + take + "': ");
}

struct EdgeRun {
  InteractiveRecorder& recorder;
  const fs::path& take;

  bool waitForStart() { return recorder.waitForLine(kStarted).has_value(); }
  bool waitForProgress(int count) {
    for (int i = 0; i < count; ++i) {
      if (!recorder.waitForLine(kProgress)) return false;
    }
    return true;
  }
};

struct Row {
  std::string name;
  Streams streams;
  std::vector<std::string> arguments;  // kTakeMark stands for the take's path
  // Drives the run; returns how long the take surely recorded (nothing when
  // the run makes no file to check).
  std::function<std::optional<double>(EdgeRun&)> exercise;
  std::optional<int> status;  // the exit status; nothing: ended by `signal`
  int signal = 0;
  std::function<bool(const std::string& last, const std::string& take)> lastLine;  // nothing: not checked
};

const std::vector<std::string> kRecordAtLaunch = {"-v", "Bench", "-f", "5", "-o", kTakeMark};
const std::vector<std::string> kIdle = {"-v", "Bench", "-f", "5"};

bool isDoneWriting(const std::string& last, const std::string& take) { return last == "Done writing " + take; }

// A take that begins on launch and ends by `sig` after two progress lines.
std::function<std::optional<double>(EdgeRun&)> endedBySignal(int sig) {
  return [sig](EdgeRun& run) -> std::optional<double> {
    if (!run.waitForStart()) return 0.0;
    const auto started = Clock::now();
    run.waitForProgress(2);
    run.recorder.signal(sig);
    return secondsSince(started);
  };
}

std::vector<Row> rows() {
  std::vector<Row> table;
  table.push_back({"standard error closed", Streams{.errorClosed = true}, kRecordAtLaunch,
                   [](EdgeRun& run) -> std::optional<double> {
                     const auto launched = Clock::now();
                     std::this_thread::sleep_for(4s);
                     run.recorder.send("k");
                     return secondsSince(launched) - kLaunchAllowanceSeconds;
                   },
                   0, 0, nullptr});
  table.push_back({"standard input closed, ended by SIGTERM", Streams{.inputClosed = true}, kRecordAtLaunch,
                   endedBySignal(SIGTERM), 0, 0, isDoneWriting});
  table.push_back({"standard error's reader gone", Streams{}, kRecordAtLaunch,
                   [](EdgeRun& run) -> std::optional<double> {
                     if (!run.waitForStart()) return 0.0;
                     const auto started = Clock::now();
                     run.recorder.closeErrorReader();
                     std::this_thread::sleep_for(3s);
                     run.recorder.send("k");
                     return secondsSince(started);
                   },
                   0, 0, nullptr});
  table.push_back({"device list into a pipe whose reader is gone",
                   Streams{.outputReaderGone = true},
                   {"--list"},
                   [](EdgeRun&) -> std::optional<double> { return std::nullopt; },
                   0,
                   0,
                   nullptr});
  table.push_back({"terminal output suspended for 10 s", Streams{.errorOnTerminal = true}, kRecordAtLaunch,
                   [](EdgeRun& run) -> std::optional<double> {
                     if (!run.waitForStart()) return 0.0;
                     const auto started = Clock::now();
                     run.recorder.suspendTerminalOutput();
                     std::this_thread::sleep_for(10s);
                     run.recorder.resumeTerminalOutput();
                     // What waited comes out, then the take goes on.
                     run.waitForProgress(10);
                     run.recorder.send("k");
                     return secondsSince(started);
                   },
                   0, 0, isDoneWriting});
  table.push_back({"Ctrl-C mid-take", Streams{}, kRecordAtLaunch, endedBySignal(SIGINT), 0, 0, isDoneWriting});
  table.push_back({"SIGTERM mid-take", Streams{}, kRecordAtLaunch, endedBySignal(SIGTERM), 0, 0, isDoneWriting});
  table.push_back({"a second signal ends at once", Streams{}, kRecordAtLaunch,
                   [](EdgeRun& run) -> std::optional<double> {
                     run.waitForStart();
                     // Both pending at once are taken in signal-number order.
                     run.recorder.signal(SIGINT);
                     run.recorder.signal(SIGTERM);
                     return std::nullopt;  // the take is cut on purpose
                   },
                   std::nullopt, SIGTERM, nullptr});
  table.push_back({"a signal while idle", Streams{}, kIdle,
                   [](EdgeRun& run) -> std::optional<double> {
                     run.recorder.waitForLine(kReady);
                     run.recorder.signal(SIGHUP);
                     return std::nullopt;
                   },
                   0, 0, [](const std::string& last, const std::string&) { return last == kReady; }});
  table.push_back(
      {"a signal while a stop is under way", Streams{}, kRecordAtLaunch,
       [](EdgeRun& run) -> std::optional<double> {
         if (!run.waitForStart()) return 0.0;
         const auto started = Clock::now();
         run.waitForProgress(1);
         run.recorder.send("q");
         run.recorder.signal(SIGTERM);
         return secondsSince(started);
       },
       0, 0,
       [](const std::string& last, const std::string& take) { return last.starts_with("Done writing " + take); }});
  table.push_back({"file-size limit", Streams{}, kRecordAtLaunch,
                   [](EdgeRun& run) -> std::optional<double> {
                     if (!run.waitForStart()) return 0.0;
                     const auto started = Clock::now();
                     run.waitForProgress(2);
                     const double recorded = secondsSince(started);
                     // The next segment finds the limit a few bytes on.
                     const rlimit limit{static_cast<rlim_t>(fs::file_size(run.take)) + 100,
                                        static_cast<rlim_t>(fs::file_size(run.take)) + 100};
                     ::prlimit(run.recorder.pid(), RLIMIT_FSIZE, &limit, nullptr);
                     run.recorder.waitForLine(
                         [&](const std::string& line) { return line.starts_with("Failed to write to '"); });
                     run.recorder.send("k");
                     return recorded;
                   },
                   0, 0, isDoneWriting});
  return table;
}

TEST(ProcessEdgesTest, EveryRunEndsNormallyWithWholeTakes) {
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    if (!test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
  }
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    test::TemporaryFolder dir{"lensmoor-edges"};
    test::writeText(dir / "catalog.json", catalogJson(/*withMicrophone=*/false));
    const fs::path take = dir / "take.mp4";
    std::vector<std::string> arguments = row.arguments;
    for (std::string& argument : arguments) {
      if (argument == kTakeMark) argument = take.string();
    }
    InteractiveRecorder recorder(arguments, dir / "catalog.json", row.streams);
    ASSERT_TRUE(recorder.started()) << recorderPath();
    EdgeRun run{recorder, take};

    const std::optional<double> recorded = row.exercise(run);
    const std::optional<int> status = recorder.waitForExit();

    if (row.status) {
      EXPECT_EQ(status, row.status) << recorder.allStderr();
    } else {
      EXPECT_TRUE(recorder.killedBy(row.signal)) << recorder.allStderr();
    }
    const std::vector<std::string>& lines = recorder.lines();
    for (const std::string& line : lines) {
      EXPECT_TRUE(isKnownLine(line, take.string())) << line.substr(0, 200);
    }
    if (row.lastLine) {
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(row.lastLine(lines.back(), take.string())) << lines.back();
    }
    if (row.streams.outputReaderGone) {
      EXPECT_EQ(recorder.allStderr(), "");
    }
    if (recorded) {
      EXPECT_EQ(decodeComplaints(take), "");
      EXPECT_GE(formatDuration(take), *recorded - kTakeAllowanceSeconds);
      // From the first second on: the start of a take can lose a frame on a
      // busy machine while the writer starts, whatever the console does.
      const auto codes = sequenceCodes(take);
      ASSERT_GT(codes.size(), kSettlingFrames);
      EXPECT_EQ(sequenceBreaks({codes.begin() + kSettlingFrames, codes.end()}), std::vector<std::string>{});
    }
  }
}

// The resident memory of process `pid`, in KiB (-1 when unknown).
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(ProcessEdgesTest, ALongLineGivesItsMemoryBackOnceAnswered) {
#if defined(__SANITIZE_ADDRESS__)
  // The recorder under test is built like this test: AddressSanitizer keeps
  // freed memory in its quarantine, so resident memory cannot fall back.
  GTEST_SKIP() << "freed memory stays in AddressSanitizer's quarantine";
#endif
  constexpr std::size_t kLineBytes = std::size_t{32} << 20;
  // Far below what the line and its reply take; far above what an idle
  // recorder's memory moves by.
  constexpr long kKeptKiBAtMost = 16 << 10;
  test::TemporaryFolder dir{"lensmoor-edges"};
  test::writeText(dir / "catalog.json", catalogJson(/*withMicrophone=*/false));
  InteractiveRecorder recorder(kIdle, dir / "catalog.json");
  ASSERT_EQ(recorder.nextLine(), kReady);
  const long before = residentKiB(recorder.pid());

  recorder.send(std::string(kLineBytes, 'x'));
  const std::optional<std::string> reply = recorder.nextLine();
  long after = -1;
  // The reply's last bytes may reach us just before its writer lets go of it.
  for (const auto giveUp = Clock::now() + 5s; Clock::now() < giveUp; std::this_thread::sleep_for(50ms)) {
    after = residentKiB(recorder.pid());
    if (after - before <= kKeptKiBAtMost) break;
  }
  recorder.send("k");

  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with("Invalid input 'xxxx"));
  EXPECT_GT(reply->size(), kLineBytes);
  EXPECT_GT(before, 0);
  EXPECT_LE(after - before, kKeptKiBAtMost) << "before " << before << " KiB, after " << after << " KiB";
  EXPECT_EQ(recorder.waitForExit(), 0);
}

}  // namespace
}  // namespace lensmoor::test
