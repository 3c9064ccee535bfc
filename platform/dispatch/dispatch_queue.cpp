#include "platform/dispatch/dispatch_queue.h"

#include "platform/dispatch/global_queue.h"
#include "platform/dispatch/serial_queue.h"

namespace platform {

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

DispatchQueue& DispatchQueue::global(QualityOfService qos) {
  // Never destroyed: tasks of these queues may still run while the process
  // exits.
  static auto* const userInteractive = new GlobalQueue("global.user-interactive");
  static auto* const defaultClass = new GlobalQueue("global.default");
  return qos == QualityOfService::userInteractive ? *userInteractive : *defaultClass;
}

}  // namespace platform
