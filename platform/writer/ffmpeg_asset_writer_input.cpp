#include "platform/writer/ffmpeg_asset_writer_input.h"

namespace platform {
namespace {

// Backlog sizes. Video: 8 frames, a quarter second at 30 fps, rides over a
// key frame or a segment delivery that takes longer than one frame interval
// while holding at most 8 frames (1.4 MB each at 720p). Audio: capture
// buffers hold 10 to 43 ms, so 32 of them cover the same quarter second or
// more in a few hundred kilobytes.
constexpr std::size_t kVideoBacklog = 8;
constexpr std::size_t kAudioBacklog = 32;

}  // namespace

FfmpegAssetWriterInput::FfmpegAssetWriterInput(MediaType mediaType, Settings outputSettings)
    : mediaType_(mediaType),
      outputSettings_(std::move(outputSettings)),
      capacity_(mediaType == MediaType::video ? kVideoBacklog : kAudioBacklog) {}

void FfmpegAssetWriterInput::setExpectsMediaDataInRealTime(bool realTime) {
  // Every input already behaves as a live one (it never blocks); the flag
  // is kept for those who ask.
  std::lock_guard lock(mutex_);
  realTime_ = realTime;
}

bool FfmpegAssetWriterInput::isReadyForMoreMediaData() const {
  std::lock_guard lock(mutex_);
  return accepting_ && backlog_.size() < capacity_;
}

bool FfmpegAssetWriterInput::appendSampleBuffer(SampleBufferRef buffer) {
  if (!buffer || buffer->formatDescription().mediaType() != mediaType_) return false;
  std::shared_ptr<WorkSignal> signal;
  {
    std::lock_guard lock(mutex_);
    if (!accepting_ || backlog_.size() >= capacity_) return false;
    backlog_.push_back(std::move(buffer));
    signal = signal_;
  }
  if (signal) signal->notify();
  return true;
}

void FfmpegAssetWriterInput::attach(std::shared_ptr<WorkSignal> signal) {
  std::lock_guard lock(mutex_);
  signal_ = std::move(signal);
}

void FfmpegAssetWriterInput::setAccepting(bool accepting) {
  std::lock_guard lock(mutex_);
  accepting_ = accepting;
}

std::optional<MediaTime> FfmpegAssetWriterInput::frontTime() const {
  std::lock_guard lock(mutex_);
  if (backlog_.empty()) return std::nullopt;
  return backlog_.front()->presentationTimeStamp();
}

SampleBufferRef FfmpegAssetWriterInput::takeFront() {
  std::lock_guard lock(mutex_);
  if (backlog_.empty()) return nullptr;
  SampleBufferRef buffer = std::move(backlog_.front());
  backlog_.pop_front();
  return buffer;
}

void FfmpegAssetWriterInput::discardAll() {
  std::lock_guard lock(mutex_);
  backlog_.clear();
}

}  // namespace platform
