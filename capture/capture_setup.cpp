#include "capture/capture_setup.h"

#include <limits>
#include <memory>

#include "capture/command_loop.h"
#include "capture/console_io.h"
#include "capture/device_search.h"
#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"
#include "capture/writer_settings.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/foundation/process.h"

namespace lensmoor {

namespace {

// The only capture size whose frame rates the lock honours.
constexpr platform::VideoDimensions kLockDimensions{1280, 720};
// Frame durations are counted in millionths of a frame so that rates such as
// 29.97 are exact: 1000000 over frameRate x 1000000.
constexpr std::int64_t kDurationUnits = 1000000;

[[noreturn]] void failSetUp(const std::string& message) {
  ConsoleIO::shared().writeMessage(message, OutputChannel::error);
  platform::exitProcess(1);
}

}  // namespace

platform::SessionPreset sessionPresetForResolution(std::string_view resolution) {
  using platform::SessionPreset;
  if (resolution == "320x240") return SessionPreset::preset320x240;
  if (resolution == "640x480") return SessionPreset::preset640x480;
  if (resolution == "960x540") return SessionPreset::preset960x540;
  if (resolution == "1280x720") return SessionPreset::preset1280x720;
  if (resolution == "1920x1080") return SessionPreset::preset1920x1080;
  return SessionPreset::preset1280x720;
}

platform::SessionPreset sessionPreset(const Lensmoor& controller) {
  return sessionPresetForResolution(controller.resolution);
}

std::optional<FrameDurationLimits> frameDurationLimits(const std::vector<platform::CaptureDeviceFormat>& formats) {
  std::optional<FrameDurationLimits> limits;
  for (const auto& format : formats) {
    if (format.formatDescription.dimensions() != kLockDimensions) continue;
    for (const auto& range : format.videoSupportedFrameRateRanges) {
      limits = FrameDurationLimits{range.minFrameDuration, range.maxFrameDuration};
    }
  }
  return limits;
}

platform::MediaTime desiredFrameDuration(double frameRate) {
  const double timescale = frameRate * static_cast<double>(kDurationUnits);
  // The command line only lets through rates whose timescale fits; should
  // another one arrive, it saturates (and the clamp then picks the nearest
  // limit) instead of overflowing the conversion.
  constexpr auto kMaximumTimescale = std::numeric_limits<std::int32_t>::max();
  std::int32_t truncated = 1;
  if (timescale >= static_cast<double>(kMaximumTimescale)) {
    truncated = kMaximumTimescale;
  } else if (timescale >= 1.0) {
    truncated = static_cast<std::int32_t>(timescale);
  }
  return platform::MediaTime::make(kDurationUnits, truncated);
}

platform::MediaTime clampedFrameDuration(const platform::MediaTime& desired, const FrameDurationLimits& limits) {
  return platform::maximum(limits.minimum, platform::minimum(desired, limits.maximum));
}

platform::Settings videoSettingsWithBitrate(platform::Settings recommended, std::int64_t bitrate) {
  if (!recommended.is_object()) recommended = platform::Settings::object();
  platform::Settings compression = platform::Settings::object();
  if (const auto found = recommended.find(platform::kVideoCompressionPropertiesKey);
      found != recommended.end() && found->is_object()) {
    compression = *found;
  }
  compression[platform::kVideoAverageBitRateKey] = bitrate;
  recommended[platform::kVideoCompressionPropertiesKey] = std::move(compression);
  return recommended;
}

void Lensmoor::startCapture() {
  auto& console = ConsoleIO::shared();

  auto video = searchDevice(videoDeviceTypes(), platform::MediaType::video, videoInputDeviceName);
  if (!video.device) failSetUp(deviceNotFoundMessage(videoInputDeviceName, video.names));
  videoCaptureDevice = video.device;

  platform::CaptureDeviceRef audioDevice;
  if (audioInputDeviceName) {
    auto audio = searchDevice(audioDeviceTypes(), platform::MediaType::audio, *audioInputDeviceName);
    if (!audio.device) failSetUp(deviceNotFoundMessage(*audioInputDeviceName, audio.names));
    audioDevice = audio.device;
    platform::MutexLock lock(stateMutex);
    audioCaptureDevice = audioDevice;
  }

  captureSession = std::make_shared<platform::CaptureSession>();
  captureSession->setSessionPreset(sessionPreset(*this));

  constexpr const char* kInputFailure = "could not add capture device as input to capture session";
  platform::Error inputError;
  videoCaptureInput = platform::CaptureDeviceInput::create(videoCaptureDevice, &inputError);
  if (!videoCaptureInput) failSetUp(kInputFailure);
  captureSession->addInput(videoCaptureInput);
  if (audioDevice) {
    auto input = platform::CaptureDeviceInput::create(audioDevice, &inputError);
    if (!input) failSetUp(kInputFailure);
    {
      platform::MutexLock lock(stateMutex);
      audioCaptureInput = input;
    }
    captureSession->addInput(std::move(input));
  }

  videoCaptureOutput = std::make_shared<platform::CaptureVideoDataOutput>();
  videoCaptureOutput->setAlwaysDiscardsLateVideoFrames(true);
  videoQueue_ = platform::DispatchQueue::createSerial("videoQueue");
  videoCaptureOutput->setSampleBufferDelegate(this, videoQueue_);
  captureSession->addOutput(videoCaptureOutput);

  WriterSettingsHolders settings;
  *settings.video = videoSettingsWithBitrate(
      videoCaptureOutput->recommendedVideoSettingsForAssetWriter(platform::kFileTypeMPEG4), bitrate);

  const auto limits = frameDurationLimits(videoCaptureDevice->formats());

  if (audioDevice) {
    auto output = makeAudioOutput();
    captureSession->addOutput(output);
    *settings.audio = output->recommendedAudioSettingsForAssetWriter(platform::kFileTypeMPEG4);
  }

  captureSession->startRunning();

  const platform::MediaTime desired = desiredFrameDuration(frameRate);
  if (!limits) {
    // The one set-up failure reported on standard output; the session keeps
    // running until the process ends.
    console.writeMessage(videoInputDeviceName + " does not support 1280x720", OutputChannel::standard);
    platform::exitProcess(1);
  }

  if (const auto lockError = videoCaptureDevice->lockForConfiguration(); lockError) {
    // The platform's reason is not shown; the camera keeps its own rate.
    console.writeMessage("Could not lock for configuration input device '" + videoInputDeviceName + "'",
                         OutputChannel::error);
  } else {
    const platform::MediaTime clamped = clampedFrameDuration(desired, *limits);
    videoCaptureDevice->setActiveVideoMinFrameDuration(clamped);
    videoCaptureDevice->setActiveVideoMaxFrameDuration(clamped);
    videoCaptureDevice->unlockForConfiguration();
  }

  if (startImmediately) {
    // The constructor has checked the path; the URL is made afresh from it.
    const auto url = outputFileURL();
    if (!url) failSetUp("Invalid file path '" + outputPathText() + "'");
    // The first recording starts with no metadata; entries given on standard
    // input go to the recordings after it.
    auto handler = std::make_shared<VideoDataHandler>(*url, *settings.video, MetadataMap{}, *settings.audio);
    platform::MutexLock lock(stateMutex);
    videoDataHandler = std::move(handler);
  } else {
    console.writeMessage("Ready. Enter '-o <output_path>' to start recording", OutputChannel::error);
  }
  // After the handler is in place, so a capture queue that sees the flag
  // also finds the handler.
  recordingInProgress.store(startImmediately);

  platform::DispatchQueue::global(platform::DispatchQueue::QualityOfService::userInteractive)
      .async([this, audio = settings.audio, videoSettings = settings.video] {
        runCommandLoop(*this, audio, videoSettings);
      });
}

}  // namespace lensmoor
