#include "platform/dispatch/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dispatch/thread_name.h"

namespace platform {

// Shared by the handle and the worker thread.
struct SerialQueue::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  bool closed = false;                      // guarded by mutex: the handle is gone

  static void run(std::shared_ptr<Worker> self, std::string label);
};

namespace {
// The worker whose task the calling thread is running, if any.
thread_local const void* tCurrentWorker = nullptr;
}  // namespace

void SerialQueue::Worker::run(std::shared_ptr<Worker> self, std::string label) {
  setCurrentThreadName(label);
  tCurrentWorker = self.get();
  std::unique_lock lock(self->mutex);
  for (;;) {
    self->wake.wait(lock, [&] { return self->closed || !self->tasks.empty(); });
    if (self->tasks.empty()) return;  // closed and drained
    std::function<void()> task = std::move(self->tasks.front());
    self->tasks.pop_front();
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
    std::lock_guard lock(worker_->mutex);
    worker_->closed = true;
  }
  worker_->wake.notify_one();
}

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->tasks.push_back(std::move(task));
  }
  worker_->wake.notify_one();
}

bool SerialQueue::isCurrent() const { return tCurrentWorker == worker_.get(); }

}  // namespace platform
