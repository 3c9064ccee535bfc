#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/media/sample_buffer.h"
#include "platform/writer/encoder_config.h"
#include "platform/writer/ffmpeg_handles.h"

namespace platform {

// One converted buffer: where its first sample goes on the track and how
// many samples it has at the track's rate.
struct ConvertedAudio {
  std::int64_t position = 0;
  std::int64_t count = 0;
};

// AAC through FFmpeg's native encoder: converts interleaved s16 buffers to
// the encoder's planar float at the track's rate and channel count
// (resampling when the microphone's rate differs), queues them on a gap-free
// track (silence where the caller says) and cuts the track into encoder
// frames. Positions are sample counts at the track's rate on the track's
// media timeline, which runs ahead of presentation time by the encoder's
// priming: the track's edit list takes the priming off again, so a sample
// placed at t x rate + primingSamples() is presented at t.
// Owner: the writer's thread (opened by its creator before that thread runs).
class AudioEncoder {
 public:
  static Result<std::unique_ptr<AudioEncoder>> open(const AudioEncoderConfig& config);

  const AVCodecContext& context() const { return *context_; }
  AVRational timeBase() const { return AVRational{1, context_->sample_rate}; }
  int sampleRate() const { return context_->sample_rate; }
  // Samples of encoder delay: the first packet starts this much before the
  // first sample queued.
  int primingSamples() const { return context_->initial_padding; }

  // Where the track begins; call once, before queueing.
  void start(std::int64_t position) { nextPts_ = position; }
  // Converts a buffer (with a finite time) into the staging area. Its
  // position is that of its first converted sample, which the resampler
  // delays by what it still holds back.
  Result<ConvertedAudio> convert(const SampleBuffer& buffer);
  // Queues `count` samples of silence, then the staged samples
  // [skip, skip + keep); encodes every whole frame.
  Status queue(std::int64_t silence, std::int64_t skip, std::int64_t keep, std::vector<PacketPtr>& out);
  // Encodes what is left (a short last frame) and drains the encoder.
  Status flush(std::vector<PacketPtr>& out);

 private:
  explicit AudioEncoder(CodecContextPtr context, AudioFifoPtr fifo, FramePtr frame);
  Status encodeFrames(bool includePartial, std::vector<PacketPtr>& out);
  Status receive(std::vector<PacketPtr>& out);
  Status prepareResampler(const AudioFormat& format);

  CodecContextPtr context_;
  AudioFifoPtr fifo_;
  FramePtr frame_;
  SwrPtr resampler_;
  AudioFormat resamplerInput_{};
  // One vector per channel: the last converted buffer, and a frame of zeros.
  std::vector<std::vector<float>> staged_;
  std::int64_t stagedCount_ = 0;
  std::vector<std::vector<float>> zeros_;
  // Track position of the first sample in the queue.
  std::int64_t nextPts_ = 0;
};

}  // namespace platform
