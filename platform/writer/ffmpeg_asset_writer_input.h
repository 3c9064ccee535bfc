#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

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
    std::lock_guard lock(mutex_);
    return realTime_;
  }
  std::size_t capacity() const { return capacity_; }

  // --- The writer's side. ---
  // Buffers are taken only while the writer accepts them (writing, not
  // finishing); appends then wake `signal`.
  void attach(std::shared_ptr<WorkSignal> signal);
  void setAccepting(bool accepting);
  // Presentation time of the oldest queued buffer.
  std::optional<MediaTime> frontTime() const;
  SampleBufferRef takeFront();
  void discardAll();

 private:
  const MediaType mediaType_;
  const Settings outputSettings_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<SampleBufferRef> backlog_;
  std::shared_ptr<WorkSignal> signal_;
  bool accepting_ = false;
  bool realTime_ = false;
};

}  // namespace platform
