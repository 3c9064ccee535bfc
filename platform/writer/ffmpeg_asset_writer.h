#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/mutex.h"
#include "platform/writer/asset_writer.h"
#include "platform/writer/writer_core.h"

namespace platform {

// The asset writer on FFmpeg: H.264 (libx264) and AAC in fragmented MPEG-4,
// delivered segment by segment to its delegate. Opening the encoders and the
// muxer, encoding, muxing, delivery and the finish completion run on the
// writer's own thread ("writer"), started by startWriting (or by a finish
// request that comes first), so that starting costs its caller next to
// nothing.
// Thread-safe: configured by its creator, fed from capture queues, finished
// from any queue; it may be destroyed on its own thread (from the finish
// completion), which then detaches and ends on its own.
class FfmpegAssetWriter final : public AssetWriter {
 public:
  explicit FfmpegAssetWriter(std::string contentType);
  ~FfmpegAssetWriter() override;
  FfmpegAssetWriter(const FfmpegAssetWriter&) = delete;
  FfmpegAssetWriter& operator=(const FfmpegAssetWriter&) = delete;

  void addInput(std::shared_ptr<AssetWriterInput> input) override;
  // The output is always fragmented: the writer has no file of its own.
  void setOutputFileTypeProfile(FileTypeProfile profile) override;
  void setPreferredOutputSegmentInterval(MediaTime interval) override;
  void setInitialSegmentStartTime(MediaTime time) override;
  void setDelegate(AssetWriterDelegate* delegate) override;
  bool startWriting() override;
  void startSessionAtSourceTime(MediaTime time) override;
  AssetWriterStatus status() const override;
  std::optional<Error> error() const override;
  void finishWriting(std::function<void()> completion) override;

 private:
  void ensureThread() LENSMOOR_EXCLUDES(threadMutex_);

  const std::shared_ptr<WriterCore> core_;
  Mutex threadMutex_;
  std::thread thread_ LENSMOOR_GUARDED_BY(threadMutex_);
};

}  // namespace platform
