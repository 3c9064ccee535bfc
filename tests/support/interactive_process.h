#pragma once

// A child process a test talks to: lines written to its standard input, its
// standard error read line by line as it comes, its standard output kept.
// The test waits for its end or kills it; the destructor kills what still
// runs. Test thread only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/spawn_child.h"

namespace lensmoor::test {

// How a child's standard streams differ from the usual three pipes.
struct ChildStreams {
  bool inputClosed = false;       // descriptor 0 closed
  bool errorClosed = false;       // descriptor 2 closed
  bool errorOnTerminal = false;   // descriptor 2 a raw pseudo-terminal, read like the pipe
  bool outputReaderGone = false;  // descriptor 1 a pipe whose read end is closed
};

class InteractiveProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Generous: the programs answer in milliseconds, but sanitizer builds on a
  // loaded two-core machine can be many times slower.
  static constexpr std::chrono::milliseconds kReplyTimeout{20000};

  using Streams = ChildStreams;

  // arguments[0] is the program's path; `environment` is its whole
  // environment (the test's own when absent).
  explicit InteractiveProcess(const std::vector<std::string>& arguments,
                              const std::optional<std::vector<std::string>>& environment = std::nullopt,
                              const ChildStreams& streams = ChildStreams()) {
    static const bool ignoreSigpipe = [] {
      std::signal(SIGPIPE, SIG_IGN);  // writing to a child that has exited
      return true;
    }();
    (void)ignoreSigpipe;

    int in[2];
    int out[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    if (streams.errorOnTerminal ? !openTerminal(err) : ::pipe2(err, O_CLOEXEC) != 0) return;
    if (streams.outputReaderGone) {
      ::close(out[0]);
      out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.inputClosed) {
      posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (streams.errorClosed) {
      posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
    pid_ = spawnChild(arguments, environment, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The terminal's own end stays open here, for suspending its output.
    if (streams.errorOnTerminal) {
      terminal_ = err[1];
    } else {
      ::close(err[1]);
    }
    input_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }

  ~InteractiveProcess() {
    if (pid_ > 0 && !status_.has_value()) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
    for (int fd : {input_, stdout_, stderr_, terminal_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  InteractiveProcess(const InteractiveProcess&) = delete;
  InteractiveProcess& operator=(const InteractiveProcess&) = delete;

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
  // The reader of standard error goes away.
  void closeErrorReader() {
    if (stderr_ >= 0) ::close(stderr_);
    stderr_ = -1;
  }
  // Ctrl-S and Ctrl-Q on the terminal of Streams::errorOnTerminal.
  void suspendTerminalOutput() { ::tcflow(terminal_, TCOOFF); }
  void resumeTerminalOutput() { ::tcflow(terminal_, TCOON); }

  // The next standard-error line (without its break), or nothing when none
  // came in time or the stream ended.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = kReplyTimeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t searchFrom = 0;  // a long line is searched once, not at every read
    for (;;) {
      const std::size_t end = stderrBuffer_.find('\n', searchFrom);
      searchFrom = stderrBuffer_.size();
      if (end != std::string::npos) {
        std::string line = stderrBuffer_.substr(0, end);
        stderrBuffer_.erase(0, end + 1);
        lines_.push_back(line);
        ++taken_;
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
  // still runs after `timeout` (or was killed by a signal: see killedBy()).
  // Both outputs are read while waiting, so a child that writes much cannot
  // block on a full pipe.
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
      readAvailable(std::chrono::milliseconds(10));
    }
    // With the child's side closed too, the terminal ends like a pipe.
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
    drain();
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  // Closes standard input and waits for the end: the exit status, or -1 when
  // the process did not end normally in time.
  int finish(std::chrono::milliseconds timeout = kReplyTimeout) {
    closeInput();
    return waitForExit(timeout).value_or(-1);
  }

  bool killedBy(int signal) const {
    return status_.has_value() && WIFSIGNALED(*status_) && WTERMSIG(*status_) == signal;
  }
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

  // The standard-error lines taken by nextLine, and after the exit all
  // the others too.
  const std::vector<std::string>& lines() const { return lines_; }
  std::string stdoutText() const { return stdoutBuffer_; }
  // The standard-error text nextLine has not taken.
  std::string unreadStderr() const {
    std::string unread;
    for (std::size_t i = taken_; i < lines_.size(); ++i) unread += lines_[i] + "\n";
    return unread + stderrBuffer_;
  }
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
  // Waits up to `wait` for either output and takes one read from each that
  // has something.
  void readAvailable(std::chrono::milliseconds wait) {
    if (stderr_ < 0 && stdout_ < 0) {
      std::this_thread::sleep_for(wait);
      return;
    }
    std::array<pollfd, 2> fds{pollfd{stderr_, POLLIN, 0}, pollfd{stdout_, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
    readSome(stderr_, fds[0].revents, stderrBuffer_);
    readSome(stdout_, fds[1].revents, stdoutBuffer_);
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

  // A pseudo-terminal in raw mode: ends[0] its master, read by the test,
  // ends[1] the child's side.
  static bool openTerminal(int ends[2]) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    const char* name = ::ptsname(master);
    const int child = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (child < 0) return false;
    termios mode{};
    ::tcgetattr(child, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(child, TCSANOW, &mode);
    ends[0] = master;
    ends[1] = child;
    return true;
  }

  pid_t pid_ = -1;
  int terminal_ = -1;
  int input_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string stderrBuffer_;
  std::string stdoutBuffer_;
  std::vector<std::string> lines_;
  std::size_t taken_ = 0;  // lines_ returned by nextLine
  std::optional<int> status_;
};

}  // namespace lensmoor::test
