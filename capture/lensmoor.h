#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/metadata_map.h"
#include "platform/capture/capture_data_outputs.h"
#include "platform/capture/capture_device_input.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/deadline_timer.h"
#include "platform/foundation/url.h"

namespace lensmoor {

class VideoDataHandler;

// How long a stop request waits for a ready buffer before the stop begins
// without one. A second is one segment and several frame periods of a camera
// at any usable rate (a microphone delivers dozens of buffers in it): a
// second with no buffer at all means the devices have stopped delivering,
// and waiting longer would only hold back a file that is already complete.
inline constexpr std::chrono::milliseconds kStopWaitLimit{1000};

// The capture controller: recording parameters, the three recording flags,
// the current recording's writer, the metadata for the next recording and
// the capture objects. Also the sample-buffer delegate of both data outputs.
//
// Contexts: built on the main thread; then shared by the command loop (global
// queue), the capture queues ("videoQueue", audio queues), the stop timer's
// thread and the writer's finish completion. The flags are atomics. `stateMutex` guards the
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
  // Whether the routing would pass a buffer on, by its first test: while no
  // recording is in progress the camera need not make one (device threads).
  bool keepsSampleBuffers(const platform::CaptureOutput& output) const override;

  // "q" and "k" while recording (command loop): sets the terminate mark
  // when asked, then the stop request, and gives the next ready buffer
  // `stopWaitLimit` to begin the stop before the timer does.
  void requestStop(bool terminate);

  // The timer's task: begins the stop of the recording of `handler` unless
  // a buffer has begun it, or that recording is no longer the current one.
  // (Timer thread; tests call it as the timer would.)
  void stopWaitTimedOut(const std::weak_ptr<VideoDataHandler>& handler);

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

  // kStopWaitLimit; tests that hand buffers over slowly lengthen it, tests
  // of the time limit shorten it.
  std::atomic<std::chrono::milliseconds> stopWaitLimit{kStopWaitLimit};

 private:
  // Set-up helpers live in capture_setup.cpp.

  // The one way a recording's stop begins, by a buffer or by the timer:
  // exactly one caller per recording gets past the compare-and-exchange of
  // recordingInProgress and finishes `handler`, and only while it is the
  // current handler.
  void beginStop(const std::shared_ptr<VideoDataHandler>& handler);

  platform::DeadlineTimer stopTimer_{"stop timer"};  // armed by requestStop
};

// Builds the one controller from the parsed options (the resolution is never
// passed); ends the process with status 1 when no video device was named.
struct LensmoorOptions;
Lensmoor* makeController(const LensmoorOptions& options);

}  // namespace lensmoor
