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
std::optional<std::int64_t> ticks(const MediaTime& time, AVRational timeBase,
                                  AVRounding rounding = AV_ROUND_NEAR_INF) {
  if (!time.isValid() || (time.flags & (MediaTime::kPositiveInfinity | MediaTime::kNegativeInfinity))) {
    return std::nullopt;
  }
  return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase, rounding);
}

}  // namespace

std::variant<std::unique_ptr<WriterPipeline>, Error> WriterPipeline::open(const PipelineConfig& config) {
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
    if (auto* error = std::get_if<Error>(&opened)) return *error;
    pipeline->audio_ = std::move(std::get<std::unique_ptr<AudioEncoder>>(opened));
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
    if (auto error = pipeline->openMuxer()) return *error;
  }
  return pipeline;
}

std::optional<Error> WriterPipeline::openVideo(MediaTime frameDuration, PixelFormat inputFormat) {
  if (!video_) {
    auto opened = VideoEncoder::open(*videoConfig_, keyFrameIntervalTicks_, frameDuration, inputFormat);
    if (auto* error = std::get_if<Error>(&opened)) return *error;
    video_ = std::move(std::get<std::unique_ptr<VideoEncoder>>(opened));
  }
  return openMuxer();
}

std::optional<Error> WriterPipeline::openMuxer() {
  auto muxer = FragmentMuxer::open(video_ ? &video_->context() : nullptr, audio_ ? &audio_->context() : nullptr);
  if (auto* error = std::get_if<Error>(&muxer)) return *error;
  muxer_ = std::move(std::get<std::unique_ptr<FragmentMuxer>>(muxer));
  return std::nullopt;
}

std::optional<Error> WriterPipeline::appendVideo(const SampleBuffer& buffer, const SegmentSink& sink) {
  if (!videoConfig_) return std::nullopt;
  const AVRational videoBase{1, VideoEncoder::kTimescale};
  const auto pts = ticks(buffer.presentationTimeStamp(), videoBase);
  const auto start = ticks(sessionStart_, videoBase, AV_ROUND_UP);
  // Frames without a time, before the session or not after the previous
  // frame cannot be placed on the track.
  if (!pts || (start && *pts < *start) || (lastVideoPts_ && *pts <= *lastVideoPts_)) {
    countDrop(DropReason::notPlaceable, MediaType::video);
    return std::nullopt;
  }
  const bool first = !lastVideoPts_;
  if (!muxer_) {
    const VideoFormat* format = buffer.formatDescription().video();
    const PixelFormat layout = format ? format->pixelFormat : PixelFormat::yuv420p;
    if (auto error = openVideo(buffer.duration(), layout)) return error;
  }
  lastVideoPts_ = pts;
  const bool force = videoGrid_->forcesKeyFrame(*pts);
  if (force) forcedKeyFrames_.insert(*pts);
  scratch_.clear();
  if (auto error = video_->encode(buffer, *pts, force, scratch_)) return error;
  pushPackets(PacketInterleaver::kVideo, scratch_);
  if (first && audio_) {
    if (auto error = startAudioTrack(*pts)) return error;
  }
  return writeReady(sink);
}

std::optional<Error> WriterPipeline::startAudioTrack(std::int64_t videoPts) {
  // The first real sample sits on the first video frame, rounded up so that
  // none precedes it; the priming before it is skipped by the edit list.
  const std::int64_t start = av_rescale_q_rnd(videoPts, video_->timeBase(), audio_->timeBase(), AV_ROUND_UP) +
                             audio_->primingSamples();
  audio_->start(start);
  audioTimeline_.emplace(start, av_rescale_q(1, kAudioJitterTolerance, audio_->timeBase()));
  while (!earlyAudio_.empty()) {
    const SampleBufferRef buffer = std::move(earlyAudio_.front());
    earlyAudio_.pop_front();
    if (auto error = encodeAudio(*buffer)) return error;
  }
  return std::nullopt;
}

