#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/dispatch_queue.h"

namespace platform {

// A serial queue: one worker thread runs the tasks one at a time, in the
// order they were submitted. The worker outlives this handle until every task
// submitted before the handle went away has run, then ends on its own; the
// handle never waits for it, because its last owner may be a task of the
// queue or a thread that the queue's tasks wait for.
// Thread-safe: async from any thread.
class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> task) override;
  const std::string& label() const override { return label_; }
  bool isCurrent() const override;

 private:
  struct Worker;
  const std::string label_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace platform
