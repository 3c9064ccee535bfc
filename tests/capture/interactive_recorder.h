#pragma once

// Runs the real recorder for end-to-end tests: standard input is a pipe the
// test writes lines to, standard error and standard output are read as they
// come. Plus the small helpers the recording tests share: a temporary folder
// with a virtual-device catalog, shell commands (ffmpeg, ffprobe) and their
// output. Test thread only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>  // mkdtemp
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace lensmoor::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: the recorder answers in milliseconds, but sanitizer builds on a
// loaded two-core machine can be many times slower.
inline constexpr auto kReplyTimeout = 20s;

// The built recorder: LENSMOOR_BIN_DIR, or the build's own bin folder when
// the test runs without it.
inline std::string recorderPath() {
  const char* dir = std::getenv("LENSMOOR_BIN_DIR");
  return (dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(LENSMOOR_BINARY_DIR) + "/bin") + "/lensmoor";
}

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& stem = "lensmoor-rec") {
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string readText(const fs::path& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  std::array<char, 65536> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), n);
  std::fclose(file);
  return text;
}

// A catalog with one 1280x720 camera (at most 30 fps) and, optionally, one
// 48 kHz microphone.
inline std::string catalogJson(bool withMicrophone, int stopAfterFrames = 0) {
  std::string json =
      R"({"cameras": [{"name": "Bench Camera", "formats": [{"width": 1280, "height": 720, "frameRates": [[1, 30]]}],)"
      R"( "stopAfterFrames": )" +
      std::to_string(stopAfterFrames) + "}], \"microphones\": [";
  if (withMicrophone) json += R"({"name": "Bench Microphone", "sampleRate": 48000, "channels": 1})";
  return json + "]}";
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command; standard output only, unless `withStderr`.
inline CommandResult runCommand(const std::string& command, bool withStderr = false) {
  CommandResult result;
  FILE* pipe = popen((command + " </dev/null" + (withStderr ? " 2>&1" : "")).c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.output.append(chunk.data(), n);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

inline bool haveTool(const std::string& name) {
  return runCommand("command -v " + name + " >/dev/null").status == 0;
}

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class InteractiveRecorder {
 public:
  InteractiveRecorder(const std::vector<std::string>& arguments, const fs::path& catalog) {
    static const bool ignoreSigpipe = [] {
      std::signal(SIGPIPE, SIG_IGN);  // writing to a recorder that has exited
      return true;
    }();
    (void)ignoreSigpipe;

    int in[2];
    int err[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "VIRTUAL_CAPTURE_DEVICES=", 24) != 0) environment.emplace_back(*e);
    }
    environment.push_back("VIRTUAL_CAPTURE_DEVICES=" + catalog.string());
    std::vector<std::string> argv = {recorderPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (auto& e : environment) envPointers.push_back(e.data());
    envPointers.push_back(nullptr);

    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data()) != 0) {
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

  ~InteractiveRecorder() {
    if (pid_ > 0 && !status_.has_value()) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
    for (int fd : {input_, stdout_, stderr_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  InteractiveRecorder(const InteractiveRecorder&) = delete;
  InteractiveRecorder& operator=(const InteractiveRecorder&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // One line and its line break, as a user types it.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // The next standard-error line (without its break), or nothing when none
  // came in time or the stream ended.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const std::size_t end = stderrBuffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = stderrBuffer_.substr(0, end);
        stderrBuffer_.erase(0, end + 1);
        lines_.push_back(line);
        return line;
      }
      if (!pump(deadline)) return std::nullopt;
    }
  }

  // Reads lines until one satisfies `wanted`; nothing if none does in time.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& wanted,
                                         std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<std::string> line = nextLine(left);
      if (!line) return std::nullopt;
      if (wanted(*line)) return line;
    }
  }
  std::optional<std::string> waitForLine(const std::string& text, std::chrono::milliseconds timeout = kReplyTimeout) {
    return waitForLine([&](const std::string& line) { return line == text; }, timeout);
  }

  // Whatever standard-error text has come without a line break yet, plus
  // what arrives within `quiet`.
  std::string pendingStderr(std::chrono::milliseconds quiet) {
    pump(Clock::now() + quiet);
    return stderrBuffer_;
  }

  // The exit status once the process has ended normally; nothing when it
  // still runs after `timeout` (or was killed by a signal: see signal()).
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kReplyTimeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    while (!status_.has_value()) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = raw;
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    drain();
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }
  bool killedBy(int signal) const { return status_.has_value() && WIFSIGNALED(*status_) && WTERMSIG(*status_) == signal; }
  bool running() {
    if (pid_ <= 0 || status_.has_value()) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = raw;
      return false;
    }
    return true;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  const std::vector<std::string>& lines() const { return lines_; }
  std::string stdoutText() const { return stdoutBuffer_; }
  std::string allStderr() const {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all + stderrBuffer_;
  }

 private:
  // Reads what is available on both outputs until some standard-error text
  // arrives (true) or the deadline passes or standard error ends (false).
  bool pump(Clock::time_point deadline) {
    while (stderr_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      std::array<pollfd, 2> fds{pollfd{stderr_, POLLIN, 0}, pollfd{stdout_, POLLIN, 0}};
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      readSome(stdout_, fds[1].revents, stdoutBuffer_);
      if (readSome(stderr_, fds[0].revents, stderrBuffer_)) return true;
    }
    return false;
  }
  // One read from `fd` when poll saw it ready; closes it at its end.
  static bool readSome(int& fd, short revents, std::string& buffer) {
    if (fd < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return false;
    ::close(fd);
    fd = -1;
    return false;
  }
  // After the exit: everything left on both outputs.
  void drain() {
    for (int* fd : {&stderr_, &stdout_}) {
      std::string& buffer = fd == &stderr_ ? stderrBuffer_ : stdoutBuffer_;
      while (*fd >= 0) {
        pollfd p{*fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;  // a grandchild keeps it open
        readSome(*fd, p.revents, buffer);
      }
    }
    for (std::size_t end; (end = stderrBuffer_.find('\n')) != std::string::npos;) {
      lines_.push_back(stderrBuffer_.substr(0, end));
      stderrBuffer_.erase(0, end + 1);
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string stderrBuffer_;
  std::string stdoutBuffer_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

}  // namespace lensmoor::testing
