#include "capture/lensmoor.h"

#include <future>
#include <utility>

#include "capture/bitrate_rule.h"
#include "capture/console_io.h"
#include "capture/options.h"
#include "capture/output_url.h"
#include "capture/video_data_handler.h"
#include "platform/foundation/process.h"

namespace lensmoor {

namespace {

// Defaults for what the command line left out.
constexpr double kDefaultFrameRate = 30.0;
constexpr const char* kDefaultResolution = "1280x720";

std::int64_t bitrateFromArgument(const std::optional<std::string>& argument) {
  const std::string_view text = argument ? std::string_view(*argument) : kDefaultBitrateText;
  const BitrateDecision decision = decideBitrate(text);
  if (decision.invalid) {
    ConsoleIO::shared().writeMessage(invalidBitrateMessage(text), OutputChannel::error);
  }
  return decision.bitsPerSecond;
}

}  // namespace

// Every field has its constructor value before the launch path is checked
// and before set-up reads them; the flags, the handler, the metadata and the
// capture references start empty by their member initialisers.
Lensmoor::Lensmoor(std::string videoDeviceName, std::optional<std::string> audioDeviceName,
                   std::optional<std::string> outputPath, std::optional<double> frameRateArgument,
                   std::optional<std::string> bitrateArgument, std::optional<std::string> resolutionArgument)
    : videoInputDeviceName(std::move(videoDeviceName)),
      audioInputDeviceName(std::move(audioDeviceName)),
      outputFilePath(std::move(outputPath)),
      frameRate(frameRateArgument.value_or(kDefaultFrameRate)),
      bitrate(bitrateFromArgument(bitrateArgument)),
      resolution(resolutionArgument.value_or(kDefaultResolution)),
      startImmediately(outputFilePath.has_value()) {
  if (startImmediately && !outputFileURL()) {
    ConsoleIO::shared().writeMessage("Invalid file path '" + *outputFilePath + "'", OutputChannel::error);
    platform::exitProcess(1);
  }
  startCapture();
}

std::optional<platform::URL> Lensmoor::outputFileURL() const {
  std::optional<std::string> path;
  {
    platform::MutexLock lock(stateMutex);
    path = outputFilePath;
  }
  if (!path) return std::nullopt;
  // An unreadable working directory only matters to a relative path, which
  // is then refused.
  return outputURLForPath(path, currentWorkingDirectory().value_or(std::string()));
}

std::string Lensmoor::outputPathText() const {
  platform::MutexLock lock(stateMutex);
  return outputFilePath.value_or(std::string());
}

RecordingFlags Lensmoor::recordingFlags() const {
  // recordingShouldStop before recordingInProgress: while no stop is pending
  // only the command loop changes recordingInProgress, so the three reads
  // agree.
  RecordingFlags flags;
  flags.recordingShouldStop = recordingShouldStop.load();
  flags.shouldTerminate = shouldTerminate.load();
  flags.recordingInProgress = recordingInProgress.load();
  return flags;
}

bool onCommandLoop() {
  return platform::DispatchQueue::global(platform::DispatchQueue::QualityOfService::userInteractive).isCurrent();
}

MetadataMap Lensmoor::metadataForTesting() const { return metadata; }

Lensmoor::StateForTesting Lensmoor::stateForTesting() const {
  StateForTesting state;
  state.flags = recordingFlags();
  state.videoCaptureDevice = videoCaptureDevice;
  state.captureSession = captureSession;
  state.videoCaptureInput = videoCaptureInput;
  state.videoCaptureOutput = videoCaptureOutput;
  platform::MutexLock lock(stateMutex);
  state.outputFilePath = outputFilePath;
  state.videoDataHandler = videoDataHandler;
  state.audioCaptureDevice = audioCaptureDevice;
  state.audioCaptureInput = audioCaptureInput;
  state.audioCaptureOutput = audioCaptureOutput;
  return state;
}

void Lensmoor::setStopWaitLimitForTesting(std::chrono::milliseconds limit) { stopWaitLimit_.store(limit); }

void Lensmoor::captureOutputOnItsQueueForTesting(platform::CaptureOutput& output,
                                                 const platform::SampleBufferRef& sampleBuffer) {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    platform::MutexLock lock(stateMutex);
    if (&output == videoCaptureOutput.get()) {
      queue = videoQueue_;
    } else if (&output == audioCaptureOutput.get()) {
      queue = audioQueue_;
    }
  }
  platform::CaptureConnection connection;
  if (queue == nullptr) {
    captureOutput(output, sampleBuffer, connection);  // an output that is no longer ours
    return;
  }
  std::promise<void> done;
  queue->async([&] {
    captureOutput(output, sampleBuffer, connection);
    done.set_value();
  });
  done.get_future().wait();
}

void Lensmoor::releaseHandlerForTesting() {
  std::shared_ptr<VideoDataHandler> released;
  {
    platform::MutexLock lock(stateMutex);
    std::swap(released, videoDataHandler);
  }
  // Its writer winds down here, outside the lock.
}

Lensmoor* makeController(const LensmoorOptions& options) {
  if (!options.videoDevice) {
    ConsoleIO::shared().writeMessage("Missing expected argument '--video-device <video-device>'", OutputChannel::error);
    platform::exitProcess(1);
  }
  // The resolution option is accepted but never used: the controller keeps
  // its default.
  return new Lensmoor(*options.videoDevice, options.audioDevice, options.outputFile, options.frameRate, options.bitrate,
                      std::nullopt);
}

}  // namespace lensmoor
