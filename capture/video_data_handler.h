#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "capture/metadata_map.h"
#include "platform/foundation/file_handle.h"
#include "platform/foundation/mutex.h"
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
  VideoDataHandler(platform::URL outputURL, const platform::Settings& videoSettings, MetadataMap metadata,
                   const std::optional<platform::Settings>& audioSettings);
  ~VideoDataHandler();
  VideoDataHandler(const VideoDataHandler&) = delete;
  VideoDataHandler& operator=(const VideoDataHandler&) = delete;

  void appendSample(const platform::SampleBufferRef& sampleBuffer, bool isAudio);
  // The stop: marks the handler finished and asks the writer to finish, with
  // no append in progress or after it. (Capture queue that takes the stop.)
  void finishWriting(std::function<void()> completion);
  void closeFile(std::function<void()> continuation);

  void assetWriter(platform::AssetWriter& writer, std::span<const std::uint8_t> segmentData, int segmentType) override;

  // --- Test hooks: never called by the recorder itself. ---

  // A copy of the state tests check; sessionOffset is taken under its lock.
  struct StateForTesting {
    std::shared_ptr<platform::AssetWriter> avAssetWriter;
    std::shared_ptr<platform::AssetWriterInput> videoAssetWriterInput;
    std::shared_ptr<platform::AssetWriterInput> audioAssetWriterInput;
    bool finishedWriting = false;
    std::optional<platform::MediaTime> sessionOffset;
    MetadataMap metadata;
    bool didStartSession = false;
    bool fileIsOpen = false;  // read it only while no segment is being written
  };
  StateForTesting stateForTesting() const LENSMOOR_EXCLUDES(appendMutex_);
  // Writes to `handle` in place of the output file (a closed or failing one).
  void replaceFileHandleForTesting(std::unique_ptr<platform::FileHandle> handle);

 private:
  // --- Fields, in declaration order. ---
  const platform::URL outputURL;
  std::shared_ptr<platform::AssetWriter> avAssetWriter;
  std::shared_ptr<platform::AssetWriterInput> videoAssetWriterInput;
  std::shared_ptr<platform::AssetWriterInput> audioAssetWriterInput;
  std::atomic<bool> finishedWriting{false};
  std::optional<platform::MediaTime> sessionOffset LENSMOOR_GUARDED_BY(appendMutex_);
  const MetadataMap metadata;
  std::unique_ptr<platform::FileHandle> fileHandle;  // writer's thread once built
  std::atomic<bool> didStartSession{false};

  // Writes one whole segment at the position of the handle. On failure cuts the
  // file back to the end of the last complete segment and reports it.
  bool writeSegment(std::span<const std::uint8_t> bytes);

  // Excludes an append from the stop's finish request.
  mutable platform::Mutex appendMutex_;
  // Writer's thread only (segments arrive one at a time):
  std::uint64_t completeLength_ = 0;  // end of the last segment written whole
  bool writeFailed_ = false;          // set by the first failed write, never reset
  std::atomic<bool> closed_{false};   // debug check: closeFile runs once

  // Debug check: the segments and the close come from one thread, the
  // writer's; the first of them names it.
  bool onWriterThread();
  std::atomic<std::thread::id> writerThread_{};
};

}  // namespace lensmoor
