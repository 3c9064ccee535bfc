#pragma once

#include <string>

#include "platform/dispatch/dispatch_queue.h"

namespace platform {

// The process-wide concurrent queue of one quality-of-service class. Each
// task gets a thread of its own, so a task may block for as long as it
// likes (the command loop waits on standard input for the life of the
// process) without holding up any other task. The class only labels the
// queue: every thread runs at the default scheduling priority.
// Thread-safe: async from any thread. Never destroyed.
class GlobalQueue final : public DispatchQueue {
 public:
  explicit GlobalQueue(std::string label) : label_(std::move(label)) {}

  void async(std::function<void()> task) override;
  const std::string& label() const override { return label_; }
  bool isCurrent() const override;

 private:
  const std::string label_;
};

}  // namespace platform
