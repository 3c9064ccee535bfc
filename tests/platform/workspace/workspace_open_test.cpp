/*
 * Exercises Workspace::openApplicationAtURL by copying the launch probe into Contents/MacOS of a
 * bundle under a temporary folder, opening the bundle, and reading the report the probe writes
 * beside itself. CompletionRecorder keeps each call of the completion (count, last error, calling
 * thread) under a mutex so the test thread can wait for it with a limit. waitForReport polls for
 * the report and parses its key=value lines. The tests cover a detached start with verbatim
 * arguments and clean descriptor and signal state, the only-executable fallback, failures that are
 * reported once and start nothing, and non-file URLs.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/workspace/workspace.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
using namespace platform;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a loaded machine to fork and exec; the waits end as soon
// as the awaited thing happens.
constexpr auto kWaitLimit = 20s;

// Records the calls of one open's completion.
class CompletionRecorder {
 public:
  Workspace::OpenCompletion completion() {
    // Captures this, so the recorder must outlive every call; each test waits for the call before
    // the recorder goes out of scope. A later call overwrites error and thread, and calls_ counts
    // them so that a second call shows up.
    return [this](std::optional<Error> error) {
      std::lock_guard lock(mutex_);
      ++calls_;
      error_ = std::move(error);
      thread_ = std::this_thread::get_id();
      called_.notify_all();
    };
  }
  bool waitForCall() {
    std::unique_lock lock(mutex_);
    // The predicate covers a call that came before the wait began and spurious wakeups; the result
    // is false if no call arrives within kWaitLimit.
    return called_.wait_for(lock, kWaitLimit, [this] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<Error> error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable called_;
  int calls_ = 0;
  std::optional<Error> error_;
  std::thread::id thread_;
};

// arguments keeps the "arg" lines in order; fields holds every other key, and a repeated key keeps
// its last value.
struct ProbeReport {
  std::map<std::string, std::string> fields;
  std::vector<std::string> arguments;
};

class WorkspaceOpenTest : public ::testing::Test {
 protected:
  // Resolves symbolic links in the temporary path, so that paths built from root_ match the form
  // that /proc/self/exe gives the probe.
  void SetUp() override { root_ = fs::canonical(folder_.path()); }

  // Places the probe at bundle/Contents/MacOS/name; returns its path.
  fs::path placeProbe(const fs::path& bundle, const std::string& name) {
    const fs::path folder = bundle / "Contents" / "MacOS";
    fs::create_directories(folder);
    fs::copy_file(LAUNCH_PROBE_PATH, folder / name);
    // Owner may read, write and run the copy; group and others may only run it.
    fs::permissions(folder / name, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return folder / name;
  }

  static void writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is flushed before
    // the permissions can remove write access.
    std::ofstream(path) << text;
    fs::permissions(path, perms);
  }

  static std::optional<ProbeReport> waitForReport(const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // The probe renames a complete file into place, so the file's existence means the whole report
    // can be read. The deadline is checked after each miss, and nullopt is returned once it has
    // passed.
    while (!fs::exists(folder / "probe-report")) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    ProbeReport report;
    std::ifstream in(folder / "probe-report");
    std::string line;
    while (std::getline(in, line)) {
      // For a line without '=', find gives npos, so the key is the whole line, and npos + 1 wraps
      // to 0, which makes the value the whole line too.
      const auto equals = line.find('=');
      const std::string key = line.substr(0, equals);
      const std::string value = line.substr(equals + 1);
      if (key == "arg") {
        report.arguments.push_back(value);
      } else {
        report.fields[key] = value;
      }
    }
    return report;
  }

  TemporaryFolder folder_{"workspace-test"};
  fs::path root_;
};

TEST_F(WorkspaceOpenTest, StartsTheNamedExecutableDetachedWithExactlyTheArguments) {
  const fs::path bundle = root_ / "Corvannis.app";
  const fs::path executable = placeProbe(bundle, "Corvannis");
  // A second executable sits beside the one named like the bundle, so the start must pick by name.
  placeProbe(bundle, "helper");
  // The empty string, the spaces, the quotes and the shell syntax must each arrive as one
  // unchanged argv entry; a shell in between would split, drop or run them, and "$(touch pwned)"
  // would create the file checked below.
  const std::vector<std::string> arguments = {"--launchLogger", "two words", "", "$(touch pwned)", "*",
                                              "; echo x",       "'\"q\"'"};
  // A descriptor without close-on-exec, a blocked and an ignored signal: none
  // of them may reach the application.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
  // The previous disposition of SIGUSR2 is kept so it can be put back after the report has been
  // read.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous), 0);
  CompletionRecorder recorder;

  Workspace::sharedWorkspace().openApplicationAtURL(URL::fileURLWithPath(bundle.string()), OpenConfiguration{arguments},
                                                    recorder.completion());
  ASSERT_TRUE(recorder.waitForCall());
  auto report = waitForReport(executable.parent_path());
  ::close(leaked);
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ::sigaction(SIGUSR2, &previous, nullptr);

  EXPECT_EQ(recorder.error(), std::nullopt);
  EXPECT_NE(recorder.thread(), std::this_thread::get_id());
  ASSERT_TRUE(report.has_value());
  // argv[0] is expected to be the executable's full path, followed by the arguments unchanged:
  // seven given arguments make argc 8.
  std::vector<std::string> expectedArguments = {executable.string()};
  expectedArguments.insert(expectedArguments.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(report->arguments, expectedArguments);
  EXPECT_EQ(report->fields["argc"], std::to_string(expectedArguments.size()));
  EXPECT_EQ(report->fields["session-leader"], "1");
  // The application is not a child of the test process.
  EXPECT_NE(report->fields["ppid"], std::to_string(::getpid()));
  EXPECT_EQ(report->fields["fd0"], "/dev/null");
  EXPECT_EQ(report->fields["fd1"], "/dev/null");
  EXPECT_EQ(report->fields["fd2"], "/dev/null");
  // The probe reports descriptors 0 to 2 only, so the descriptor opened above, without
  // close-on-exec, did not survive into the application.
  EXPECT_EQ(report->fields["fds"], "0,1,2");
  // The all-zero hex masks from /proc/self/status mean that no signal was blocked or ignored in
  // the application.
  EXPECT_EQ(report->fields["sigblk"], "0000000000000000");
  EXPECT_EQ(report->fields["sigign"], "0000000000000000");
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  // The in-between process was reaped and the application is not ours.
  errno = 0;
  // With WNOHANG, waitpid(-1) fails with ECHILD only when this process has no children at all; a
  // running or unreaped child would give 0 or its pid instead.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Leaves time for a second completion call to arrive before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder.calls(), 1);
}

TEST_F(WorkspaceOpenTest, WithoutTheNamedExecutableStartsTheOnlyExecutable) {
  const fs::path bundle = root_ / "Tool.app";
  const fs::path executable = placeProbe(bundle, "runner");
  // A plain file without execute bits beside "runner", so runner is the only executable even
  // though its name differs from the bundle's.
  writeFile(bundle / "Contents" / "MacOS" / "Info", "data", fs::perms::owner_read | fs::perms::owner_write);
  CompletionRecorder recorder;

  Workspace::sharedWorkspace().openApplicationAtURL(URL::fileURLWithPath(bundle.string()),
                                                    OpenConfiguration{{"--launchLogger"}}, recorder.completion());

  ASSERT_TRUE(recorder.waitForCall());
  EXPECT_EQ(recorder.error(), std::nullopt);
  const auto report = waitForReport(executable.parent_path());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->arguments, (std::vector<std::string>{executable.string(), "--launchLogger"}));
}

TEST_F(WorkspaceOpenTest, FailuresAreReportedOnceAndStartNothing) {
  const auto readWrite = fs::perms::owner_read | fs::perms::owner_write;
  const auto executableBits = readWrite | fs::perms::owner_exec;
  struct Case {
    std::string name;
    std::function<void(const fs::path& bundle)> build;
    std::string expectedInError;
    // A default-constructed error_code has value 0, so cases given {} expect an error whose code
    // value is 0.
    std::error_code expectedCode;  // the system's cause, where there is one
  };
  const auto noSuchFile = std::make_error_code(std::errc::no_such_file_or_directory);
  const Case cases[] = {
      {"missing bundle", [](const fs::path&) {}, "no application bundle", noSuchFile},
      {"bundle is a file", [&](const fs::path& b) { writeFile(b, "x", readWrite); }, "no application bundle", {}},
      {"no Contents/MacOS", [](const fs::path& b) { fs::create_directories(b / "Contents"); }, "no executable",
       noSuchFile},
      {"empty Contents/MacOS",
       [](const fs::path& b) { fs::create_directories(b / "Contents" / "MacOS"); },
       "no executable",
       {}},
      {"two executables, neither named",
       [&](const fs::path& b) {
         placeProbe(b, "one");
         placeProbe(b, "two");
       },
       "no executable",
       {}},
      {"named executable is a folder",
       [](const fs::path& b) { fs::create_directories(b / "Contents" / "MacOS" / "Host"); },
       "no executable",
       {}},
      {"named file not executable",
       [&](const fs::path& b) { writeFile(b / "Contents" / "MacOS" / "Host", "x", readWrite); }, "Permission denied",
       std::make_error_code(std::errc::permission_denied)},
      {"named file of no executable format",
       [&](const fs::path& b) { writeFile(b / "Contents" / "MacOS" / "Host", "\x01\x02garbage", executableBits); },
       "Exec format error", std::make_error_code(std::errc::executable_format_error)},
      {"interpreter missing",
       [&](const fs::path& b) {
         writeFile(b / "Contents" / "MacOS" / "Host", "#!/nonexistent/interpreter\n", executableBits);
       },
       "No such file or directory", noSuchFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, named after the case, and the bundle is always Host.app, so
    // the executable name looked for is "Host".
    const fs::path bundle = root_ / c.name / "Host.app";
    fs::create_directories(bundle.parent_path());
    c.build(bundle);
    CompletionRecorder recorder;

    Workspace::sharedWorkspace().openApplicationAtURL(URL::fileURLWithPath(bundle.string()),
                                                      OpenConfiguration{{"--launchLogger"}}, recorder.completion());

    ASSERT_TRUE(recorder.waitForCall());
    const auto error = recorder.error();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->localizedDescription.find(c.expectedInError), std::string::npos) << error->localizedDescription;
    EXPECT_EQ(error->code.value(), c.expectedCode.value()) << error->code.message();
    // In the case with two probes, neither one ran.
    EXPECT_FALSE(fs::exists(bundle / "Contents" / "MacOS" / "probe-report"));
    EXPECT_EQ(recorder.calls(), 1);
  }
  // After all cases, no child of this process remains, reaped or not.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WorkspaceOpenTest, OnlyFileURLsAreOpened) {
  CompletionRecorder recorder;

  // An https URL must be refused with a description saying it is not a file URL.
  Workspace::sharedWorkspace().openApplicationAtURL(*URL::parse("https://example.com/Host.app"), OpenConfiguration{},
                                                    recorder.completion());

  ASSERT_TRUE(recorder.waitForCall());
  const auto error = recorder.error();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->localizedDescription.find("not a file URL"), std::string::npos);
}

}  // namespace
}  // namespace lensmoor::test
