#pragma once

// Runs the built recorder on the machine's own capture path: no virtual
// catalog, ALSA pointed at the tests' configuration (the tone plugin) and,
// when asked, the fake camera preloaded in place of a real one. Standard
// input is a pipe the test writes lines to; standard error is read line by
// line. Test thread only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace platform::alsa::testing {

using Clock = std::chrono::steady_clock;

// Generous: sanitizer builds on a loaded two-core machine are slow to start.
inline constexpr std::chrono::seconds kReplyTimeout{20};

inline std::filesystem::path recorderPath() {
  const char* dir = std::getenv("LENSMOOR_BIN_DIR");
  return std::filesystem::path(dir != nullptr ? dir : "") / "lensmoor";
}

// The environment of a recorder on the system backend.
inline std::vector<std::string> systemEnvironment(bool withFakeCamera) {
  std::vector<std::string> environment;
  std::string asanOptions;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (key == "ASAN_OPTIONS") asanOptions = entry.substr(key.size() + 1);
    if (key == "VIRTUAL_CAPTURE_DEVICES" || key == "ALSA_CONFIG_PATH" || key == "LD_PRELOAD" || key == "ASAN_OPTIONS") {
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back(std::string("ALSA_CONFIG_PATH=") + LENSMOOR_ALSA_TEST_CONFIG);
  if (withFakeCamera) {
    environment.push_back(std::string("LD_PRELOAD=") + LENSMOOR_FAKE_CAMERA_PRELOAD);
    // A preloaded library comes before the sanitizer's runtime; it still works.
    asanOptions += std::string(asanOptions.empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  if (!asanOptions.empty()) environment.push_back("ASAN_OPTIONS=" + asanOptions);
  return environment;
}

class SystemRecorder {
 public:
  SystemRecorder(const std::vector<std::string>& arguments, bool withFakeCamera) {
    static const bool ignoreSigpipe = [] {
      std::signal(SIGPIPE, SIG_IGN);  // writing to a recorder that has exited
      return true;
    }();
    (void)ignoreSigpipe;
    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> argv = {recorderPath().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = systemEnvironment(withFakeCamera);
    std::vector<char*> argvPointers;
    for (auto& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> environmentPointers;
    for (auto& e : environment) environmentPointers.push_back(e.data());
    environmentPointers.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }

  ~SystemRecorder() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
    for (int fd : {input_, stdout_, stderr_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  SystemRecorder(const SystemRecorder&) = delete;
  SystemRecorder& operator=(const SystemRecorder&) = delete;

  bool started() const { return pid_ > 0; }

  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next standard-error line (without its break), or nothing when none
  // came in time or the stream ended.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      const auto end = errorText_.find('\n');
      if (end != std::string::npos) {
        std::string line = errorText_.substr(0, end);
        errorText_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !readInto(stderr_, errorText_, static_cast<int>(left.count()))) return std::nullopt;
    }
  }

  // The next line that is not a progress line.
  std::optional<std::string> nextMessage(std::chrono::milliseconds timeout = kReplyTimeout) {
    while (true) {
      std::optional<std::string> line = nextLine(timeout);
      if (!line || line->rfind("Recording progress", 0) != 0) return line;
    }
  }

  // Closes standard input and waits for the exit status; -1 when it does
  // not end in time. `standardOutput` and `standardError` receive what is
  // left of each.
  int finish(std::string* standardOutput, std::string* standardError,
             std::chrono::milliseconds timeout = kReplyTimeout) {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    const auto deadline = Clock::now() + timeout;
    std::string out;
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && Clock::now() < deadline) {
      if (outOpen) outOpen = readInto(stdout_, out, 20);
      if (errOpen) errOpen = readInto(stderr_, errorText_, 20);
    }
    if (standardOutput != nullptr) *standardOutput = out;
    if (standardError != nullptr) *standardError = errorText_;
    while (Clock::now() < deadline) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return *status_;
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  // False once the stream has ended; true otherwise (also after a timeout).
  static bool readInto(int fd, std::string& text, int timeoutMilliseconds) {
    pollfd descriptor{fd, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMilliseconds) <= 0) return true;
    std::array<char, 4096> chunk{};
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) return false;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string errorText_;
  std::optional<int> status_;
};

}  // namespace platform::alsa::testing
