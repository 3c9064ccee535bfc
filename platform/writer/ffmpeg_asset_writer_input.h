#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include "platform/foundation/mutex.h"
#include "platform/media/settings.h"
#include "platform/writer/asset_writer.h"
#include "platform/writer/work_signal.h"

namespace platform {

// A writer input with a small bounded backlog: appending only queues the
// buffer and wakes the writer's thread, which encodes it later; a full
// backlog makes the input not ready, so a writer that falls behind shows it
// at once instead of piling up frames.
// Thread-safe: appended to from a capture queue, drained by the writer's
// thread.
class FfmpegAssetWriterInput final : public AssetWriterInput {
 public:
  FfmpegAssetWriterInput(MediaType mediaType, Settings outputSettings);

  MediaType mediaType() const override { return mediaType_; }
  void setExpectsMediaDataInRealTime(bool realTime) override;
  bool isReadyForMoreMediaData() const override;
  bool appendSampleBuffer(SampleBufferRef buffer) override;

  const Settings& outputSettings() const { return outputSettings_; }
  bool expectsMediaDataInRealTime() const {
    MutexLock lock(mutex_);
    return realTime_;
  }
  std::size_t capacity() const { return capacity_; }

  // --- The writer's side. ---
  // closed: not started, failed or done; open: buffers are taken and wake
  // `signal`; finishing: nothing more is taken, but the input still reports
  // room, so that a capture queue racing the stop does not take a finishing
  // writer for one that cannot keep up.
  enum class Intake { closed, open, finishing };
  void attach(std::shared_ptr<WorkSignal> signal);
  void setIntake(Intake intake);
  // Presentation time of the oldest queued buffer.
  std::optional<MediaTime> frontTime() const;
  SampleBufferRef takeFront();
  // Returns how many buffers were discarded.
  std::size_t discardAll();

 private:
  const MediaType mediaType_;
  const Settings outputSettings_;
  const std::size_t capacity_;
  mutable Mutex mutex_;
  std::deque<SampleBufferRef> backlog_ LENSMOOR_GUARDED_BY(mutex_);
  std::shared_ptr<WorkSignal> signal_ LENSMOOR_GUARDED_BY(mutex_);
  Intake intake_ LENSMOOR_GUARDED_BY(mutex_) = Intake::closed;
  bool realTime_ LENSMOOR_GUARDED_BY(mutex_) = false;
};

}  // namespace platform
