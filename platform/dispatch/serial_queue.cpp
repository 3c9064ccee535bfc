#include "platform/dispatch/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/dispatch/thread_name.h"
#include "platform/foundation/mutex.h"

namespace platform {

// Shared by the handle and the worker thread.
struct SerialQueue::Worker {
  Mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks LENSMOOR_GUARDED_BY(mutex);
  bool closed LENSMOOR_GUARDED_BY(mutex) = false;  // the handle is gone

  static void run(std::shared_ptr<Worker> self, std::string label);
};

namespace {
// The worker whose task the calling thread is running, if any.
thread_local const void* tCurrentWorker = nullptr;
}  // namespace

void SerialQueue::Worker::run(std::shared_ptr<Worker> self, std::string label) {
  setCurrentThreadName(label);
  tCurrentWorker = self.get();
  Worker& worker = *self;
  MutexLock lock(worker.mutex);
  for (;;) {
    worker.wake.wait(lock.native(), [&worker] {
      worker.mutex.assertHeld();
      return worker.closed || !worker.tasks.empty();
    });
    if (worker.tasks.empty()) return;  // closed and drained
    std::function<void()> task = std::move(worker.tasks.front());
    worker.tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task captured before taking the lock again
    lock.lock();
  }
}

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_(std::make_shared<Worker>()) {
  std::thread(&Worker::run, worker_, label_).detach();
}

SerialQueue::~SerialQueue() {
  {
    MutexLock lock(worker_->mutex);
    worker_->closed = true;
  }
  worker_->wake.notify_one();
}

void SerialQueue::async(std::function<void()> task) {
  {
    MutexLock lock(worker_->mutex);
    worker_->tasks.push_back(std::move(task));
  }
  worker_->wake.notify_one();
}

bool SerialQueue::isCurrent() const { return tCurrentWorker == worker_.get(); }

}  // namespace platform
