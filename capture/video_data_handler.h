#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/metadata_map.h"
#include "platform/foundation/file_handle.h"
#include "platform/foundation/url.h"
#include "platform/media/media_time.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/settings.h"
#include "platform/writer/asset_writer.h"

namespace lensmoor {

// Writes one recording into one file: owns the asset writer, its inputs and
// the file handle; the writer hands it every segment as its delegate.
// Contexts: built on the main thread or the command loop; appendSample runs
// on the capture queues (video and audio at once); the delegate method and
// closeFile run on the writer's thread.
class VideoDataHandler final : public platform::AssetWriterDelegate {
 public:
  // Opens (creating if missing) and empties the output file; ends the
  // process with status 1 when it cannot.
  VideoDataHandler(platform::URL outputURL, const platform::Settings& videoSettings,
                   MetadataMap metadata, const std::optional<platform::Settings>& audioSettings);
  ~VideoDataHandler();
  VideoDataHandler(const VideoDataHandler&) = delete;
  VideoDataHandler& operator=(const VideoDataHandler&) = delete;

  void appendSample(const platform::SampleBufferRef& sampleBuffer, bool isAudio);
  // The stop: marks the handler finished and asks the writer to finish, with
  // no append in progress or after it. (Capture queue that takes the stop.)
  void finishWriting(std::function<void()> completion);
  void closeFile(std::function<void()> continuation);

  void assetWriter(platform::AssetWriter& writer, std::span<const std::uint8_t> segmentData,
                   int segmentType) override;

  // --- Fields, in declaration order. ---
  const platform::URL outputURL;
  std::shared_ptr<platform::AssetWriter> avAssetWriter;
  std::shared_ptr<platform::AssetWriterInput> videoAssetWriterInput;
  std::shared_ptr<platform::AssetWriterInput> audioAssetWriterInput;
  std::atomic<bool> finishedWriting{false};
  std::optional<platform::MediaTime> sessionOffset;  // guarded by appendMutex_
  const MetadataMap metadata;
  std::unique_ptr<platform::FileHandle> fileHandle;
  std::atomic<bool> didStartSession{false};

 private:
  // Writes one whole segment at the position of the handle. On failure cuts the
  // file back to the end of the last complete segment and reports it.
  bool writeSegment(std::span<const std::uint8_t> bytes);

  std::mutex appendMutex_;  // excludes an append from the stop's finish request
  // Writer's thread only (segments arrive one at a time):
  std::uint64_t completeLength_ = 0;  // end of the last segment written whole
  bool writeFailed_ = false;          // set by the first failed write, never reset
  std::atomic<bool> closed_{false};   // debug check: closeFile runs once
};

}  // namespace lensmoor
