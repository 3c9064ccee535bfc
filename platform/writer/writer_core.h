#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/mutex.h"
#include "platform/writer/asset_writer.h"
#include "platform/writer/ffmpeg_asset_writer_input.h"
#include "platform/writer/work_signal.h"
#include "platform/writer/writer_pipeline.h"

namespace platform {

// The state of one FFmpeg asset writer, shared by the writer object and its
// thread so that the thread can outlive the object (a finish completion may
// drop the writer's last reference on that very thread).
// Thread-safe: configured and fed from any thread; run() is the writer's
// thread and alone opens and touches the pipeline.
class WriterCore {
 public:
  WriterCore(AssetWriter& owner, std::string contentType);

  void addInput(std::shared_ptr<AssetWriterInput> input);
  void setPreferredOutputSegmentInterval(MediaTime interval);
  void setInitialSegmentStartTime(MediaTime time);
  void setDelegate(AssetWriterDelegate* delegate);
  // Checks the settings and makes the inputs take buffers; cheap for the
  // caller. The thread opens the encoders and the muxer, then delivers the
  // initialization segment first; a failed open fails the writer there.
  bool startWriting();
  void startSessionAtSourceTime(MediaTime time);
  AssetWriterStatus status() const { return status_.load(); }
  std::optional<Error> error() const;
  // Only the first request counts.
  void requestFinish(std::function<void()> completion);
  // The writer object is going away: stop without delivering anything more.
  void shutDown();

  // The writer's thread.
  void run();

 private:
  struct Snapshot {
    bool shutDown = false;
    bool finishRequested = false;
    MediaTime sessionStart;
  };
  Snapshot snapshot() const;
  void fail(Error error);
  void deliver(std::span<const std::uint8_t> bytes, AssetSegmentType type);
  void complete(AssetWriterStatus finalStatus);
  Status processNextBuffer(WriterPipeline& pipeline, const Snapshot& state, bool& processed);
  Status configurationError() const LENSMOOR_REQUIRES(mutex_);
  // For the ownership checks of the writer's thread's own steps.
  bool onWriterThread() const { return writerThread_.load() == std::this_thread::get_id(); }
  // The writer's thread: the pipeline that startWriting configured, or
  // nothing (not started, or failed).
  std::unique_ptr<WriterPipeline> openPipeline();

  const std::string contentType_;
  const std::shared_ptr<WorkSignal> signal_ = std::make_shared<WorkSignal>();
  std::atomic<AssetWriterStatus> status_{AssetWriterStatus::unknown};

  mutable Mutex mutex_;
  AssetWriter* owner_ LENSMOOR_GUARDED_BY(mutex_);  // cleared by shutDown
  AssetWriterDelegate* delegate_ LENSMOOR_GUARDED_BY(mutex_) = nullptr;
  std::optional<Error> error_ LENSMOOR_GUARDED_BY(mutex_);
  std::shared_ptr<FfmpegAssetWriterInput> videoInput_ LENSMOOR_GUARDED_BY(mutex_);
  std::shared_ptr<FfmpegAssetWriterInput> audioInput_ LENSMOOR_GUARDED_BY(mutex_);
  std::optional<std::string> inputProblem_ LENSMOOR_GUARDED_BY(mutex_);
  MediaTime segmentInterval_ LENSMOOR_GUARDED_BY(mutex_) = MediaTime::make(1, 1);
  MediaTime initialSegmentStart_ LENSMOOR_GUARDED_BY(mutex_) = MediaTime::zero();
  MediaTime sessionStart_ LENSMOOR_GUARDED_BY(mutex_) = MediaTime::zero();
  bool finishRequested_ LENSMOOR_GUARDED_BY(mutex_) = false;
  bool shutDown_ LENSMOOR_GUARDED_BY(mutex_) = false;
  std::function<void()> completion_ LENSMOOR_GUARDED_BY(mutex_);

  // Set by startWriting; taken by the thread, which alone owns the pipeline.
  std::optional<PipelineConfig> pipelineConfig_ LENSMOOR_GUARDED_BY(mutex_);
  // The thread that runs run(), once it has begun.
  std::atomic<std::thread::id> writerThread_{};
};

}  // namespace platform
