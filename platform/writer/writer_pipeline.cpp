#include "platform/writer/writer_pipeline.h"

#include <limits>
#include <string>

#include "platform/media/drop_counter.h"

namespace platform {
namespace {

// Audio time stamps wander by a few milliseconds around the sample clock
// (period wake-ups, scheduling). Deviations up to 20 ms are taken as that
// jitter and leave the track contiguous; larger ones are real holes or
// overlaps and are filled or cut. 20 ms keeps audio well inside lip-sync
// tolerance (about 45 ms before the picture) while steady audio is never
// cut or padded.
constexpr AVRational kAudioJitterTolerance{20, 1000};
// A track that stops delivering (a silent microphone) holds the other one
// back for at most this much media time; far above the tens of
// milliseconds of capture buffering and encoder delay, so steady input is
// always ordered exactly.
constexpr AVRational kMaxTrackLag{1, 1};
// Audio kept while waiting for the first video frame; cameras start within
// a second of microphones, and only audio after that frame is used.
constexpr double kMaxEarlyAudioSeconds = 2.0;

// Ticks of `timeBase` for a valid, finite time.
std::optional<std::int64_t> ticks(const MediaTime& time, AVRational timeBase, AVRounding rounding = AV_ROUND_NEAR_INF) {
  if (!time.isValid() || (time.flags & (MediaTime::kPositiveInfinity | MediaTime::kNegativeInfinity))) {
    return std::nullopt;
  }
  return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase, rounding);
}

}  // namespace

Result<std::unique_ptr<WriterPipeline>> WriterPipeline::open(const PipelineConfig& config) {
  std::unique_ptr<WriterPipeline> pipeline(new WriterPipeline());
  if (!config.video && !config.audio) return Error{"asset writer has no input"};
  const AVRational videoBase{1, VideoEncoder::kTimescale};
  const auto interval = ticks(config.segmentInterval, videoBase).value_or(VideoEncoder::kTimescale);
  const auto origin = ticks(config.gridOrigin, videoBase).value_or(0);
  if (config.video) {
    pipeline->videoConfig_ = config.video;
    pipeline->keyFrameIntervalTicks_ = interval > 0 ? interval : VideoEncoder::kTimescale;
    pipeline->videoGrid_ = std::make_unique<KeyFrameGrid>(origin, interval);
    // The encoder opens on the first frame (this thread already runs off the
    // capture queues): its duration and layout size rate control, the
    // key-frame limit and the preset.
  }
  if (config.audio) {
    auto opened = AudioEncoder::open(*config.audio);
    if (!opened) return std::move(opened).error();
    pipeline->audio_ = std::move(opened.value());
    if (!config.video) {
      const AVRational audioBase = pipeline->audio_->timeBase();
      pipeline->audioGrid_ =
          std::make_unique<KeyFrameGrid>(ticks(config.gridOrigin, audioBase).value_or(0),
                                         ticks(config.segmentInterval, audioBase).value_or(audioBase.den));
    }
  }
  pipeline->interleaver_ = std::make_unique<PacketInterleaver>(pipeline->videoConfig_.has_value(),
                                                               pipeline->audio_ != nullptr, kMaxTrackLag);
  if (!config.video) {
    if (Status step = pipeline->openMuxer(); !step) return std::move(step).error();
  }
  return pipeline;
}

Status WriterPipeline::openVideo(MediaTime frameDuration, PixelFormat inputFormat) {
  if (!video_) {
    auto opened = VideoEncoder::open(*videoConfig_, keyFrameIntervalTicks_, frameDuration, inputFormat);
    if (!opened) return std::move(opened).error();
    video_ = std::move(opened.value());
  }
  return openMuxer();
}

Status WriterPipeline::openMuxer() {
  auto muxer = FragmentMuxer::open(video_ ? &video_->context() : nullptr, audio_ ? &audio_->context() : nullptr);
  if (!muxer) return std::move(muxer).error();
  muxer_ = std::move(muxer.value());
  return {};
}

