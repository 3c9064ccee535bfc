/*
 * Encodes 16-bit interleaved PCM into AAC with FFmpeg. open builds the codec context, a sample
 * FIFO and one reusable frame. For each buffer, convert resamples into per-channel float staging
 * and reports the track position of the first staged sample; queue then writes any silence and a
 * chosen slice of the staged samples into the FIFO. encodeFrames cuts the FIFO into frames of
 * frame_size samples with consecutive pts and collects the packets. flush encodes the partial
 * remainder and drains the encoder. The order per buffer is convert then queue, with flush last.
 */
#include "platform/writer/audio_encoder.h"

#include <algorithm>
#include <string>

#include "platform/writer/ffmpeg_error.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace platform {
namespace {

__extension__ typedef __int128 Wide;

// numerator / denominator (positive) rounded to nearest, halves away from zero.
std::int64_t dividedRounded(Wide numerator, Wide denominator) {
  const Wide half = denominator / 2;
  return static_cast<std::int64_t>(numerator >= 0 ? (numerator + half) / denominator
                                                  : -((-numerator + half) / denominator));
}

bool isFinite(const MediaTime& time) {
  // Rejects invalid times, timescales of zero or below, and either infinity.
  return time.isValid() && time.timescale > 0 &&
         (time.flags & (MediaTime::kPositiveInfinity | MediaTime::kNegativeInfinity)) == 0;
}

}  // namespace

AudioEncoder::AudioEncoder(CodecContextPtr context, AudioFifoPtr fifo, FramePtr frame)
    : context_(std::move(context)), fifo_(std::move(fifo)), frame_(std::move(frame)) {
  const auto channels = static_cast<std::size_t>(context_->ch_layout.nb_channels);
  staged_.resize(channels);
  // One frame of zero samples per channel, which queue writes for silence.
  zeros_.assign(channels, std::vector<float>(static_cast<std::size_t>(context_->frame_size), 0.0f));
}

Result<std::unique_ptr<AudioEncoder>> AudioEncoder::open(const AudioEncoderConfig& config) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) return Error{"audio encoder aac is not available"};
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return Error{"audio encoder aac: out of memory"};
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = config.sampleRate;
  av_channel_layout_default(&context->ch_layout, config.channels);
  // One tick per track sample, so pts count samples.
  context->time_base = AVRational{1, config.sampleRate};
  // Without a configured bit rate, the encoder keeps its default.
  if (config.bitRate) context->bit_rate = *config.bitRate;
  // Without it the initialization segment gets no AudioSpecificConfig.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  clearFfmpegLoggedError();
  if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) {
    return ffmpegError("audio encoder aac could not be opened for " + std::to_string(config.sampleRate) + " Hz, " +
                           std::to_string(config.channels) + " channels",
                       status);
  }
  // The FIFO starts with room for one frame; av_audio_fifo_write grows it as needed.
  AudioFifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, config.channels, context->frame_size));
  FramePtr frame(av_frame_alloc());
  if (!fifo || !frame) return Error{"audio encoder aac: out of memory"};
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = context->frame_size;
  frame->sample_rate = context->sample_rate;
  // The frame's buffer is allocated once for frame_size samples per plane and reused for every
  // frame.
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
    return Error{"audio encoder aac: out of memory"};
  }
  return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(context), std::move(fifo), std::move(frame)));
}

Status AudioEncoder::prepareResampler(const AudioFormat& format) {
  // The resampler is kept while the input format is unchanged, so the samples it holds back carry
  // over. A new format builds a fresh resampler in its place.
  if (resampler_ && resamplerInput_ == format) return {};
  AVChannelLayout inputLayout;
  av_channel_layout_default(&inputLayout, format.channels);
  SwrContext* raw = nullptr;
  // Converts interleaved s16 at the input rate and channel count to planar float at the track rate
  // and layout.
  int status = swr_alloc_set_opts2(&raw, &context_->ch_layout, AV_SAMPLE_FMT_FLTP, context_->sample_rate, &inputLayout,
                                   AV_SAMPLE_FMT_S16, format.sampleRate, 0, nullptr);
  av_channel_layout_uninit(&inputLayout);
  SwrPtr resampler(raw);
  if (status >= 0) status = swr_init(resampler.get());
  if (status < 0) return ffmpegError("audio converter could not be made", status);
  resampler_ = std::move(resampler);
  resamplerInput_ = format;
  return {};
}

