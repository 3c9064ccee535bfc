// The stop request of "q" and "k", and its time limit: a camera that has
// stopped delivering must not keep a recording from ever ending.

#include <memory>

#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"
#include "platform/dispatch/dcheck.h"

namespace lensmoor {

void Lensmoor::requestStop(bool terminate) {
  std::weak_ptr<VideoDataHandler> current;
  {
    platform::MutexLock lock(stateMutex);
    current = videoDataHandler;
  }
  // The terminate mark first: whoever sees the stop request sees it too.
  if (terminate) {
    shouldTerminate.store(true);
  }
  recordingShouldStop.store(true);
  // Armed after the request, so that the timer always finds it. The weak
  // reference lets a finished recording go while the timer still waits.
  stopTimer_.arm(stopWaitLimit_.load(), [this, current] { stopWaitTimedOut(current); });
}

bool Lensmoor::requestTerminateDuringStop() {
  LENSMOOR_DCHECK(onCommandLoop());
  shouldTerminate.store(true);
  // The stop's completion clears recordingShouldStop before it reads
  // shouldTerminate: if it has cleared it already, it may have missed the
  // mark.
  return recordingShouldStop.load();
}

void Lensmoor::stopWaitTimedOut(const std::weak_ptr<VideoDataHandler>& handler) {
  const std::shared_ptr<VideoDataHandler> armedFor = handler.lock();
  if (armedFor == nullptr || !recordingShouldStop.load()) {
    return;  // that recording has ended
  }
  beginStop(armedFor);
}

}  // namespace lensmoor
