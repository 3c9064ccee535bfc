#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/capture/capture_device.h"
#include "platform/v4l2/camera_capabilities.h"
#include "platform/v4l2/dropped_frame_counts.h"
#include "platform/v4l2/frame_converter.h"
#include "platform/v4l2/v4l2_stream.h"

namespace platform::v4l2 {

// One running stream of a camera and what turns its buffers into sample
// buffers: dequeue, copy (or decode), requeue, stamp, deliver; every
// frame that gives no picture is counted under its reason.
// Owner: the camera's streaming thread. The thread that starts a camera
// makes and starts it, then hands it to the streaming thread.
class CameraStreamSession {
 public:
  CameraStreamSession(V4l2Kernel& kernel, int fd, DroppedFrameCounter& drops) : stream_(kernel, fd), drops_(drops) {}

  // Stops a running stream first. On failure the stream is stopped.
  std::optional<Error> start(const StreamChoice& choice);
  void stop();

  const StreamChoice& choice() const { return choice_; }
  // The interval in force; unusable (0/0) when the driver does not say.
  v4l2_fract interval() const { return stream_.interval(); }

  V4l2Stream::Wait waitForFrame(int timeoutMilliseconds, int* errorNumber) {
    return stream_.waitForFrame(timeoutMilliseconds, errorNumber);
  }

  // Delivers the frames the driver has ready to `sink`, a few at most, so
  // that the caller's loop keeps its turn. A frame that `wanted` (when
  // given) says nobody keeps goes back to the driver unread. `dequeued`
  // receives how many buffers were dequeued (delivered or dropped). An error
  // when the driver fails.
  std::optional<Error> deliverReadyFrames(const SampleSink& sink, const std::function<bool()>& wanted, int* dequeued);

 private:
  // Counts the frames the driver skipped before this one; false (counted)
  // when the driver flagged it as bad.
  bool checkFrame(const V4l2Stream::Frame& frame);
  // The frame as a sample buffer, or null (counted) when it gives no picture.
  SampleBufferRef makeSample(const V4l2Stream::Frame& frame, MediaTime dequeuedAt);

  V4l2Stream stream_;
  DroppedFrameCounter& drops_;
  StreamChoice choice_;
  std::unique_ptr<FrameConverter> converter_;
  MediaTime frameDuration_;
  std::optional<std::uint32_t> lastSequence_;
};

}  // namespace platform::v4l2
