#pragma once

// Reads a take of the virtual camera and microphone back with FFmpeg's own
// demuxer and decoders (edit lists and start times applied as FFmpeg
// applies them) and measures, for every whole second seen in both tracks,
// how far the beep's first sample lies from the flash frame.

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual/frame_pattern.h"
#include "platform/virtual/tone_pattern.h"
#include "platform/writer/ffmpeg_handles.h"

namespace lensmoor::test {

struct SyncReading {
  // Beep onset minus flash frame time, in seconds, one per whole second.
  std::vector<double> offsets;
  int sampleRate = 0;
  int channels = 0;
  std::string problem;  // empty when the file was read whole

  // The largest distance of a beep from its flash, in seconds.
  double worstOffset() const {
    double worst = 0;
    for (double offset : offsets) worst = std::max(worst, std::fabs(offset));
    return worst;
  }
};

namespace sync_detail {

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

inline platform::CodecContextPtr openDecoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  platform::CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) return nullptr;
  context->pkt_timebase = stream.time_base;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

inline double frameSeconds(const AVFrame& frame, AVRational timeBase) {
  const std::int64_t ts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
  return static_cast<double>(ts) * av_q2d(timeBase);
}

// The first channel of the decoded sound, placed by each frame's time.
struct Track {
  std::optional<std::int64_t> firstSample;  // at the track's rate
  std::vector<float> samples;
  int rate = 0;

  void add(const AVFrame& frame, AVRational timeBase) {
    rate = frame.sample_rate;
    const auto at = static_cast<std::int64_t>(std::llround(frameSeconds(frame, timeBase) * rate));
    if (!firstSample) firstSample = at;
    const std::int64_t index = at - *firstSample;
    if (index < 0 || frame.nb_samples <= 0) return;
    const auto end = static_cast<std::size_t>(index + frame.nb_samples);
    if (samples.size() < end) samples.resize(end, 0.0f);
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int stride = av_sample_fmt_is_planar(format) ? 1 : frame.ch_layout.nb_channels;
    for (int i = 0; i < frame.nb_samples; ++i) {
      float value = 0;
      const std::uint8_t* plane = frame.extended_data[0];
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT:
          value = reinterpret_cast<const float*>(plane)[i * stride];
          break;
        case AV_SAMPLE_FMT_S16:
          value = reinterpret_cast<const std::int16_t*>(plane)[i * stride] / 32768.0f;
          break;
        default:
          break;
      }
      samples[static_cast<std::size_t>(index + i)] = value;
    }
  }
  double seconds(std::size_t index) const {
    return static_cast<double>(*firstSample + static_cast<std::int64_t>(index)) / rate;
  }
};

// Where the beep nearest to `flash` starts, in seconds: first where the
// signal reaches half the beep's peak (a coarse time, within a sample or
// two), then exact by the tone's phase, which restarts at each beep.
inline std::optional<double> beepOnset(const Track& track, double flash) {
  using platform::virtual_capture::kToneFrequency;
  constexpr double kSearch = 0.25;  // the beep lies well within this of the flash
  constexpr double kToneLength = 0.1;
  if (!track.firstSample || track.rate <= 0) return std::nullopt;
  const double begin = flash - kSearch;
  const double end = flash + kSearch + kToneLength;
  const double first = track.seconds(0);
  const double last = track.seconds(track.samples.size());
  if (begin < first || end > last) return std::nullopt;
  const auto indexOf = [&](double t) { return static_cast<std::size_t>(std::llround((t - first) * track.rate)); };
  float peak = 0;
  for (std::size_t i = indexOf(begin); i < indexOf(end); ++i) peak = std::max(peak, std::fabs(track.samples[i]));
  // Half of the tone's level: a window without it holds no beep.
  if (peak < 0.25f) return std::nullopt;
  std::optional<double> coarse;
  for (std::size_t i = indexOf(begin); i < indexOf(end); ++i) {
    if (std::fabs(track.samples[i]) >= peak / 2) {
      // A sine from phase zero reaches half its peak a twelfth of a period in.
      coarse = track.seconds(i) - 1.0 / (12 * kToneFrequency);
      break;
    }
  }
  if (!coarse) return std::nullopt;
  double in = 0;
  double quadrature = 0;
  for (std::size_t i = indexOf(*coarse + 0.005); i < indexOf(*coarse + kToneLength - 0.005); ++i) {
    const double phase = 2 * std::numbers::pi * kToneFrequency * (track.seconds(i) - flash);
    in += track.samples[i] * std::cos(phase);
    quadrature += track.samples[i] * std::sin(phase);
  }
  const double period = 1 / kToneFrequency;
  const double modulo = std::atan2(-in, quadrature) / (2 * std::numbers::pi) * period;
  const double cycles = std::round((*coarse - flash - modulo) / period);
  return flash + modulo + cycles * period;
}

}  // namespace sync_detail

inline SyncReading readBeepFlashOffsets(const std::filesystem::path& file) {
  using namespace sync_detail;
  SyncReading reading;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
    reading.problem = "cannot open " + file.string();
    return reading;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) {
    reading.problem = "no stream info";
    return reading;
  }
  const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (videoIndex < 0 || audioIndex < 0) {
    reading.problem = "needs a video and an audio track";
    return reading;
  }
  const AVStream& videoStream = *format->streams[videoIndex];
  const AVStream& audioStream = *format->streams[audioIndex];
  auto video = openDecoder(videoStream);
  auto audio = openDecoder(audioStream);
  if (!video || !audio) {
    reading.problem = "no decoder";
    return reading;
  }
  reading.sampleRate = audioStream.codecpar->sample_rate;
  reading.channels = audioStream.codecpar->ch_layout.nb_channels;

  std::vector<double> flashes;
  bool previousFlash = true;  // a take that opens on a flash has no whole second before it
  Track track;
  platform::FramePtr frame(av_frame_alloc());
  platform::PacketPtr packet(av_packet_alloc());
  const auto drain = [&](AVCodecContext& decoder, bool isVideo) {
    while (avcodec_receive_frame(&decoder, frame.get()) >= 0) {
      if (isVideo) {
        const bool flash =
            platform::virtual_capture::isFlashFrame(frame->data[0], frame->width, frame->height, frame->linesize[0]);
        if (flash && !previousFlash) flashes.push_back(frameSeconds(*frame, videoStream.time_base));
        previousFlash = flash;
      } else {
        track.add(*frame, audioStream.time_base);
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const bool isVideo = packet->stream_index == videoIndex;
    if (isVideo || packet->stream_index == audioIndex) {
      AVCodecContext& decoder = isVideo ? *video : *audio;
      if (avcodec_send_packet(&decoder, packet.get()) < 0) reading.problem = "a packet does not decode";
      drain(decoder, isVideo);
    }
    av_packet_unref(packet.get());
  }
  for (auto* decoder : {video.get(), audio.get()}) {
    avcodec_send_packet(decoder, nullptr);
    drain(*decoder, decoder == video.get());
  }
  for (double flash : flashes) {
    if (auto onset = beepOnset(track, flash)) reading.offsets.push_back(*onset - flash);
  }
  return reading;
}

}  // namespace lensmoor::test
