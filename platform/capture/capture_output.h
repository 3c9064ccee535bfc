#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/dispatch_queue.h"
#include "platform/media/format_description.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/settings.h"

namespace platform {

class CaptureOutput;

// Passed to the delegate with each buffer; the recorder does not use it.
class CaptureConnection {};

// Receives the buffers of a data output, on the queue given with it.
class SampleBufferDelegate {
 public:
  virtual void captureOutput(CaptureOutput& output, const SampleBufferRef& sampleBuffer,
                             CaptureConnection& connection) = 0;
  // Whether a buffer delivered now would be kept rather than dropped at
  // once; a camera does not make a buffer nobody keeps. Called on the
  // device's thread for every buffer: cheap, and it must not block.
  virtual bool keepsSampleBuffers(const CaptureOutput& /*output*/) const { return true; }

 protected:
  ~SampleBufferDelegate() = default;
};

// Buffers a data output did not hand to its delegate, by reason.
struct DroppedBufferCounts {
  std::uint64_t lateFrame = 0;   // the delegate was still busy with an earlier frame
  std::uint64_t noDelegate = 0;  // nobody to deliver to
};

// A data output of a capture session: the session feeds it the buffers of
// the input it is connected to; it hands them to its delegate on its queue.
// Own it through a CaptureOutputRef: a queued delivery holds a reference, so
// the output stays alive until its last queued delivery has run.
// Thread-safe: configured from the main thread or the command loop, fed on
// the device thread, delivering on its queue.
class CaptureOutput : public std::enable_shared_from_this<CaptureOutput> {
 public:
  virtual ~CaptureOutput() = default;
  virtual MediaType mediaType() const = 0;

  // The delegate must outlive the output's delivery: it is called until the
  // output is removed from its session or the session stops.
  void setSampleBufferDelegate(SampleBufferDelegate* delegate, std::shared_ptr<DispatchQueue> queue);
  DroppedBufferCounts droppedBufferCounts() const;

  // Session side: one buffer from the connected device (device thread).
  // Never blocks: it queues the delegate call, or drops and counts.
  virtual void deliver(SampleBufferRef buffer);
  // Session side, before the device makes a buffer: whether deliver would
  // hand one to a delegate that keeps it. Nothing is counted.
  bool wantsBuffer() const;
  // Session side: a buffer the device left unmade because no output wanted
  // it, counted under the reason deliver would have dropped it for.
  void countUnmadeBuffer();

 protected:
  CaptureOutput() = default;
  bool discardsLateBuffers() const { return discardLate_.load(); }
  std::atomic<bool> discardLate_{false};

 private:
  enum class Outlook { kept, unwanted, late, noDelegate };
  Outlook outlook() const;

  mutable std::mutex mutex_;
  SampleBufferDelegate* delegate_ = nullptr;
  std::shared_ptr<DispatchQueue> queue_;
  CaptureConnection connection_;
  std::shared_ptr<std::atomic<int>> inFlight_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<std::uint64_t> droppedLate_{0};
  std::atomic<std::uint64_t> droppedNoDelegate_{0};
};

using CaptureOutputRef = std::shared_ptr<CaptureOutput>;

}  // namespace platform
