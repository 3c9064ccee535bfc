#include "platform/writer/ffmpeg_asset_writer_input.h"

namespace platform {
namespace {

// Backlog sizes. The first frames of a recording wait here while the
// writer's thread opens the encoders and the muxer (35-96 ms on an idle
// machine, over a second on one loaded four times over), and later ones
// while a key frame or a segment delivery takes longer than a frame
// interval. Video: 16 frames, half a second at 30 fps and a quarter at 60;
// the frames are the camera's own (no copy), so the backlog costs memory
// only while it is full: at most 29 MB at 720p YUYV, none in a take that
// keeps up (its peak is one or two frames). Audio: it also waits for the
// first video frame, which opens the file, and a camera can start a second
// or more after its microphone; capture buffers hold 10 to 43 ms and a few
// kilobytes, so 256 of them keep 2.5 s or more of sound in about a megabyte
// instead of losing it.
constexpr std::size_t kVideoBacklog = 16;
constexpr std::size_t kAudioBacklog = 256;

}  // namespace

FfmpegAssetWriterInput::FfmpegAssetWriterInput(MediaType mediaType, Settings outputSettings)
    : mediaType_(mediaType),
      outputSettings_(std::move(outputSettings)),
      capacity_(mediaType == MediaType::video ? kVideoBacklog : kAudioBacklog) {}

void FfmpegAssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) {
  // Every input already behaves as a live one (it never blocks); the flag
  // is kept for those who ask.
  MutexLock lock(mutex_);
  realTime_ = realTime;
}

bool FfmpegAssetWriterInput::isReadyForMoreMediaData() const {
  MutexLock lock(mutex_);
  return intake_ != Intake::closed && backlog_.size() < capacity_;
}

bool FfmpegAssetWriterInput::appendSampleBuffer(SampleBufferRef buffer) {
  if (!buffer || buffer->formatDescription().mediaType() != mediaType_) return false;
  std::shared_ptr<WorkSignal> signal;
  {
    MutexLock lock(mutex_);
    if (intake_ != Intake::open || backlog_.size() >= capacity_) return false;
    backlog_.push_back(std::move(buffer));
    signal = signal_;
  }
  if (signal) signal->notify();
  return true;
}

void FfmpegAssetWriterInput::attach(std::shared_ptr<WorkSignal> signal) {
  MutexLock lock(mutex_);
  signal_ = std::move(signal);
}

void FfmpegAssetWriterInput::setIntake(Intake intake) {
  MutexLock lock(mutex_);
  intake_ = intake;
}

std::optional<MediaTime> FfmpegAssetWriterInput::frontTime() const {
  MutexLock lock(mutex_);
  if (backlog_.empty()) return std::nullopt;
  return backlog_.front()->presentationTimeStamp();
}

SampleBufferRef FfmpegAssetWriterInput::takeFront() {
  MutexLock lock(mutex_);
  if (backlog_.empty()) return nullptr;
  SampleBufferRef buffer = std::move(backlog_.front());
  backlog_.pop_front();
  return buffer;
}

std::size_t FfmpegAssetWriterInput::discardAll() {
  MutexLock lock(mutex_);
  const std::size_t discarded = backlog_.size();
  backlog_.clear();
  return discarded;
}

}  // namespace platform
