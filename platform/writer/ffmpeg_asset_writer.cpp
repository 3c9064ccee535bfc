#include "platform/writer/ffmpeg_asset_writer.h"

#include "platform/dispatch/thread_name.h"

namespace platform {

FfmpegAssetWriter::FfmpegAssetWriter(std::string contentType)
    : core_(std::make_shared<WriterCore>(*this, std::move(contentType))) {}

FfmpegAssetWriter::~FfmpegAssetWriter() {
  core_->shutDown();
  MutexLock lock(threadMutex_);
  if (!thread_.joinable()) return;
  // Destroyed by the finish completion (or a delegate call) on the writer's
  // own thread: it cannot join itself; it ends on its own, holding the core.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void FfmpegAssetWriter::ensureThread() {
  MutexLock lock(threadMutex_);
  if (thread_.joinable()) return;
  thread_ = std::thread([core = core_] {
    setCurrentThreadName("writer");
    // Same priority as capture: a lower one made the writer fall behind its
    // backlog whenever other processes kept the cores busy.
    core->run();
  });
}

void FfmpegAssetWriter::addInput(std::shared_ptr<AssetWriterInput> input) { core_->addInput(std::move(input)); }

void FfmpegAssetWriter::setOutputFileTypeProfile(FileTypeProfile /*profile*/) {}

void FfmpegAssetWriter::setPreferredOutputSegmentInterval(MediaTime interval) {
  core_->setPreferredOutputSegmentInterval(interval);
}

void FfmpegAssetWriter::setInitialSegmentStartTime(MediaTime time) { core_->setInitialSegmentStartTime(time); }

void FfmpegAssetWriter::setDelegate(AssetWriterDelegate* delegate) { core_->setDelegate(delegate); }

bool FfmpegAssetWriter::startWriting() {
  const bool started = core_->startWriting();
  if (started) ensureThread();
  return started;
}

void FfmpegAssetWriter::startSessionAtSourceTime(MediaTime time) { core_->startSessionAtSourceTime(time); }

AssetWriterStatus FfmpegAssetWriter::status() const { return core_->status(); }

std::optional<Error> FfmpegAssetWriter::error() const { return core_->error(); }

void FfmpegAssetWriter::finishWriting(std::function<void()> completion) {
  core_->requestFinish(std::move(completion));
  ensureThread();
}

}  // namespace platform