Status WriterPipeline::appendVideo(const SampleBuffer& buffer, const SegmentSink& sink) {
  if (!videoConfig_) return {};
  const AVRational videoBase{1, VideoEncoder::kTimescale};
  const auto pts = ticks(buffer.presentationTimeStamp(), videoBase);
  const auto start = ticks(sessionStart_, videoBase, AV_ROUND_UP);
  // Frames without a time, before the session or not after the previous
  // frame cannot be placed on the track.
  if (!pts || (start && *pts < *start) || (lastVideoPts_ && *pts <= *lastVideoPts_)) {
    countDrop(DropReason::notPlaceable, MediaType::video);
    return {};
  }
  const bool first = !lastVideoPts_;
  if (!muxer_) {
    const VideoFormat* format = buffer.formatDescription().video();
    const PixelFormat layout = format ? format->pixelFormat : PixelFormat::yuv420p;
    if (Status step = openVideo(buffer.duration(), layout); !step) return step;
  }
  lastVideoPts_ = pts;
  const bool force = videoGrid_->forcesKeyFrame(*pts);
  if (force) forcedKeyFrames_.insert(*pts);
  scratch_.clear();
  if (Status step = video_->encode(buffer, *pts, force, scratch_); !step) return step;
  pushPackets(PacketInterleaver::kVideo, scratch_);
  if (first && audio_) {
    if (Status step = startAudioTrack(*pts); !step) return step;
  }
  return writeReady(sink);
}

Status WriterPipeline::startAudioTrack(std::int64_t videoPts) {
  // The first real sample sits on the first video frame, rounded up so that
  // none precedes it; the priming before it is skipped by the edit list.
  const std::int64_t start =
      av_rescale_q_rnd(videoPts, video_->timeBase(), audio_->timeBase(), AV_ROUND_UP) + audio_->primingSamples();
  audio_->start(start);
  audioTimeline_.emplace(start, av_rescale_q(1, kAudioJitterTolerance, audio_->timeBase()));
  while (!earlyAudio_.empty()) {
    const SampleBufferRef buffer = std::move(earlyAudio_.front());
    earlyAudio_.pop_front();
    if (Status step = encodeAudio(*buffer); !step) return step;
  }
  return {};
}

Status WriterPipeline::appendAudio(const SampleBufferRef& buffer, const SegmentSink& sink) {
  if (!audio_ || !buffer) return {};
  if (videoConfig_ && !audioTimeline_) {
    earlyAudio_.push_back(buffer);
    double kept = 0;
    for (const auto& early : earlyAudio_) {
      const AudioFormat* format = early->formatDescription().audio();
      if (format != nullptr && format->sampleRate > 0) {
        kept += static_cast<double>(early->numSamples()) / format->sampleRate;
      }
    }
    while (kept > kMaxEarlyAudioSeconds && earlyAudio_.size() > 1) {
      const AudioFormat* format = earlyAudio_.front()->formatDescription().audio();
      if (format != nullptr && format->sampleRate > 0) {
        kept -= static_cast<double>(earlyAudio_.front()->numSamples()) / format->sampleRate;
      }
      earlyAudio_.pop_front();
      countDrop(DropReason::beforeFirstVideo, MediaType::audio);
    }
    return {};
  }
  if (!audioTimeline_) {
    // Audio alone: the track starts with the first buffer after the session
    // start.
    const auto position = ticks(buffer->presentationTimeStamp(), audio_->timeBase());
    const auto start = ticks(sessionStart_, audio_->timeBase(), AV_ROUND_UP).value_or(0);
    if (!position) {
      countDrop(DropReason::notPlaceable, MediaType::audio);
      return {};
    }
    const std::int64_t first = std::max(*position, start) + audio_->primingSamples();
    audio_->start(first);
    audioTimeline_.emplace(first, av_rescale_q(1, kAudioJitterTolerance, audio_->timeBase()));
  }
  if (Status step = encodeAudio(*buffer); !step) return step;
  return writeReady(sink);
}

