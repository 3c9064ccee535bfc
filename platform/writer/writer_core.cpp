/*
 * Runs one FFmpeg asset writer across caller threads and the writer's thread. Callers set inputs
 * and settings under the mutex, and startWriting checks them and stores a PipelineConfig. run() on
 * the writer's thread takes that config, opens the pipeline, and feeds it the earliest buffered
 * sample of the two inputs, one at a time. Each loop reads the WorkSignal generation before it
 * looks for work, so a notify from the inputs, requestFinish or shutDown that arrives in between
 * is not lost. Finishing flushes the pipeline and runs the completion once; shutDown stops the
 * loop without further delivery or completion.
 */
#include "platform/writer/writer_core.h"

#include "platform/dispatch/dcheck.h"
#include "platform/media/drop_counter.h"
#include "platform/writer/encoder_config.h"

namespace platform {

WriterCore::WriterCore(AssetWriter& owner, std::string contentType)
    : contentType_(std::move(contentType)), owner_(&owner) {}

void WriterCore::addInput(std::shared_ptr<AssetWriterInput> input) {
  MutexLock lock(mutex_);
  // Inputs are accepted only before writing starts; a null input is ignored without recording a
  // problem.
  if (status_.load() != AssetWriterStatus::unknown || !input) return;
  auto ours = std::dynamic_pointer_cast<FfmpegAssetWriterInput>(input);
  if (!ours) {
    inputProblem_ = "asset writer cannot take an input it did not make";
    return;
  }
  // The slot is chosen by media type, so a second input of the same type is rejected and reported
  // later by configurationError.
  auto& slot = ours->mediaType() == MediaType::video ? videoInput_ : audioInput_;
  if (slot) {
    inputProblem_ = "asset writer takes one video and one audio input";
    return;
  }
  slot = std::move(ours);
}

void WriterCore::setPreferredOutputSegmentInterval(MediaTime interval) {
  MutexLock lock(mutex_);
  // An invalid, zero or negative interval is ignored and the one-second default stays.
  if (interval.isValid() && interval > MediaTime::zero()) segmentInterval_ = interval;
}

void WriterCore::setInitialSegmentStartTime(MediaTime time) {
  MutexLock lock(mutex_);
  if (time.isValid()) initialSegmentStart_ = time;
}

void WriterCore::setDelegate(AssetWriterDelegate* delegate) {
  MutexLock lock(mutex_);
  delegate_ = delegate;
}

Status WriterCore::configurationError() const {
  if (contentType_ != kFileTypeMPEG4) {
    return Error{"asset writer cannot write content type \"" + contentType_ + "\""};
  }
  if (inputProblem_) return Error{*inputProblem_};
  if (!videoInput_ && !audioInput_) return Error{"asset writer has no input"};
  return {};
}

bool WriterCore::startWriting() {
  MutexLock lock(mutex_);
  if (status_.load() != AssetWriterStatus::unknown || finishRequested_ || shutDown_) return false;
  Status problem = configurationError();
  PipelineConfig config;
  config.segmentInterval = segmentInterval_;
  config.gridOrigin = initialSegmentStart_;
  // Status is true on success, so each encoder config is built only while no earlier check has
  // failed, and the first error found is kept.
  if (problem && videoInput_) {
    auto video = videoEncoderConfig(videoInput_->outputSettings());
    if (!video) {
      problem = std::move(video).error();
    } else {
      config.video = video.value();
    }
  }
  if (problem && audioInput_) {
    auto audio = audioEncoderConfig(audioInput_->outputSettings());
    if (!audio) {
      problem = std::move(audio).error();
    } else {
      config.audio = audio.value();
    }
  }
  if (!problem) {
    error_ = std::move(problem).error();
    status_ = AssetWriterStatus::failed;
    return false;
  }
  // The encoders and the muxer open on the writer's thread: opening them
  // costs tens of milliseconds, which the caller (a capture queue) must not
  // spend. The inputs take buffers from now on and hold them meanwhile.
  pipelineConfig_ = config;
  // The initializer list may hold null entries when only one medium is configured; those are
  // skipped.
  for (auto* input : {videoInput_.get(), audioInput_.get()}) {
    if (input == nullptr) continue;
    input->attach(signal_);
    input->setIntake(FfmpegAssetWriterInput::Intake::open);
  }
  status_ = AssetWriterStatus::writing;
  return true;
}

void WriterCore::startSessionAtSourceTime(MediaTime time) {
  {
    MutexLock lock(mutex_);
    if (time.isValid()) sessionStart_ = time;
  }
  signal_->notify();
}

std::optional<Error> WriterCore::error() const {
  MutexLock lock(mutex_);
  return error_;
}

void WriterCore::requestFinish(std::function<void()> completion) {
  {
    MutexLock lock(mutex_);
    if (finishRequested_) return;
    finishRequested_ = true;
    completion_ = std::move(completion);
    // Nothing is taken after the request; what was appended is drained.
    if (status_.load() == AssetWriterStatus::writing) {
      for (auto* input : {videoInput_.get(), audioInput_.get()}) {
        if (input != nullptr) input->setIntake(FfmpegAssetWriterInput::Intake::finishing);
      }
    }
  }
  signal_->notify();
}

void WriterCore::shutDown() {
  {
    MutexLock lock(mutex_);
    shutDown_ = true;
    owner_ = nullptr;
    for (auto* input : {videoInput_.get(), audioInput_.get()}) {
      if (input != nullptr) input->setIntake(FfmpegAssetWriterInput::Intake::closed);
    }
  }
  signal_->notify();
}

WriterCore::Snapshot WriterCore::snapshot() const {
  MutexLock lock(mutex_);
  return Snapshot{shutDown_, finishRequested_, sessionStart_};
}

void WriterCore::fail(Error error) {
  MutexLock lock(mutex_);
  if (!error_) error_ = std::move(error);
  status_ = AssetWriterStatus::failed;
  for (auto* input : {videoInput_.get(), audioInput_.get()}) {
    if (input == nullptr) continue;
    input->setIntake(FfmpegAssetWriterInput::Intake::closed);
    countDrop(DropReason::writerFailed, input->mediaType(), input->discardAll());
  }
}

void WriterCore::deliver(std::span<const std::uint8_t> bytes, AssetSegmentType type) {
  LENSMOOR_DCHECK(onWriterThread());
  AssetWriterDelegate* delegate = nullptr;
  AssetWriter* owner = nullptr;
  {
    MutexLock lock(mutex_);
    // The delegate and owner are copied under the lock and called outside it, so the delegate may
    // call back into the writer without deadlocking.
    if (shutDown_) return;
    delegate = delegate_;
    owner = owner_;
  }
  if (delegate != nullptr && owner != nullptr) {
    delegate->assetWriter(*owner, bytes, static_cast<int>(type));
  }
}

void WriterCore::complete(AssetWriterStatus finalStatus) {
  LENSMOOR_DCHECK(onWriterThread());
  std::function<void()> completion;
  {
    MutexLock lock(mutex_);
    // A failure recorded earlier is never overwritten by completed.
    if (status_.load() != AssetWriterStatus::failed) status_ = finalStatus;
    completion = std::move(completion_);
    completion_ = nullptr;
    for (auto* input : {videoInput_.get(), audioInput_.get()}) {
      if (input == nullptr) continue;
      input->setIntake(FfmpegAssetWriterInput::Intake::closed);
      input->discardAll();
    }
    // After shutDown the completion is dropped without being called, because the owner is gone.
    if (shutDown_) return;
  }
  // May drop the writer's last reference; nothing of the writer object is
  // touched after it.
  if (completion) completion();
}

Status WriterCore::processNextBuffer(WriterPipeline& pipeline, const Snapshot& state, bool& processed) {
  // The earlier of the two inputs' oldest buffers goes first, so that the
  // encoders see the two media in about capture order.
  processed = false;
  std::shared_ptr<FfmpegAssetWriterInput> video;
  std::shared_ptr<FfmpegAssetWriterInput> audio;
  {
    MutexLock lock(mutex_);
    video = videoInput_;
    audio = audioInput_;
  }
  // Ties go to video (<= below); if either input is empty, the other input's buffer is taken
  // alone.
  const auto videoTime = video ? video->frontTime() : std::nullopt;
  const auto audioTime = audio ? audio->frontTime() : std::nullopt;
  if (!videoTime && !audioTime) return {};
  processed = true;
  pipeline.setSessionStart(state.sessionStart);
  const auto sink = [this](std::span<const std::uint8_t> bytes, AssetSegmentType type) { deliver(bytes, type); };
  if (videoTime && (!audioTime || *videoTime <= *audioTime)) {
    // The reference keeps the buffer alive while appendVideo reads it, after the input has
    // released it.
    const SampleBufferRef buffer = video->takeFront();
    return pipeline.appendVideo(*buffer, sink);
  }
  return pipeline.appendAudio(audio->takeFront(), sink);
}

std::unique_ptr<WriterPipeline> WriterCore::openPipeline() {
  LENSMOOR_DCHECK(onWriterThread());
  std::optional<PipelineConfig> config;
  {
    MutexLock lock(mutex_);
    // A moved-from optional stays engaged, so the reset is what makes the config usable only once.
    config = std::move(pipelineConfig_);
    pipelineConfig_.reset();
    if (shutDown_) return nullptr;  // the writer went away before its thread ran
  }
  // A writer that failed in startWriting never stored a config, so the loop runs without a
  // pipeline and only waits to finish or shut down.
  if (!config) return nullptr;  // never started, or failed at the start
  auto opened = WriterPipeline::open(*config);
  if (!opened) {
    fail(std::move(opened).error());
    return nullptr;
  }
  return std::move(opened).value();
}

void WriterCore::run() {
  writerThread_.store(std::this_thread::get_id());
  const std::unique_ptr<WriterPipeline> owned = openPipeline();
  WriterPipeline* const pipeline = owned.get();
  for (;;) {
    // For example, if notify bumps the generation from 4 to 5 after this read, waitPast(4) returns
    // at once instead of sleeping.
    const std::uint64_t seen = signal_->generation();
    const Snapshot state = snapshot();
    if (state.shutDown) return;
    const bool failed = status_.load() == AssetWriterStatus::failed;
    if (!failed && pipeline != nullptr) {
      bool processed = false;
      if (Status step = processNextBuffer(*pipeline, state, processed); !step) {
        fail(std::move(step).error());
        // After a failure the next pass skips processing because the status is failed, and the
        // loop then waits for the finish request.
        continue;
      }
      // Buffers are drained before a finish request is acted on, so everything appended before the
      // request is written.
      if (processed) continue;
    }
    if (state.finishRequested) {
      if (!failed && pipeline != nullptr) {
        const auto sink = [this](std::span<const std::uint8_t> bytes, AssetSegmentType type) { deliver(bytes, type); };
        if (Status finished = pipeline->finish(sink); !finished) fail(std::move(finished).error());
      }
      // With no pipeline the status is passed through unchanged, so a writer that never opened
      // does not report completed.
      complete(pipeline != nullptr ? AssetWriterStatus::completed : status_.load());
      return;
    }
    signal_->waitPast(seen);
  }
}

}  // namespace platform
