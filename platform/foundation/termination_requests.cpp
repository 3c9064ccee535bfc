/*
 * Turns SIGINT, SIGTERM and SIGHUP into requests counted in a non-blocking eventfd. install blocks
 * the signals that are not ignored and starts a detached watcher thread that takes them with
 * sigwaitinfo. The first signal calls request(). Any later signal, or a first signal when no
 * eventfd exists, ends the process by that signal.
 */
#include "platform/foundation/termination_requests.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/main_thread.h"

namespace platform {

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void endBySignal(int sig) {
  // As if the signal had never been caught: the parent sees it in the status.
  std::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // This is reached only if the raised signal did not end the process. 128 plus the signal number
  // follows the shell convention, so SIGTERM gives 143.
  std::_Exit(128 + sig);
}

void watch(sigset_t signals) {
  (void)::pthread_setname_np(::pthread_self(), "signals");
  bool requested = false;
  for (;;) {
    const int sig = ::sigwaitinfo(&signals, nullptr);
    if (sig < 0) continue;  // EINTR
    // The flag is set once and never cleared, so every signal after the first ends the process,
    // whether or not take() has consumed the request.
    if (requested) endBySignal(sig);
    requested = true;
    TerminationRequests& requests = TerminationRequests::shared();
    if (requests.descriptor() < 0) endBySignal(sig);
    requests.request();
  }
}

}  // namespace

// The eventfd works as a counter, so one read returns the sum and resets it to zero. Because it is
// non-blocking, take() fails fast with nothing pending.
TerminationRequests::TerminationRequests() : eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TerminationRequests& TerminationRequests::shared() {
  static TerminationRequests* const instance = new TerminationRequests();
  return *instance;
}

void TerminationRequests::install() {
  LENSMOOR_DCHECK(isMainThread());
  sigset_t watched;
  sigemptyset(&watched);
  for (const int sig : kTerminationSignals) {
    struct sigaction current {};
    // Leaving an ignored signal out of the set means it is neither blocked nor watched, so it
    // stays ignored.
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&watched, sig);
  }
  // Blocked here, before any other thread exists, so every later thread
  // inherits the mask and only the watcher takes these signals.
  ::pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread(watch, watched).detach();
}

bool TerminationRequests::take() {
  std::uint64_t count = 0;
  ssize_t got = 0;
  do {
    got = ::read(eventFd_, &count, sizeof count);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof count) && count > 0;
}

void TerminationRequests::request() {
  const std::uint64_t one = 1;
  ssize_t put = 0;
  do {
    put = ::write(eventFd_, &one, sizeof one);
  } while (put < 0 && errno == EINTR);
}

}  // namespace platform
