#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A queue of tasks. A serial queue runs its tasks one at a time, in order, on
// a thread of its own; the global queue runs each task on a thread that may
// block for as long as it likes (the command loop waits on standard input).
// Thread-safe: async may be called from any thread.
class DispatchQueue {
 public:
  enum class QualityOfService { userInteractive, defaultClass };

  virtual ~DispatchQueue() = default;

  // A new serial queue. It lives while anyone holds it and until its queued
  // tasks have run.
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);
  // The process-wide concurrent queue of a quality-of-service class.
  static DispatchQueue& global(QualityOfService qos);

  virtual void async(std::function<void()> task) = 0;
  virtual const std::string& label() const = 0;
  // True when called from a task of this queue (for ownership asserts).
  virtual bool isCurrent() const = 0;
};

}  // namespace platform
