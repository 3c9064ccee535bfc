#include "platform/dispatch/global_queue.h"

#include <thread>

#include "platform/dispatch/thread_name.h"

namespace platform {
namespace {
// The global queue whose task the calling thread is running, if any.
thread_local const GlobalQueue* tCurrentQueue = nullptr;
}  // namespace

void GlobalQueue::async(std::function<void()> task) {
  std::thread([this, task = std::move(task)] {
    setCurrentThreadName(label_);
    tCurrentQueue = this;
    task();
  }).detach();
}

bool GlobalQueue::isCurrent() const { return tCurrentQueue == this; }

}  // namespace platform
