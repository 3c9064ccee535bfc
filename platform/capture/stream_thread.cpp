#include "platform/capture/stream_thread.h"

#include <chrono>

#include "platform/dispatch/dcheck.h"
#include "platform/media/host_clock.h"

namespace platform {

std::int64_t hostNanosecondsNow() { return hostTimeNow().value; }

bool StreamThread::Run::stopRequested() const {
  MutexLock lock(mutex_);
  return stopRequested_;
}

void StreamThread::Run::requestStop() {
  {
    MutexLock lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

bool StreamThread::Run::sleepUntil(std::int64_t hostNanoseconds) {
  MutexLock lock(mutex_);
  for (;;) {
    if (stopRequested_) return false;
    const std::int64_t now = hostNanosecondsNow();
    if (now >= hostNanoseconds) return true;
    // Relative waits, each checked against the host clock again: the
    // deadline belongs to the host clock, not to the library's.
    wake_.wait_for(lock.native(), std::chrono::nanoseconds(hostNanoseconds - now));
  }
}

void StreamThread::Run::sleepUntilStopped() {
  MutexLock lock(mutex_);
  while (!stopRequested_) wake_.wait(lock.native());
}

void StreamThread::start(std::function<void(Run&)> body) {
  MutexLock control(controlMutex_);
  LENSMOOR_DCHECK(!isCurrent());  // it would wait for itself
  if (thread_.joinable()) {
    run_->requestStop();
    thread_.join();
  }
  run_ = std::make_shared<Run>();
  thread_ = std::thread([this, run = run_, body = std::move(body)] {
    bodyThread_.store(std::this_thread::get_id());
    body(*run);
  });
}

bool StreamThread::stop() {
  MutexLock control(controlMutex_);
  if (!thread_.joinable()) return false;
  run_->requestStop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // From the body: it ends when it returns.
    thread_.detach();
    return false;
  }
  thread_.join();
  bodyThread_.store(std::thread::id());
  return true;
}

}  // namespace platform
