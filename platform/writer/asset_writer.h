#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/error.h"
#include "platform/media/format_description.h"
#include "platform/media/media_time.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/settings.h"

namespace platform {

enum class AssetWriterStatus { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };
enum class AssetSegmentType { initialization = 1, separable = 2 };
enum class FileTypeProfile { none, mpeg4AppleHLS };

class AssetWriter;

// Receives the output of a writer that has no file of its own: every
// segment, one at a time and in order, on the writer's thread.
class AssetWriterDelegate {
 public:
  virtual void assetWriter(AssetWriter& writer, std::span<const std::uint8_t> segmentData, int segmentType) = 0;

 protected:
  ~AssetWriterDelegate() = default;
};

// One medium's way into a writer, made from a settings map.
// Thread-safe: appended to from one capture queue while the writer's thread
// drains it.
class AssetWriterInput {
 public:
  virtual ~AssetWriterInput() = default;
  virtual MediaType mediaType() const = 0;
  virtual void setExpectsMediaDataInRealTime(bool realTime) = 0;
  // False before the start, once the writer has failed or ended, and while
  // the input's small backlog is full. A finishing writer's input still
  // reports room (it is not behind) but takes nothing more.
  virtual bool isReadyForMoreMediaData() const = 0;
  // Never blocks on encoding; false when the buffer was refused.
  virtual bool appendSampleBuffer(SampleBufferRef buffer) = 0;
};

// Encodes and fragments into MPEG-4 segments delivered to its delegate.
// Thread-safe: configured by its creator, fed from capture queues, finished
// from whichever queue takes the stop. Its delegate and completion run on
// its own thread.
class AssetWriter {
 public:
  virtual ~AssetWriter() = default;
  virtual void addInput(std::shared_ptr<AssetWriterInput> input) = 0;
  virtual void setOutputFileTypeProfile(FileTypeProfile profile) = 0;
  virtual void setPreferredOutputSegmentInterval(MediaTime interval) = 0;
  virtual void setInitialSegmentStartTime(MediaTime time) = 0;
  // Not owned; must outlive the writer's last delivery (the finish completion).
  virtual void setDelegate(AssetWriterDelegate* delegate) = 0;
  virtual bool startWriting() = 0;
  virtual void startSessionAtSourceTime(MediaTime time) = 0;
  virtual AssetWriterStatus status() const = 0;
  // Present once the status is failed.
  virtual std::optional<Error> error() const = 0;
  // Drains what was appended, delivers the last segment, then calls
  // `completion` once, on the writer's thread.
  virtual void finishWriting(std::function<void()> completion) = 0;
};

// Makes writers and inputs. The real one encodes with FFmpeg; tests hand
// the recorder fakes.
class AssetWriterFactory {
 public:
  virtual ~AssetWriterFactory() = default;
  virtual std::shared_ptr<AssetWriterInput> makeInput(MediaType mediaType, const Settings& outputSettings) = 0;
  virtual std::shared_ptr<AssetWriter> makeWriter(const std::string& contentType) = 0;
};

// The process's factory (FFmpeg unless a test installed another).
AssetWriterFactory& assetWriterFactory();
void setAssetWriterFactoryForTesting(std::shared_ptr<AssetWriterFactory> factory);

}  // namespace platform
