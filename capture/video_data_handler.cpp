#include "capture/video_data_handler.h"

#include <string>
#include <utility>
#include <vector>

#include "capture/console_io.h"
#include "capture/metadata_injection.h"
#include "platform/dispatch/dcheck.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/process.h"
#include "platform/media/drop_counter.h"

namespace lensmoor {

namespace {

void writeError(std::string_view message) { ConsoleIO::shared().writeMessage(message, OutputChannel::error); }

// Opens the output file for writing at offset 0 and empties it, creating it
// first when missing. Ends the process when it cannot be opened.
std::unique_ptr<platform::FileHandle> openEmptiedOutputFile(const platform::URL& url) {
  const std::string path = url.path();
  auto& fileManager = platform::FileManager::defaultManager();
  if (!fileManager.fileExistsAtPath(path)) {
    // A failed creation shows as the failed open below.
    fileManager.createFileAtPath(path);
  }
  platform::Error error;
  std::unique_ptr<platform::FileHandle> handle = platform::FileHandle::forWritingToURL(url, &error);
  if (handle == nullptr) {
    writeError("Failed to create fileHandle for " + url.absoluteString());
    platform::exitProcess(1);
  }
  // Only devices and pipes refuse to be cut, and they hold no earlier
  // recording to clear, so a refusal is no reason to stop.
  (void)handle->truncateAtOffset(0);
  return handle;
}

}  // namespace

VideoDataHandler::VideoDataHandler(platform::URL outputURL_, const platform::Settings& videoSettings,
                                   MetadataMap metadata_, const std::optional<platform::Settings>& audioSettings)
    : outputURL(std::move(outputURL_)), metadata(std::move(metadata_)), fileHandle(openEmptiedOutputFile(outputURL)) {
  auto& factory = platform::assetWriterFactory();

  videoAssetWriterInput = factory.makeInput(platform::MediaType::video, videoSettings);
  videoAssetWriterInput->setExpectsMediaDataInRealTime(true);

  avAssetWriter = factory.makeWriter(platform::kFileTypeMPEG4);
  avAssetWriter->addInput(videoAssetWriterInput);

  if (audioSettings.has_value()) {
    audioAssetWriterInput = factory.makeInput(platform::MediaType::audio, *audioSettings);
    audioAssetWriterInput->setExpectsMediaDataInRealTime(true);
    avAssetWriter->addInput(audioAssetWriterInput);
  }

  avAssetWriter->setOutputFileTypeProfile(platform::FileTypeProfile::mpeg4AppleHLS);
  avAssetWriter->setPreferredOutputSegmentInterval(platform::MediaTime::fromSeconds(1.0, 1));
  avAssetWriter->setInitialSegmentStartTime(platform::MediaTime::zero());
  avAssetWriter->setDelegate(this);
}

VideoDataHandler::~VideoDataHandler() {
  // The writer's thread may still be delivering: stop it before the file
  // handle and the metadata that deliveries use are destroyed.
  avAssetWriter.reset();
}

void VideoDataHandler::appendSample(const platform::SampleBufferRef& sampleBuffer, bool isAudio) {
  // The first buffer of a recording, audio or video, only starts the writer.
  if (!didStartSession.exchange(true)) {
    avAssetWriter->startWriting();
    avAssetWriter->startSessionAtSourceTime(platform::MediaTime::zero());
    return;
  }

  const platform::MediaType medium = isAudio ? platform::MediaType::audio : platform::MediaType::video;
  const platform::AssetWriterStatus status = avAssetWriter->status();
  if (status == platform::AssetWriterStatus::failed) {
    const std::optional<platform::Error> error = avAssetWriter->error();
    writeError("video writer failed " + (error ? error->localizedDescription : std::string()));
    platform::countDrop(platform::DropReason::writerFailed, medium);
    return;
  }
  if (status != platform::AssetWriterStatus::writing) {
    platform::countDrop(platform::DropReason::writerNotWriting, medium);
    return;
  }

  const std::shared_ptr<platform::AssetWriterInput>& input = isAudio ? audioAssetWriterInput : videoAssetWriterInput;
  // A handler built without audio settings has no audio input to feed.
  if (input == nullptr) {
    platform::countDrop(platform::DropReason::noWriterInput, medium);
    return;
  }
  if (!input->isReadyForMoreMediaData()) {
    writeError(isAudio ? "audioAssetWriterInput is not ready for more data!"
                       : "videoAssetWriterInput is not ready for more data!");
    platform::countDrop(platform::DropReason::writerNotReady, medium);
    return;
  }

  // From here to the append, the stop's finish request must not come in
  // between: nothing may reach the writer once it has been asked to finish.
  platform::MutexLock lock(appendMutex_);
  if (finishedWriting.load()) {
    return;
  }
  if (!sessionOffset.has_value()) {
    sessionOffset = sampleBuffer->presentationTimeStamp();
  }
  platform::SampleTimingInfo timing{};
  int entriesNeeded = 1;
  (void)sampleBuffer->getSampleTimingInfoArray(1, &timing, &entriesNeeded);
  timing.presentationTimeStamp = platform::subtract(timing.presentationTimeStamp, *sessionOffset);
  const platform::SampleBufferRef copy = sampleBuffer->createCopyWithNewTiming(&timing, 1);
  if (copy == nullptr) {
    platform::countDrop(platform::DropReason::retimeFailed, medium);
    return;
  }
  // The result decides nothing here, but a refused buffer is a lost one.
  if (!input->appendSampleBuffer(copy)) {
    platform::countDrop(platform::DropReason::writerRefused, medium);
  }
}

void VideoDataHandler::finishWriting(std::function<void()> completion) {
  platform::MutexLock lock(appendMutex_);
  finishedWriting.store(true);
  avAssetWriter->finishWriting(std::move(completion));
}

void VideoDataHandler::assetWriter(platform::AssetWriter& /*writer*/, std::span<const std::uint8_t> segmentData,
                                   int segmentType) {
  LENSMOOR_DCHECK(onWriterThread());
  // After a failed write the file ends with the last complete segment; what
  // comes later would follow a hole, so it is not written.
  if (writeFailed_) {
    return;
  }
  if (segmentType == static_cast<int>(platform::AssetSegmentType::initialization)) {
    std::vector<std::uint8_t> injected;
    if (!metadata.empty()) {
      injected = injectMetadata(metadata, segmentData);
      segmentData = injected;
    }
    if (writeSegment(segmentData)) {
      writeError("Started recording. Enter 'q' to stop...");
    }
    return;
  }
  (void)fileHandle->seekToEndOfFile();
  if (writeSegment(segmentData)) {
    writeError("Recording progress");
  }
}

bool VideoDataHandler::writeSegment(std::span<const std::uint8_t> bytes) {
  const std::optional<platform::Error> error = fileHandle->writeData(bytes);
  if (!error.has_value()) {
    completeLength_ = fileHandle->offsetInFile();
    return true;
  }
  writeFailed_ = true;
  // Cut the partial segment off so that the file stays playable up to here.
  (void)fileHandle->truncateAtOffset(completeLength_);
  writeError("Failed to write to '" + outputURL.path() + "': " + error->localizedDescription +
             "; the file keeps the segments written before");
  return false;
}

void VideoDataHandler::closeFile(std::function<void()> continuation) {
  LENSMOOR_DCHECK(onWriterThread());
  LENSMOOR_DCHECK(!closed_.exchange(true));
  if (const std::optional<platform::Error> error = fileHandle->closeAndReturnError()) {
    writeError("Failed to close file handle. " + error->localizedDescription);
  }
  continuation();
}

bool VideoDataHandler::onWriterThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id named{};
  return writerThread_.compare_exchange_strong(named, self) || named == self;
}

VideoDataHandler::StateForTesting VideoDataHandler::stateForTesting() const {
  StateForTesting state;
  state.avAssetWriter = avAssetWriter;
  state.videoAssetWriterInput = videoAssetWriterInput;
  state.audioAssetWriterInput = audioAssetWriterInput;
  state.finishedWriting = finishedWriting.load();
  state.metadata = metadata;
  state.didStartSession = didStartSession.load();
  state.fileIsOpen = fileHandle->isOpen();
  platform::MutexLock lock(appendMutex_);
  state.sessionOffset = sessionOffset;
  return state;
}

void VideoDataHandler::replaceFileHandleForTesting(std::unique_ptr<platform::FileHandle> handle) {
  fileHandle = std::move(handle);
}

}  // namespace lensmoor
