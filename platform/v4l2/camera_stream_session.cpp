#include "platform/v4l2/camera_stream_session.h"

#include "platform/foundation/errno_error.h"
#include "platform/media/host_clock.h"
#include "platform/v4l2/frame_interval.h"
#include "platform/v4l2/frame_timestamp.h"

namespace platform::v4l2 {

std::optional<Error> CameraStreamSession::start(const StreamChoice& choice) {
  stop();
  choice_ = choice;
  if (auto error = stream_.start(choice)) return error;
  Error converterError;
  converter_ =
      FrameConverter::create(choice.fourcc, choice.size, stream_.format().fmt.pix.bytesperline, &converterError);
  if (!converter_) {
    stream_.stop();
    return converterError;
  }
  frameDuration_ = durationFromInterval(stream_.interval());
  lastSequence_.reset();  // a new stream counts from 0 again
  return std::nullopt;
}

void CameraStreamSession::stop() {
  stream_.stop();
  converter_.reset();
}

std::optional<Error> CameraStreamSession::deliverReadyFrames(const SampleSink& sink,
                                                             const std::function<bool()>& wanted, int* dequeued) {
  // About the driver's ring of buffers: a camera that fills buffers faster
  // than this thread empties them must not keep it from its loop, where a
  // stop or a new frame rate is taken up.
  constexpr int kMaxFramesPerCall = 4;
  *dequeued = 0;
  while (*dequeued < kMaxFramesPerCall) {
    int errorNumber = 0;
    std::optional<V4l2Stream::Frame> frame = stream_.dequeue(&errorNumber);
    if (!frame) {
      if (errorNumber != 0) return errorFromErrno("Could not take a frame from the driver", errorNumber);
      return std::nullopt;
    }
    ++*dequeued;
    const MediaTime dequeuedAt = hostTimeNow();
    // The picture is a copy: the buffer goes back to the driver before the
    // sink runs. A frame nobody keeps is neither copied nor decoded.
    SampleBufferRef sample;
    if (checkFrame(*frame) && sink && (!wanted || wanted())) sample = makeSample(*frame, dequeuedAt);
    if (!stream_.requeue(*frame)) return errorFromErrno("Could not hand a buffer back to the driver", errno);
    if (sample) sink(std::move(sample));
  }
  return std::nullopt;
}

bool CameraStreamSession::checkFrame(const V4l2Stream::Frame& frame) {
  const std::uint32_t sequence = frame.buffer.sequence;
  if (lastSequence_ && sequence > *lastSequence_ + 1) drops_.addSkippedByDriver(sequence - *lastSequence_ - 1);
  lastSequence_ = sequence;
  if ((frame.buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) {
    drops_.addFlaggedCorrupt();
    return false;
  }
  return true;
}

SampleBufferRef CameraStreamSession::makeSample(const V4l2Stream::Frame& frame, MediaTime dequeuedAt) {
  const ConversionResult result = converter_->convert(frame.bytes, frame.length);
  if (!result.picture) {
    if (result.failure == ConversionFailure::incomplete) {
      drops_.addIncomplete();
    } else {
      drops_.addUndecodable();
    }
    return nullptr;
  }
  SampleTimingInfo timing;
  timing.duration = frameDuration_;
  timing.presentationTimeStamp = frameTimestamp(frame.buffer, dequeuedAt);
  timing.decodeTimeStamp = MediaTime::invalid();
  return SampleBuffer::create(result.picture, FormatDescription(VideoFormat{choice_.size, result.format}), timing, 1);
}

}  // namespace platform::v4l2
