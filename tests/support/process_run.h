#pragma once

// Runs a program to its end with chosen standard input, environment and time
// limit; its standard output and standard error are caught in temporary
// files. For tests that check what a real process prints and how it ends.
// Test thread only.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/spawn_child.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {

struct ProcessResult {
  std::string standardOutput;
  std::string standardError;
  int status = -1;        // exit status; -1 when killed by a signal or the time limit
  bool timedOut = false;  // killed because it outlived the time limit
};

struct RunOptions {
  std::optional<std::string> input;                     // standard input; /dev/null when absent
  std::optional<std::vector<std::string>> environment;  // the whole environment; the test's own when absent
  std::optional<std::chrono::milliseconds> timeLimit;   // none: waits as long as it runs
};

// arguments[0] is the program's path; nothing is looked up in PATH. Throws
// when the program cannot be started.
inline ProcessResult runProcess(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
  TemporaryFolder folder("lensmoor-run");
  const std::string outPath = (folder / "stdout").string();
  const std::string errPath = (folder / "stderr").string();
  const std::string inPath = options.input ? folder.write("stdin", *options.input).string() : "/dev/null";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = spawnChild(arguments, options.environment, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) throw std::runtime_error("cannot start " + (arguments.empty() ? std::string() : arguments.front()));

  ProcessResult result;
  int waitStatus = 0;
  if (!options.timeLimit) {
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
  } else {
    const auto giveUpAt = std::chrono::steady_clock::now() + *options.timeLimit;
    for (;;) {
      const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
      if (!result.timedOut && std::chrono::steady_clock::now() > giveUpAt) {
        ::kill(pid, SIGKILL);
        result.timedOut = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  result.standardOutput = readText(outPath);
  result.standardError = readText(errPath);
  if (!result.timedOut && WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
  return result;
}

}  // namespace lensmoor::test
