/*
 * Runs the built quenby launcher end to end. Each test builds bundle trees in a temporary folder,
 * copies the launcher into a bundle's Contents/MacOS and places shell-script hosts that write down
 * how they were started. It then runs the launcher, checks its exit status and that both output
 * streams are empty, and looks at which host wrote a record and with what arguments. SetUp must
 * run first: it finds the binary through LENSMOOR_BIN_DIR and fixes the root folder. waitForRecord
 * polls, since a record may appear after the launcher's run returns, and recordsUnderRoot proves
 * that no other host ran.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/process_run.h"
#include "tests/support/spawn_child.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a loaded machine; the waits end as soon as the thing
// awaited happens.
constexpr auto kWaitLimit = 20s;
// Must match the file name the recording script writes to.
constexpr const char* kRecordName = "launched-arguments";

// A host executable that records its path, its argument count and its
// arguments beside itself. One printf, shell built-ins only, "end" last, so a
// reader knows when the record is whole.
constexpr const char* kRecordingHost =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$0\" \"$#\" \"$@\" end > \"${0%/*}/launched-arguments\"\n";

// A status of -1 and empty strings remain when the process could not be run or did not end.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class QuenbyEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binDir = std::getenv("LENSMOOR_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "LENSMOOR_BIN_DIR is not set";
    quenby_ = fs::path(binDir) / "quenby";
    ASSERT_TRUE(fs::exists(quenby_)) << quenby_;
    // Made canonical because the recorded executable path is compared with paths built from root_,
    // and any symbolic link or relative part would make those differ.
    root_ = fs::canonical(folder_.path());
  }

  // Copies the real launcher into `bundle`, as its own executable.
  void placeLauncher(const fs::path& bundle) {
    const fs::path folder = bundle / "Contents" / "MacOS";
    fs::create_directories(folder);
    fs::copy_file(quenby_, folder / "quenby");
    // owner_all makes the copy runnable by its owner, whatever permissions the source file had.
    fs::permissions(folder / "quenby", fs::perms::owner_all);
  }

  static void placeRecordingHost(const fs::path& bundle) {
    const fs::path folder = bundle / "Contents" / "MacOS";
    fs::create_directories(folder);
    // Named "Corvannis": by name for a real host bundle, and the only
    // executable of any other, so a wrong match would run it too.
    std::ofstream(folder / "Corvannis") << kRecordingHost;
    fs::permissions(folder / "Corvannis", fs::perms::owner_all);
  }

  // Runs `program` with no input and the given arguments, and the output
  // streams captured; bounded.
  RunResult run(const fs::path& program, const std::vector<std::string>& arguments) {
    // The program's own path is the first argument, as argv[0].
    std::vector<std::string> commandLine = {program.string()};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    lensmoor::test::RunOptions options;
    options.timeLimit = kWaitLimit;
    RunResult result;
    lensmoor::test::ProcessResult run;
    try {
      run = lensmoor::test::runProcess(commandLine, options);
    } catch (const std::runtime_error&) {
      ADD_FAILURE() << "cannot run " << program;
      return result;
    }
    if (run.timedOut) {
      ADD_FAILURE() << program << " did not end";
      return result;
    }
    result.status = run.status;
    result.out = run.standardOutput;
    result.err = run.standardError;
    return result;
  }

  // The lines a host recorded, once whole; nothing if it never ran.
  static std::optional<std::vector<std::string>> waitForRecord(const fs::path& host) {
    // Returns nothing when no whole record exists by the deadline. A half-written file has no
    // "end" line yet, so it is read again 10 ms later.
    const fs::path record = host / "Contents" / "MacOS" / kRecordName;
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
      std::vector<std::string> lines;
      std::ifstream in(record);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (!lines.empty() && lines.back() == "end") {
        lines.pop_back();
        return lines;
      }
      // Checked after reading, so a record that is finished just at the deadline still counts.
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }

  std::vector<fs::path> recordsUnderRoot() const {
    std::vector<fs::path> records;
    // Any record file anywhere under root_ counts, including those of lookalike and decoy hosts,
    // so a count of one means only one host ran.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path().filename() == kRecordName) records.push_back(entry.path());
    }
    return records;
  }

  fs::path quenby_;
  TemporaryFolder folder_{"quenby-e2e"};
  fs::path root_;
};

struct OpenCase {
  std::string name;
  // Every path here is relative to root_ joined with the case name.
  std::string ownBundle;  // relative to the test's folder
  std::vector<std::string> recordingHosts;
  std::string expectedHost;  // the one that must record
};

TEST_F(QuenbyEndToEndTest, OpensTheDeepestEnclosingHostWithOnlyTheLaunchArgument) {
  const OpenCase cases[] = {
      {"nested", "x/Corvannis.app/y/z.app", {"x/Corvannis.app"}, "x/Corvannis.app"},
      {"deepest",
       "x/Corvannis.app/y/Corvannis.app/z.app",
       {"x/Corvannis.app", "x/Corvannis.app/y/Corvannis.app"},
       "x/Corvannis.app/y/Corvannis.app"},
      {"itself", "x/Corvannis.app", {"x/Corvannis.app"}, "x/Corvannis.app"},
      {"spaces", "my apps/Corvannis.app/y z/Helper.app", {"my apps/Corvannis.app"}, "my apps/Corvannis.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = root_ / c.name;
    for (const auto& host : c.recordingHosts) placeRecordingHost(base / host);
    placeLauncher(base / c.ownBundle);

    // No arguments are passed, so "--launchLogger" in the record must come from the launcher
    // itself.
    const auto result = run(base / c.ownBundle / "Contents/MacOS/quenby", {});
    const auto record = waitForRecord(base / c.expectedHost);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(record.has_value());
    const fs::path executable = base / c.expectedHost / "Contents/MacOS/Corvannis";
    // The record holds $0, then $#, then the arguments: the host's executable path, a count of 1,
    // and "--launchLogger".
    EXPECT_EQ(*record, (std::vector<std::string>{executable.string(), "1", "--launchLogger"}));
    EXPECT_EQ(recordsUnderRoot().size(), 1u);
    // Removed so that the next case's recordsUnderRoot sees only its own files.
    fs::remove_all(base);
  }
}

TEST_F(QuenbyEndToEndTest, OutsideTheHostExitsOneAndStartsNothing) {
  struct Case {
    std::string name;
    std::string ownBundle;
    // A wrong match would start this recorder and leave a record, which the final check catches.
    std::string lookalikeHost;  // holds a recording executable all the same
  };
  const Case cases[] = {
      {"lower case", "x/corvannis.app/y/z.app", "x/corvannis.app"},
      {"upper case", "x/CORVANNIS.APP/z.app", "x/CORVANNIS.APP"},
      {"prefix", "x/Corvannis.app.old/z.app", "x/Corvannis.app.old"},
      {"suffix", "x/MyCorvannis.app/z.app", "x/MyCorvannis.app"},
      {"no extension", "x/Corvannis/z.app", "x/Corvannis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = root_ / c.name;
    placeRecordingHost(base / c.lookalikeHost);
    placeLauncher(base / c.ownBundle);

    const auto result = run(base / c.ownBundle / "Contents/MacOS/quenby", {});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(recordsUnderRoot().empty());
  }
}

// The host bundle exists but has no Contents/MacOS executable, so there is nothing to start.
TEST_F(QuenbyEndToEndTest, HostWithoutExecutableExitsOne) {
  const fs::path host = root_ / "x/Corvannis.app";
  fs::create_directories(host / "Contents/Resources");
  placeLauncher(host / "y/z.app");

  const auto result = run(host / "y/z.app/Contents/MacOS/quenby", {});

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// What is opened follows only from where the launcher's file lies: not from
// its arguments, nor from the name it was started by.
TEST_F(QuenbyEndToEndTest, ArgumentsAndTheStartingNameChooseNothing) {
  // The launcher is reached through a symbolic link inside a decoy host and is given the decoy's
  // path plus extra flags. Only the real host must be started, and it must get just the one
  // "--launchLogger".
  const fs::path host = root_ / "x/Corvannis.app";
  const fs::path decoy = root_ / "decoy/Corvannis.app";
  placeRecordingHost(host);
  placeRecordingHost(decoy);
  placeLauncher(host / "y/z.app");
  fs::create_directories(decoy / "link.app/Contents/MacOS");
  const fs::path link = decoy / "link.app/Contents/MacOS/quenby";
  fs::create_symlink(host / "y/z.app/Contents/MacOS/quenby", link);

  const auto result = run(link, {decoy.string(), "--launchLogger", "--evil"});
  const auto record = waitForRecord(host);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, (std::vector<std::string>{(host / "Contents/MacOS/Corvannis").string(), "1", "--launchLogger"}));
  EXPECT_EQ(recordsUnderRoot().size(), 1u);
}

TEST_F(QuenbyEndToEndTest, StartedWithoutStandardStreamsStillOpensTheHost) {
  const fs::path base = root_ / "closed";
  placeRecordingHost(base / "x/Corvannis.app");
  placeLauncher(base / "x/Corvannis.app/y/z.app");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard descriptors are closed in the child, so the launcher runs with none of them
  // open.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) posix_spawn_file_actions_addclose(&actions, fd);

  const pid_t pid = lensmoor::test::spawnChild({(base / "x/Corvannis.app/y/z.app/Contents/MacOS/quenby").string()},
                                               std::nullopt, actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_GT(pid, 0);
  int status = -1;
  // Reaps the child without blocking, polling every 10 ms. If it never ends within kWaitLimit,
  // status stays -1 and the exit check below fails.
  for (const auto giveUp = std::chrono::steady_clock::now() + kWaitLimit;
       ::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < giveUp;) {
    std::this_thread::sleep_for(10ms);
  }
  const auto record = waitForRecord(base / "x/Corvannis.app");

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->back(), "--launchLogger");
}

}  // namespace
}  // namespace lensmoor::test
