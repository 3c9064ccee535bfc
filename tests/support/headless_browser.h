#pragma once

// Chromium without a window, opening one page, for tests that check what a
// browser makes of a file. It runs in a process group of its own, so that
// going away ends the browser and every helper process it started.
// Test thread only.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/find_program.h"

extern char** environ;

namespace lensmoor::test {

class HeadlessBrowser {
 public:
  // The path of Debian's chromium, empty when it is not installed.
  static std::string program() { return findProgram("chromium"); }

  // Opens `url` with a new empty profile in `profile`; the browser's own
  // output goes to `log`.
  HeadlessBrowser(const std::string& url, const std::filesystem::path& profile, const std::filesystem::path& log) {
    std::vector<std::string> arguments = {program(),
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--autoplay-policy=no-user-gesture-required",
                                          "--user-data-dir=" + profile.string(),
                                          url};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (argv[0][0] == '\0' || ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }

  ~HeadlessBrowser() {
    if (pid_ <= 0) return;
    // Asked first, so that it takes its helpers down with it; then made to.
    ::kill(-pid_, SIGTERM);
    constexpr auto kGrace = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);  // helpers that outlived it
  }
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace lensmoor::test