Result<ConvertedAudio> AudioEncoder::convert(const SampleBuffer& buffer) {
  const AudioFormat* format = buffer.formatDescription().audio();
  const MediaTime time = buffer.presentationTimeStamp();
  if (!isFinite(time)) return Error{"audio sample buffer has no time"};
  // AAC's largest standard layout has 8 channels.
  if (format == nullptr || format->channels < 1 || format->channels > 8 || format->sampleRate < 1) {
    return Error{"audio sample buffer has no usable format"};
  }
  const std::int64_t frames = buffer.numSamples();
  // Two bytes per s16 sample per channel.
  const std::size_t bytesNeeded = static_cast<std::size_t>(frames) * static_cast<std::size_t>(format->channels) * 2;
  // Bounded so the staging area stays small: no capture buffer holds a minute.
  if (frames < 0 || frames > format->sampleRate * 60LL || buffer.data().bytes.size() < bytesNeeded) {
    return Error{"audio sample buffer is shorter than its " + std::to_string(frames) + " frames"};
  }
  if (Status step = prepareResampler(*format); !step) return std::move(step).error();
  // The first sample out of this call is the one the resampler still holds
  // back from earlier input: it lies that much before this buffer's time.
  // Both in units of 1 / (input rate x track rate), so nothing is rounded.
  const std::int64_t inputRate = format->sampleRate;
  const std::int64_t trackRate = context_->sample_rate;
  // With base inputRate x trackRate, the held-back delay comes out exactly in units of 1 / (input
  // rate x track rate).
  const std::int64_t heldBack = swr_get_delay(resampler_.get(), inputRate * trackRate);
  const Wide start = Wide{time.value} * inputRate * trackRate - Wide{heldBack} * time.timescale;
  // Worked: a time of 48000/48000 (1 s) with input 48000 Hz, track 44100 Hz and nothing held back
  // gives start = 48000 x 48000 x 44100. Dividing by 48000 x 48000 gives track sample 44100,
  // before priming is added.
  const std::int64_t position = dividedRounded(start, Wide{time.timescale} * inputRate) + primingSamples();
  const int inputCount = static_cast<int>(frames);
  // An upper bound on the output for this input plus the held-back samples.
  const int capacity = swr_get_out_samples(resampler_.get(), inputCount);
  if (capacity < 0) return ffmpegError("audio converter", capacity);
  std::vector<std::uint8_t*> outputs;
  for (auto& channel : staged_) {
    // Staging only grows, so a smaller buffer later never reallocates.
    if (channel.size() < static_cast<std::size_t>(capacity)) channel.resize(static_cast<std::size_t>(capacity));
    outputs.push_back(reinterpret_cast<std::uint8_t*>(channel.data()));
  }
  const std::uint8_t* input = buffer.data().bytes.data();
  const int converted = swr_convert(resampler_.get(), outputs.data(), capacity, &input, inputCount);
  if (converted < 0) return ffmpegError("audio converter failed", converted);
  // Only these converted samples are available to the next queue call.
  stagedCount_ = converted;
  return ConvertedAudio{position, converted};
}

Status AudioEncoder::queue(std::int64_t silence, std::int64_t skip, std::int64_t keep, std::vector<PacketPtr>& out) {
  // Silence goes in a frame at a time, encoded as it goes, so a long hole
  // never grows the queue.
  while (silence > 0) {
    // Silence is written at most one frame at a time, from zeros_.
    const int chunk = static_cast<int>(std::min<std::int64_t>(silence, context_->frame_size));
    std::vector<void*> planes;
    for (auto& channel : zeros_) planes.push_back(channel.data());
    if (av_audio_fifo_write(fifo_.get(), planes.data(), chunk) < chunk) {
      return Error{"audio encoder aac: out of memory"};
    }
    silence -= chunk;
    if (Status step = encodeFrames(false, out); !step) return step;
  }
  // Example: with 1024 staged samples, skip 100 and keep 2000, keep is clamped to 924.
  skip = std::clamp<std::int64_t>(skip, 0, stagedCount_);
  keep = std::clamp<std::int64_t>(keep, 0, stagedCount_ - skip);
  if (keep > 0) {
    std::vector<void*> planes;
    for (auto& channel : staged_) planes.push_back(channel.data() + skip);
    if (av_audio_fifo_write(fifo_.get(), planes.data(), static_cast<int>(keep)) < keep) {
      return Error{"audio encoder aac: out of memory"};
    }
  }
  // Staged samples outside the kept slice are dropped, not carried to the next call.
  stagedCount_ = 0;
  return encodeFrames(false, out);
}

Status AudioEncoder::encodeFrames(bool includePartial, std::vector<PacketPtr>& out) {
  const int frameSize = context_->frame_size;
  for (;;) {
    const int available = av_audio_fifo_size(fifo_.get());
    // Without includePartial, a remainder shorter than a frame waits in the FIFO for more input.
    if (available == 0 || (available < frameSize && !includePartial)) return {};
    const int count = std::min(available, frameSize);
    // The encoder may still hold the previous frame's buffer.
    if (const int status = av_frame_make_writable(frame_.get()); status < 0) {
      return ffmpegError("audio encoder aac", status);
    }
    frame_->nb_samples = count;
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), count) < count) {
      return Error{"audio encoder aac: queue read failed"};
    }
    // pts simply continue from the previous frame, so the encoded stream is a gapless sample count
    // whatever positions convert reported.
    frame_->pts = nextPts_;
    nextPts_ += count;
    clearFfmpegLoggedError();
    if (const int status = avcodec_send_frame(context_.get(), frame_.get()); status < 0) {
      return ffmpegError("audio encoder aac failed on a frame", status);
    }
    // Packets are collected after every frame sent, so the encoder never has to hold more than one
    // frame of input.
    if (Status step = receive(out); !step) return step;
  }
}

Status AudioEncoder::flush(std::vector<PacketPtr>& out) {
  if (Status step = encodeFrames(true, out); !step) return step;
  // A null frame starts draining; receive then collects the remaining packets until end of stream.
  if (const int status = avcodec_send_frame(context_.get(), nullptr); status < 0) {
    return ffmpegError("audio encoder aac could not be flushed", status);
  }
  return receive(out);
}

Status AudioEncoder::receive(std::vector<PacketPtr>& out) {
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return Error{"audio encoder aac: out of memory"};
    const int status = avcodec_receive_packet(context_.get(), packet.get());
    // EAGAIN means the encoder needs more input, and EOF comes after a flush; neither is an error.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
    if (status < 0) return ffmpegError("audio encoder aac failed", status);
    out.push_back(std::move(packet));
  }
}

}  // namespace platform
