// The stop request of "q" and "k", and its time limit: a camera that has
// stopped delivering must not keep a recording from ever ending.

#include <memory>
#include <mutex>

#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"

namespace lensmoor {

void Lensmoor::requestStop(bool terminate) {
  std::weak_ptr<VideoDataHandler> current;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    current = videoDataHandler;
  }
  // The terminate mark first: whoever sees the stop request sees it too.
  if (terminate) {
    shouldTerminate.store(true);
  }
  recordingShouldStop.store(true);
  // Armed after the request, so that the timer always finds it. The weak
  // reference lets a finished recording go while the timer still waits.
  stopTimer_.arm(stopWaitLimit.load(), [this, current] { stopWaitTimedOut(current); });
}

void Lensmoor::stopWaitTimedOut(const std::weak_ptr<VideoDataHandler>& handler) {
  const std::shared_ptr<VideoDataHandler> armedFor = handler.lock();
  if (armedFor == nullptr || !recordingShouldStop.load()) {
    return;  // that recording has ended
  }
  beginStop(armedFor);
}

}  // namespace lensmoor
