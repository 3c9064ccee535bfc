#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::virtual_capture {

// The thread on which a virtual device produces its buffers, paced by the
// host clock. The body runs until it returns or stop() is called; it sleeps
// only through sleepUntil, so a stop wakes it at once.
// Owner: the device. start and stop from any thread but the stream's own.
class StreamThread {
 public:
  StreamThread() = default;
  ~StreamThread() { stop(); }
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Stops a running body first.
  void start(std::function<void(StreamThread&)> body);
  // Returns once the body has returned.
  void stop();

  // Stream thread: sleeps until the host clock reads `hostNanoseconds`.
  // False when asked to stop (at once, or while sleeping).
  bool sleepUntil(std::int64_t hostNanoseconds);
  // Stream thread: sleeps until asked to stop.
  void sleepUntilStopped();

 private:
  std::mutex controlMutex_;  // serialises start and stop
  std::thread thread_;       // guarded by controlMutex_

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;  // guarded by mutex_
};

// The host clock in nanoseconds.
std::int64_t hostNanosecondsNow();

}  // namespace platform::virtual_capture
