#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/media/sample_buffer.h"
#include "platform/writer/encoder_config.h"
#include "platform/writer/ffmpeg_handles.h"

namespace platform {

// H.264 through libx264: takes frames of any layout and size with their
// capture time (converting those that differ from the first one's) and
// returns packets in decode order with their durations set (libx264 leaves
// them at 0, and the last sample of each fragment needs one).
// Owner: the writer's thread.
class VideoEncoder {
 public:
  // Ticks of the encoder's and the packets' time base: the MPEG-4 video
  // clock, fine enough for any capture rate.
  static constexpr int kTimescale = 90000;

  // `frameDuration`: the duration of the frames to come (the camera's
  // locked one), which sizes rate control, the key-frame limit and the
  // preset; invalid when unknown (the settings' expected rate serves).
  // `inputFormat`: the layout of the frames to come.
  static Result<std::unique_ptr<VideoEncoder>> open(const VideoEncoderConfig& config,
                                                    std::int64_t keyFrameIntervalTicks, MediaTime frameDuration,
                                                    PixelFormat inputFormat);

  const AVCodecContext& context() const { return *context_; }
  AVRational timeBase() const { return AVRational{1, kTimescale}; }

  // `pts` in ticks, greater than the previous frame's. Packets whose
  // duration is known are appended to `out`.
  Status encode(const SampleBuffer& frame, std::int64_t pts, bool forceKeyFrame, std::vector<PacketPtr>& out);
  // Drains the encoder; the last frame lasts as long as its buffer says, or
  // as long as the frame before it.
  Status flush(std::vector<PacketPtr>& out);

 private:
  explicit VideoEncoder(CodecContextPtr context);
  Status wrapFrame(const SampleBuffer& frame, AVFrame& out);
  // Into `converted_`, in the encoder's size and layout.
  Status convertFrame(const AVFrame& source);
  Status receive();
  void release(std::vector<PacketPtr>& out);

  CodecContextPtr context_;
  SwsPtr scaler_;
  int scalerWidth_ = 0;
  int scalerHeight_ = 0;
  AVPixelFormat scalerFormat_ = AV_PIX_FMT_NONE;
  FramePtr converted_;
  // Presentation times sent and not yet given a duration, and the durations
  // known, by pts; packets wait in `held_` until their duration is known.
  std::optional<std::int64_t> lastPts_;
  std::int64_t lastDuration_ = 0;
  std::int64_t lastFrameBufferDuration_ = 0;
  std::map<std::int64_t, std::int64_t> durations_;
  std::deque<PacketPtr> held_;
};

}  // namespace platform
