#include "platform/workspace/detached_launch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/foundation/errno_error.h"

extern char** environ;

namespace platform {

namespace {

// What the new process reports through the pipe when it cannot go on.
enum class FailedStep : int { newSession = 1, fork = 2, standardStreams = 3, exec = 4 };

struct ChildReport {
  FailedStep step;
  int errnum;
};

// Descriptors numbered above the standard streams, so that placing /dev/null
// on 0, 1 and 2 in the child can never overwrite them.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

void closeIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

// Everything below runs between fork and exec of a multithreaded process:
// async-signal-safe calls only, no allocation, no locks.

[[noreturn]] void reportAndExit(int reportFd, FailedStep step, int errnum) {
  const ChildReport report{step, errnum};
  ssize_t written = 0;
  do {
    written = ::write(reportFd, &report, sizeof report);
  } while (written < 0 && errno == EINTR);
  ::_exit(127);
}

void resetSignals() {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    ::sigaction(sig, &defaultAction, nullptr);  // fails harmlessly for KILL, STOP
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool placeOnStandardStreams(int devNull) {
  for (int target = 0; target <= 2; ++target) {
    int result = 0;
    do {
      result = ::dup2(devNull, target);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;
  }
  return true;
}

// Every descriptor but the standard streams closes at exec; the report pipe
// stays usable until then.
void closeOthersOnExec(int descriptorLimit) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < descriptorLimit; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

[[noreturn]] void runChild(const char* path, char* const* argv, int devNull, int reportFd, int descriptorLimit) {
  // _Fork, not fork: it runs no fork handlers, so it is safe here.
  const pid_t application = ::_Fork();
  if (application < 0) reportAndExit(reportFd, FailedStep::fork, errno);
  if (application > 0) ::_exit(0);  // the application is now nobody's child of ours

  // Its own session, which it leads, with no controlling terminal of ours.
  if (::setsid() < 0) reportAndExit(reportFd, FailedStep::newSession, errno);
  resetSignals();
  if (!placeOnStandardStreams(devNull)) reportAndExit(reportFd, FailedStep::standardStreams, errno);
  closeOthersOnExec(descriptorLimit);
  ::execve(path, argv, environ);
  reportAndExit(reportFd, FailedStep::exec, errno);
}

int openDescriptorLimit() {
  // Fallback bound for marking descriptors when close_range is missing.
  constexpr rlim_t kFallbackLimit = 65536;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kFallbackLimit) {
    return static_cast<int>(kFallbackLimit);
  }
  return static_cast<int>(limit.rlim_cur);
}

Error errorForReport(const ChildReport& report, const std::string& executable) {
  switch (report.step) {
    case FailedStep::exec:
      return errorFromErrno("cannot start '" + executable + "'", report.errnum);
    case FailedStep::newSession:
      return errorFromErrno("cannot start '" + executable + "' in a new session", report.errnum);
    case FailedStep::fork:
      return errorFromErrno("cannot start a process for '" + executable + "'", report.errnum);
    case FailedStep::standardStreams:
      return errorFromErrno("cannot set up the streams of '" + executable + "'", report.errnum);
  }
  return Error{"cannot start '" + executable + "'"};
}

}  // namespace

Status launchDetached(const std::string& executable, const std::vector<std::string>& arguments) {
  // Everything the child uses is made here, before fork.
  std::vector<std::string> argvText;
  argvText.reserve(arguments.size() + 1);
  argvText.push_back(executable);
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (auto& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int descriptorLimit = openDescriptorLimit();

  const int devNull = aboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull < 0) return errorFromErrno("cannot open /dev/null", errno);
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(devNull);
    return errorFromErrno("cannot create a pipe", saved);
  }
  const int readFd = aboveStandardStreams(pipeFds[0]);
  const int writeFd = aboveStandardStreams(pipeFds[1]);
  if (readFd < 0 || writeFd < 0) {
    const int saved = errno;
    closeIfOpen(readFd);
    closeIfOpen(writeFd);
    ::close(devNull);
    return errorFromErrno("cannot create a pipe", saved);
  }

  const pid_t child = ::fork();
  if (child == 0) runChild(argv[0], argv.data(), devNull, writeFd, descriptorLimit);
  const int forkErrno = errno;
  ::close(writeFd);
  ::close(devNull);
  if (child < 0) {
    ::close(readFd);
    return errorFromErrno("cannot start a process for '" + executable + "'", forkErrno);
  }

  // The intermediate process ends at once; reaping it leaves no zombie.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  // The pipe ends at exec (close-on-exec) with nothing written, or carries
  // the report of the step that failed.
  ChildReport report{};
  std::size_t received = 0;
  auto* bytes = reinterpret_cast<char*>(&report);
  while (received < sizeof report) {
    const ssize_t n = ::read(readFd, bytes + received, sizeof report - received);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  ::close(readFd);
  if (received == sizeof report) return errorForReport(report, executable);
  if (received != 0) return Error{"cannot start '" + executable + "'"};
  return {};
}

}  // namespace platform
