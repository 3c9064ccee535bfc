#include "platform/foundation/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/main_thread.h"

namespace platform {

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void guardStandardStreams() {
  LENSMOOR_DCHECK(isMainThread());
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isOpen(fd)) continue;
    // The lower ones are open by now, so the lowest free number is `fd`.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // Running on with a standard stream missing would let the output file
      // take its number; nothing can be reported, since the stream is gone.
      std::_Exit(1);
    }
  }
  // Ignored (not handled) dispositions are inherited by programs started
  // from here; the launcher's start of its host resets every signal itself.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
