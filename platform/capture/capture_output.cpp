#include "platform/capture/capture_output.h"

#include "platform/media/drop_counter.h"

namespace platform {

void CaptureOutput::setSampleBufferDelegate(SampleBufferDelegate* delegate, std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
  queue_ = std::move(queue);
}

DroppedBufferCounts CaptureOutput::droppedBufferCounts() const {
  return DroppedBufferCounts{droppedLate_.load(), droppedNoDelegate_.load()};
}

CaptureOutput::Outlook CaptureOutput::outlook() const {
  SampleBufferDelegate* delegate = nullptr;
  bool haveQueue = false;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_;
    haveQueue = queue_ != nullptr;
  }
  if (delegate == nullptr || !haveQueue) return Outlook::noDelegate;
  if (discardsLateBuffers() && inFlight_->load() != 0) return Outlook::late;
  return delegate->keepsSampleBuffers(*this) ? Outlook::kept : Outlook::unwanted;
}

bool CaptureOutput::wantsBuffer() const { return outlook() == Outlook::kept; }

void CaptureOutput::countUnmadeBuffer() {
  switch (outlook()) {
    case Outlook::noDelegate:
      droppedNoDelegate_.fetch_add(1);
      countDrop(DropReason::noDelegate, mediaType());
      break;
    case Outlook::late:
      droppedLate_.fetch_add(1);
      countDrop(DropReason::lateAtOutput, mediaType());
      break;
    case Outlook::kept:  // it turned wanted since it was asked: as if dropped just before
    case Outlook::unwanted:
      // The delegate drops such a buffer unseen and uncounted too.
      break;
  }
}

void CaptureOutput::deliver(SampleBufferRef buffer) {
  SampleBufferDelegate* delegate = nullptr;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_;
    queue = queue_;
  }
  if (delegate == nullptr || !queue) {
    droppedNoDelegate_.fetch_add(1);
    countDrop(DropReason::noDelegate, mediaType());
    return;
  }
  if (discardsLateBuffers()) {
    // Only one frame may be queued or with the delegate at a time: a busy
    // delegate loses frames instead of falling ever further behind.
    int idle = 0;
    if (!inFlight_->compare_exchange_strong(idle, 1)) {
      droppedLate_.fetch_add(1);
      countDrop(DropReason::lateAtOutput, mediaType());
      return;
    }
  } else {
    inFlight_->fetch_add(1);
  }
  // The task keeps the output alive: it may be removed and released while
  // the task still waits on the queue.
  std::shared_ptr<CaptureOutput> self = weak_from_this().lock();
  queue->async([self = std::move(self), output = this, delegate, buffer = std::move(buffer), inFlight = inFlight_] {
    delegate->captureOutput(*output, buffer, output->connection_);
    inFlight->fetch_sub(1);
  });
}

}  // namespace platform