Status WriterPipeline::encodeAudio(const SampleBuffer& buffer) {
  if (!ticks(buffer.presentationTimeStamp(), audio_->timeBase())) {
    countDrop(DropReason::notPlaceable, MediaType::audio);
    return {};
  }
  auto converted = audio_->convert(buffer);
  if (!converted) return std::move(converted).error();
  const ConvertedAudio run = converted.value();
  const AudioPlacement placement = audioTimeline_->place(run.position, run.count);
  scratch_.clear();
  if (Status step = audio_->queue(placement.silenceBefore, placement.skipFront, placement.keep, scratch_); !step) {
    return step;
  }
  pushPackets(PacketInterleaver::kAudio, scratch_);
  return {};
}

void WriterPipeline::pushPackets(PacketInterleaver::Track track, std::vector<PacketPtr>& packets) {
  for (PacketPtr& packet : packets) {
    PacketInterleaver::Entry entry;
    if (track == PacketInterleaver::kVideo) {
      entry.timeBase = video_->timeBase();
      entry.startsSegment = (packet->flags & AV_PKT_FLAG_KEY) != 0 && forcedKeyFrames_.contains(packet->pts);
      // Frames come out in order, so nothing older can still be asked for.
      forcedKeyFrames_.erase(forcedKeyFrames_.begin(), forcedKeyFrames_.upper_bound(packet->pts));
    } else {
      entry.timeBase = audio_->timeBase();
      entry.startsSegment = audioGrid_ && audioGrid_->forcesKeyFrame(packet->dts);
    }
    entry.packet = std::move(packet);
    interleaver_->push(track, std::move(entry));
  }
  packets.clear();
}

Status WriterPipeline::writeReady(const SegmentSink& sink) {
  if (!muxer_) return {};
  if (!initializationSent_) {
    initializationSent_ = true;
    sink(muxer_->initializationSegment(), AssetSegmentType::initialization);
  }
  while (auto next = interleaver_->pop()) {
    if (next->entry.startsSegment && muxer_->hasMediaSinceCut()) {
      auto bytes = muxer_->cut();
      if (!bytes) return std::move(bytes).error();
      sink(*bytes.value(), AssetSegmentType::separable);
    }
    const int stream = next->track == PacketInterleaver::kVideo ? muxer_->videoStream() : muxer_->audioStream();
    if (Status step = muxer_->write(*next->entry.packet, stream, next->entry.timeBase); !step) return step;
  }
  return {};
}

Status WriterPipeline::finish(const SegmentSink& sink) {
  if (videoConfig_ && !muxer_) {
    // No frame came: the file still gets its tracks, at the expected rate.
    if (Status step = openVideo(MediaTime::invalid(), PixelFormat::yuv420p); !step) return step;
  }
  if (video_) {
    scratch_.clear();
    if (Status step = video_->flush(scratch_); !step) return step;
    pushPackets(PacketInterleaver::kVideo, scratch_);
    interleaver_->endTrack(PacketInterleaver::kVideo);
  }
  if (audio_) {
    // A recording whose video never came: its audio had nothing to start on.
    countDrop(DropReason::beforeFirstVideo, MediaType::audio, earlyAudio_.size());
    earlyAudio_.clear();
    if (audioTimeline_) {
      scratch_.clear();
      if (Status step = audio_->flush(scratch_); !step) return step;
      pushPackets(PacketInterleaver::kAudio, scratch_);
    }
    interleaver_->endTrack(PacketInterleaver::kAudio);
  }
  if (Status step = writeReady(sink); !step) return step;
  if (muxer_->hasMediaSinceCut()) {
    auto bytes = muxer_->cut();
    if (!bytes) return std::move(bytes).error();
    sink(*bytes.value(), AssetSegmentType::separable);
  }
  auto rest = muxer_->finish();
  if (!rest) return std::move(rest).error();
  const auto* bytes = rest.value();
  if (!bytes->empty()) sink(*bytes, AssetSegmentType::separable);
  return {};
}

}  // namespace platform
