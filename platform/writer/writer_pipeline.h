#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/media/media_time.h"
#include "platform/media/sample_buffer.h"
#include "platform/writer/asset_writer.h"
#include "platform/writer/audio_encoder.h"
#include "platform/writer/audio_timeline.h"
#include "platform/writer/encoder_config.h"
#include "platform/writer/fragment_muxer.h"
#include "platform/writer/key_frame_grid.h"
#include "platform/writer/packet_interleaver.h"
#include "platform/writer/video_encoder.h"

namespace platform {

struct PipelineConfig {
  std::optional<VideoEncoderConfig> video;
  std::optional<AudioEncoderConfig> audio;
  // Segments start on the first video frame at or after each line of this
  // grid: origin + k * interval, in capture time.
  MediaTime segmentInterval = MediaTime::make(1, 1);
  MediaTime gridOrigin = MediaTime::zero();
};

// Encodes, orders and fragments one recording: sample buffers in, segment
// bytes out through a sink. Buffers before the session start are trimmed,
// audio before the first video frame is dropped, video keeps its capture
// times and audio is placed by its time stamps.
// Owner: the writer's thread (opened by the writer's creator before it runs).
class WriterPipeline {
 public:
  // The bytes stay valid only during the call. The initialization segment
  // comes first, once, then the media segments.
  using SegmentSink = std::function<void(std::span<const std::uint8_t> bytes, AssetSegmentType type)>;

  // The muxer opens on the first video frame, whose duration is the rate in
  // force: the video encoder opened at the expected rate is kept when it
  // agrees, else opened again for it.
  static Result<std::unique_ptr<WriterPipeline>> open(const PipelineConfig& config);

  void setSessionStart(MediaTime start) { sessionStart_ = start; }

  Status appendVideo(const SampleBuffer& buffer, const SegmentSink& sink);
  Status appendAudio(const SampleBufferRef& buffer, const SegmentSink& sink);
  // Flushes the encoders and hands out the last segment.
  Status finish(const SegmentSink& sink);

 private:
  WriterPipeline() = default;
  // The video encoder when there is none, then the muxer.
  Status openVideo(MediaTime frameDuration, PixelFormat inputFormat);
  Status openMuxer();
  Status encodeAudio(const SampleBuffer& buffer);
  Status startAudioTrack(std::int64_t videoPts);
  void pushPackets(PacketInterleaver::Track track, std::vector<PacketPtr>& packets);
  Status writeReady(const SegmentSink& sink);

  std::optional<VideoEncoderConfig> videoConfig_;
  std::int64_t keyFrameIntervalTicks_ = VideoEncoder::kTimescale;
  bool initializationSent_ = false;
  std::unique_ptr<VideoEncoder> video_;
  std::unique_ptr<AudioEncoder> audio_;
  std::unique_ptr<FragmentMuxer> muxer_;
  std::unique_ptr<PacketInterleaver> interleaver_;
  std::unique_ptr<KeyFrameGrid> videoGrid_;
  std::unique_ptr<KeyFrameGrid> audioGrid_;  // audio-only recordings
  std::optional<AudioTimeline> audioTimeline_;
  MediaTime sessionStart_ = MediaTime::zero();
  std::optional<std::int64_t> lastVideoPts_;
  std::set<std::int64_t> forcedKeyFrames_;
  // Audio that came before the first video frame, until that frame says
  // where the track starts.
  std::deque<SampleBufferRef> earlyAudio_;
  std::vector<PacketPtr> scratch_;
};

}  // namespace platform
