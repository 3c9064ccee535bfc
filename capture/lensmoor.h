#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/metadata_map.h"
#include "platform/capture/capture_data_outputs.h"
#include "platform/capture/capture_device_input.h"
#include "platform/capture/capture_session.h"
#include "platform/foundation/url.h"

namespace lensmoor {

class VideoDataHandler;

// The capture controller: recording parameters, the three recording flags,
// the current recording's writer, the metadata for the next recording and
// the capture objects. Also the sample-buffer delegate of both data outputs.
//
// Contexts: built on the main thread; then shared by the command loop (global
// queue), the capture queues ("videoQueue", audio queues) and the writer's
// finish completion. The flags are atomics. `stateMutex` guards the
// replacement of `videoDataHandler`, `outputFilePath` and the audio device,
// input and output against the readers on the other contexts; readers copy
// the references under it and never hold it while they call out.
// `metadata` is the command loop's alone once set-up has returned.
// One instance per process, never destroyed.
class Lensmoor final : public platform::SampleBufferDelegate {
 public:
  // Applies the defaults and the bitrate rule, checks a launch output path,
  // then runs set-up. Ends the process itself on failure.
  Lensmoor(std::string videoDeviceName, std::optional<std::string> audioDeviceName,
           std::optional<std::string> outputPath, std::optional<double> frameRate,
           std::optional<std::string> bitrate, std::optional<std::string> resolution);
  Lensmoor(const Lensmoor&) = delete;
  Lensmoor& operator=(const Lensmoor&) = delete;

  // The file URL of `outputFilePath`, computed afresh at each use.
  std::optional<platform::URL> outputFileURL() const;

  // Set-up: devices, session, outputs, settings, frame-duration lock, first
  // recording or prompt, then the command loop. Main thread, once.
  void startCapture();

  // Routing of one delivered buffer (capture queues).
  void captureOutput(platform::CaptureOutput& output, const platform::SampleBufferRef& sampleBuffer,
                     platform::CaptureConnection& connection) override;

  // End of the finish chain (writer's context).
  void recordingDidStop();

  // --- Fields, in declaration order. ---
  const std::string videoInputDeviceName;
  const std::optional<std::string> audioInputDeviceName;
  std::optional<std::string> outputFilePath;  // guarded by stateMutex
  const double frameRate;
  const std::int64_t bitrate;
  const std::string resolution;
  const bool startImmediately;
  std::atomic<bool> recordingInProgress{false};
  std::atomic<bool> recordingShouldStop{false};
  std::atomic<bool> shouldTerminate{false};
  std::shared_ptr<VideoDataHandler> videoDataHandler;  // guarded by stateMutex
  MetadataMap metadata;                                // command loop only
  platform::CaptureDeviceRef videoCaptureDevice;
  platform::CaptureDeviceRef audioCaptureDevice;  // guarded by stateMutex
  std::shared_ptr<platform::CaptureSession> captureSession;
  std::shared_ptr<platform::CaptureDeviceInput> videoCaptureInput;
  std::shared_ptr<platform::CaptureDeviceInput> audioCaptureInput;  // guarded by stateMutex
  std::shared_ptr<platform::CaptureVideoDataOutput> videoCaptureOutput;
  std::shared_ptr<platform::CaptureAudioDataOutput> audioCaptureOutput;  // guarded by stateMutex

  mutable std::mutex stateMutex;

 private:
  // Set-up helpers live in capture_setup.cpp.
};

// Builds the one controller from the parsed options (the resolution is never
// passed); ends the process with status 1 when no video device was named.
struct LensmoorOptions;
Lensmoor* makeController(const LensmoorOptions& options);

}  // namespace lensmoor