std::optional<Error> WriterPipeline::appendAudio(const SampleBufferRef& buffer, const SegmentSink& sink) {
  if (!audio_ || !buffer) return std::nullopt;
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
    return std::nullopt;
  }
  if (!audioTimeline_) {
    // Audio alone: the track starts with the first buffer after the session
    // start.
    const auto position = ticks(buffer->presentationTimeStamp(), audio_->timeBase());
    const auto start = ticks(sessionStart_, audio_->timeBase(), AV_ROUND_UP).value_or(0);
    if (!position) {
      countDrop(DropReason::notPlaceable, MediaType::audio);
      return std::nullopt;
    }
    const std::int64_t first = std::max(*position, start) + audio_->primingSamples();
    audio_->start(first);
    audioTimeline_.emplace(first, av_rescale_q(1, kAudioJitterTolerance, audio_->timeBase()));
  }
  if (auto error = encodeAudio(*buffer)) return error;
  return writeReady(sink);
}

std::optional<Error> WriterPipeline::encodeAudio(const SampleBuffer& buffer) {
  if (!ticks(buffer.presentationTimeStamp(), audio_->timeBase())) {
    countDrop(DropReason::notPlaceable, MediaType::audio);
    return std::nullopt;
  }
  auto converted = audio_->convert(buffer);
  if (auto* error = std::get_if<Error>(&converted)) return *error;
  const ConvertedAudio run = std::get<ConvertedAudio>(converted);
  const AudioPlacement placement = audioTimeline_->place(run.position, run.count);
  scratch_.clear();
  if (auto error = audio_->queue(placement.silenceBefore, placement.skipFront, placement.keep, scratch_)) {
    return error;
  }
  pushPackets(PacketInterleaver::kAudio, scratch_);
  return std::nullopt;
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

std::optional<Error> WriterPipeline::writeReady(const SegmentSink& sink) {
  if (!muxer_) return std::nullopt;
  if (!initializationSent_) {
    initializationSent_ = true;
    sink(muxer_->initializationSegment(), AssetSegmentType::initialization);
  }
  while (auto next = interleaver_->pop()) {
    if (next->entry.startsSegment && muxer_->hasMediaSinceCut()) {
      auto bytes = muxer_->cut();
      if (auto* error = std::get_if<Error>(&bytes)) return *error;
      sink(*std::get<const std::vector<std::uint8_t>*>(bytes), AssetSegmentType::separable);
    }
    const int stream =
        next->track == PacketInterleaver::kVideo ? muxer_->videoStream() : muxer_->audioStream();
    if (auto error = muxer_->write(*next->entry.packet, stream, next->entry.timeBase)) return error;
  }
  return std::nullopt;
}

std::optional<Error> WriterPipeline::finish(const SegmentSink& sink) {
  if (videoConfig_ && !muxer_) {
    // No frame came: the file still gets its tracks, at the expected rate.
    if (auto error = openVideo(MediaTime::invalid(), PixelFormat::yuv420p)) return error;
  }
  if (video_) {
    scratch_.clear();
    if (auto error = video_->flush(scratch_)) return error;
    pushPackets(PacketInterleaver::kVideo, scratch_);
    interleaver_->endTrack(PacketInterleaver::kVideo);
  }
  if (audio_) {
    // A recording whose video never came: its audio had nothing to start on.
    countDrop(DropReason::beforeFirstVideo, MediaType::audio, earlyAudio_.size());
    earlyAudio_.clear();
    if (audioTimeline_) {
      scratch_.clear();
      if (auto error = audio_->flush(scratch_)) return error;
      pushPackets(PacketInterleaver::kAudio, scratch_);
    }
    interleaver_->endTrack(PacketInterleaver::kAudio);
  }
  if (auto error = writeReady(sink)) return error;
  if (muxer_->hasMediaSinceCut()) {
    auto bytes = muxer_->cut();
    if (auto* error = std::get_if<Error>(&bytes)) return *error;
    sink(*std::get<const std::vector<std::uint8_t>*>(bytes), AssetSegmentType::separable);
  }
  auto rest = muxer_->finish();
  if (auto* error = std::get_if<Error>(&rest)) return *error;
  const auto* bytes = std::get<const std::vector<std::uint8_t>*>(rest);
  if (!bytes->empty()) sink(*bytes, AssetSegmentType::separable);
  return std::nullopt;
}

}  // namespace platform
