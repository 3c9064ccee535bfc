// The controller's sample-buffer delegate method, the beginning of a stop and
// the end of a recording. captureOutput runs on the capture queues
// ("videoQueue" and the audio queues), beginStop there or on the stop timer's
// thread, recordingDidStop on the writer's thread.

#include <memory>
#include <string>

#include "capture/console_io.h"
#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"
#include "platform/dispatch/dcheck.h"
#include "platform/foundation/process.h"

namespace lensmoor {

void Lensmoor::captureOutput(platform::CaptureOutput& output, const platform::SampleBufferRef& sampleBuffer,
                             platform::CaptureConnection& /*connection*/) {
  if (!recordingInProgress.load()) {
    return;
  }

  std::shared_ptr<VideoDataHandler> handler;
  bool isAudio = false;
  {
    // Copy what the command loop may replace; never append under the lock.
    platform::MutexLock lock(stateMutex);
    if (&output == videoCaptureOutput.get()) {
      isAudio = false;
      LENSMOOR_DCHECK(videoQueue_->isCurrent());
    } else if (audioCaptureOutput != nullptr && &output == audioCaptureOutput.get()) {
      isAudio = true;
      LENSMOOR_DCHECK(audioQueue_->isCurrent());
    } else {
      return;  // an output that is no longer ours
    }
    handler = videoDataHandler;
  }
  if (!sampleBuffer->dataIsReady()) {
    return;
  }
  // Set before recordingInProgress, never cleared.
  LENSMOOR_DCHECK(handler != nullptr);

  handler->appendSample(sampleBuffer, isAudio);

  if (!recordingShouldStop.load()) {
    return;
  }
  beginStop(handler);
}

bool Lensmoor::keepsSampleBuffers(const platform::CaptureOutput& /*output*/) const {
  return recordingInProgress.load();
}

void Lensmoor::beginStop(const std::shared_ptr<VideoDataHandler>& handler) {
  {
    platform::MutexLock lock(stateMutex);
    // A buffer whose routing stalled across the end of its recording, or a
    // timer armed for it, may hold the handler of a recording that has since
    // ended; only the current handler's recording may be stopped, or a later
    // recording would never end and the old handler would be finished twice.
    if (handler != videoDataHandler) {
      return;
    }
    bool expected = true;
    if (!recordingInProgress.compare_exchange_strong(expected, false)) {
      return;  // the other capture queue, or the timer, has begun this stop
    }
  }
  stopTimer_.cancel();

  // The completion keeps the handler alive until the file is closed and
  // recordingDidStop has run, even if a new recording has replaced it.
  handler->finishWriting([this, handler] { handler->closeFile([this] { recordingDidStop(); }); });
}

void Lensmoor::recordingDidStop() {
  const std::string path = outputPathText();
  recordingShouldStop.store(false);

  auto& console = ConsoleIO::shared();
  if (!shouldTerminate.load()) {
    console.writeMessage("Done writing " + path + ". Enter '-o <output_path>' to start recording",
                         OutputChannel::error);
    return;
  }

  console.writeMessage("Done writing " + path, OutputChannel::error);
  captureSession->stopRunning();
  captureSession->removeOutput(videoCaptureOutput);
  captureSession->removeInput(videoCaptureInput);
  std::shared_ptr<platform::CaptureAudioDataOutput> audioOutput;
  std::shared_ptr<platform::CaptureDeviceInput> audioInput;
  {
    platform::MutexLock lock(stateMutex);
    audioOutput = audioCaptureOutput;
    audioInput = audioCaptureInput;
  }
  if (audioOutput != nullptr) {
    captureSession->removeOutput(audioOutput);
    captureSession->removeInput(audioInput);
  }
  platform::exitProcess(0);
}

}  // namespace lensmoor
