#include "platform/foundation/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/main_thread.h"
#include "platform/foundation/errno_error.h"

namespace platform {

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

Status guardStandardStreams() {
  LENSMOOR_DCHECK(isMainThread());
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isOpen(fd)) continue;
    // The lower ones are open by now, so the lowest free number is `fd`.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return errorFromErrno("cannot open /dev/null", errno);
    if (opened != fd) return Error{"/dev/null did not take the place of a standard stream"};
  }
  // Ignored (not handled) dispositions are inherited by programs started
  // from here; the launcher's start of its host resets every signal itself.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return {};
}

}  // namespace platform
