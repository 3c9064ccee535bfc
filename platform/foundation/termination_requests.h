#pragma once

namespace platform {

// The signals that ask a program to end (SIGINT from Ctrl-C, SIGTERM from a
// service manager or `timeout`, SIGHUP from a terminal that went away),
// turned into one request that the program carries out in its own time on a
// thread of its choosing. A second such signal ends the process at once, by
// that signal. A signal the program was started with ignored (nohup) stays
// ignored.
// Contexts: install() on the main thread before any other thread starts (the
// signals are blocked in every thread and taken by a watcher thread of its
// own); descriptor() and take() on the one thread that carries requests out;
// request() from any thread. One per process, never destroyed.
class TerminationRequests {
 public:
  static TerminationRequests& shared();

  void install();

  // Readable while a request waits; -1 when requests cannot be delivered
  // (then a signal ends the process at once).
  int descriptor() const { return eventFd_; }

  // True when a request came since the last take (requests made meanwhile
  // count as one).
  bool take();

  // What the first signal does (tests make requests this way too).
  void request();

 private:
  TerminationRequests();

  const int eventFd_;
};

}  // namespace platform
