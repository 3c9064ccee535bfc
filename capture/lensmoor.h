#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/command_decision.h"
#include "capture/metadata_map.h"
#include "platform/capture/capture_data_outputs.h"
#include "platform/capture/capture_device_input.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/deadline_timer.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/url.h"
#include "platform/media/settings.h"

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
// thread and the writer's finish completion. The flags are atomics.
// `stateMutex` guards what the command loop replaces while the other contexts
// read it; it is taken only inside the operations below, which copy the
// references under it and never hold it while they call out. `metadata` is
// the command loop's alone once set-up has returned.
// One instance per process, never destroyed.
//
// Where each operation lives:
//   lensmoor.cpp         construction, outputFileURL, recordingFlags, test hooks
//   capture_setup.cpp    startCapture
//   recording_start.cpp  beginRecording, addMetadata ("-o ", "-m ")
//   audio_commands.cpp   addAudioInput, removeAudioInput ("-a "), makeAudioOutput
//   stop_request.cpp     requestStop, requestTerminateDuringStop, stopWaitTimedOut
//   sample_routing.cpp   captureOutput, beginStop, recordingDidStop
class Lensmoor final : public platform::SampleBufferDelegate {
 public:
  // Applies the defaults and the bitrate rule, checks a launch output path,
  // then runs set-up. Ends the process itself on failure.
  Lensmoor(std::string videoDeviceName, std::optional<std::string> audioDeviceName,
           std::optional<std::string> outputPath, std::optional<double> frameRate, std::optional<std::string> bitrate,
           std::optional<std::string> resolution);
  Lensmoor(const Lensmoor&) = delete;
  Lensmoor& operator=(const Lensmoor&) = delete;

  // The file URL of `outputFilePath`, computed afresh at each use.
  std::optional<platform::URL> outputFileURL() const LENSMOOR_EXCLUDES(stateMutex);

  // Set-up: devices, session, outputs, settings, frame-duration lock, first
  // recording or prompt, then the command loop. Main thread, once.
  void startCapture() LENSMOOR_EXCLUDES(stateMutex);

  // Routing of one delivered buffer (capture queues).
  void captureOutput(platform::CaptureOutput& output, const platform::SampleBufferRef& sampleBuffer,
                     platform::CaptureConnection& connection) override LENSMOOR_EXCLUDES(stateMutex);
  // Whether the routing would pass a buffer on, by its first test: while no
  // recording is in progress the camera need not make one (device threads).
  bool keepsSampleBuffers(const platform::CaptureOutput& output) const override;

  // --- What the command loop reads and does (command loop only). ---

  // The three flags, read in the order their writers rely on.
  RecordingFlags recordingFlags() const;

  // "-o ": stores the path (also when it is then refused), and with a valid
  // URL hands the collected metadata to a new handler, makes it current and
  // sets recordingInProgress. Refuses an invalid path with its message.
  void beginRecording(const std::string& path, const std::optional<platform::Settings>& audioSettings,
                      const platform::Settings& videoSettings) LENSMOOR_EXCLUDES(stateMutex);

  // "-m ": inserts or replaces an entry for the next recording.
  void addMetadata(const std::string& key, const std::string& value);

  // "-a NULL": takes the attached audio output and input off the session,
  // also when a failed add has cleared the device, and clears them with the
  // device and the audio settings; with nothing attached changes nothing.
  // Always reports the removal.
  void removeAudioInput(std::optional<platform::Settings>& audioSettings) LENSMOOR_EXCLUDES(stateMutex);

  // "-a ": attaches the first audio device whose name begins with `name`
  // through a new input and a new output on a new "audioQueue", and takes the
  // output's recommended settings. A device that is not found or cannot be
  // opened is reported and changes nothing else.
  void addAudioInput(const std::string& name, std::optional<platform::Settings>& audioSettings)
      LENSMOOR_EXCLUDES(stateMutex);

  // "q" and "k" while recording: sets the terminate mark when asked, then the
  // stop request, and gives the next ready buffer `stopWaitLimit_` to begin
  // the stop before the timer does.
  void requestStop(bool terminate) LENSMOOR_EXCLUDES(stateMutex);

  // A termination request while a stop is under way: sets the terminate
  // mark; false when the stop has already completed and may have missed it.
  bool requestTerminateDuringStop();

  // --- Stop and end of a recording. ---

  // The timer's task: begins the stop of the recording of `handler` unless
  // a buffer has begun it, or that recording is no longer the current one.
  // (Timer thread; tests call it as the timer would.)
  void stopWaitTimedOut(const std::weak_ptr<VideoDataHandler>& handler) LENSMOOR_EXCLUDES(stateMutex);

  // End of the finish chain (writer's context).
  void recordingDidStop() LENSMOOR_EXCLUDES(stateMutex);

  // --- Test hooks: never called by the recorder itself. ---

  // A copy of the state, taken under stateMutex.
  struct StateForTesting {
    std::optional<std::string> outputFilePath;
    RecordingFlags flags;
    std::shared_ptr<VideoDataHandler> videoDataHandler;
    platform::CaptureDeviceRef videoCaptureDevice;
    platform::CaptureDeviceRef audioCaptureDevice;
    std::shared_ptr<platform::CaptureSession> captureSession;
    std::shared_ptr<platform::CaptureDeviceInput> videoCaptureInput;
    std::shared_ptr<platform::CaptureDeviceInput> audioCaptureInput;
    std::shared_ptr<platform::CaptureVideoDataOutput> videoCaptureOutput;
    std::shared_ptr<platform::CaptureAudioDataOutput> audioCaptureOutput;
  };
  StateForTesting stateForTesting() const LENSMOOR_EXCLUDES(stateMutex);
  // The metadata for the next recording: the command loop's own, so read it
  // only while the command loop is idle.
  MetadataMap metadataForTesting() const;
  // Tests that hand buffers over slowly lengthen the stop's time limit,
  // tests of the limit shorten it.
  void setStopWaitLimitForTesting(std::chrono::milliseconds limit);
  // Runs captureOutput on the queue of `output` and waits for it, as the
  // output's own delivery would.
  void captureOutputOnItsQueueForTesting(platform::CaptureOutput& output, const platform::SampleBufferRef& sampleBuffer)
      LENSMOOR_EXCLUDES(stateMutex);
  // Lets go of the finished handler of an idle recorder, so that its writer
  // winds down before the test ends.
  void releaseHandlerForTesting() LENSMOOR_EXCLUDES(stateMutex);

  // --- Fields, in declaration order: the fixed ones are public and never
  // change; the changeable ones are private to the operations above. ---
  const std::string videoInputDeviceName;
  const std::optional<std::string> audioInputDeviceName;

 private:
  std::optional<std::string> outputFilePath LENSMOOR_GUARDED_BY(stateMutex);

 public:
  const double frameRate;
  const std::int64_t bitrate;
  const std::string resolution;
  const bool startImmediately;

 private:
  std::atomic<bool> recordingInProgress{false};
  std::atomic<bool> recordingShouldStop{false};
  std::atomic<bool> shouldTerminate{false};
  std::shared_ptr<VideoDataHandler> videoDataHandler LENSMOOR_GUARDED_BY(stateMutex);
  MetadataMap metadata;  // command loop only
  // Set once by set-up, before any other context reads them:
  platform::CaptureDeviceRef videoCaptureDevice;
  platform::CaptureDeviceRef audioCaptureDevice LENSMOOR_GUARDED_BY(stateMutex);
  std::shared_ptr<platform::CaptureSession> captureSession;
  std::shared_ptr<platform::CaptureDeviceInput> videoCaptureInput;
  std::shared_ptr<platform::CaptureDeviceInput> audioCaptureInput LENSMOOR_GUARDED_BY(stateMutex);
  std::shared_ptr<platform::CaptureVideoDataOutput> videoCaptureOutput;
  std::shared_ptr<platform::CaptureAudioDataOutput> audioCaptureOutput LENSMOOR_GUARDED_BY(stateMutex);

  mutable platform::Mutex stateMutex;

  // The queues the outputs deliver on, kept to check who calls the routing;
  // the audio one is replaced with its output.
  std::shared_ptr<platform::DispatchQueue> videoQueue_;
  std::shared_ptr<platform::DispatchQueue> audioQueue_ LENSMOOR_GUARDED_BY(stateMutex);

  std::atomic<std::chrono::milliseconds> stopWaitLimit_{kStopWaitLimit};

  // The one way a recording's stop begins, by a buffer or by the timer:
  // exactly one caller per recording gets past the compare-and-exchange of
  // recordingInProgress and finishes `handler`, and only while it is the
  // current handler.
  void beginStop(const std::shared_ptr<VideoDataHandler>& handler) LENSMOOR_EXCLUDES(stateMutex);

  // `outputFilePath`, or nothing when it is absent, for the messages.
  std::string outputPathText() const LENSMOOR_EXCLUDES(stateMutex);

  // Makes a new audio output on a new "audioQueue" the current one.
  std::shared_ptr<platform::CaptureAudioDataOutput> makeAudioOutput() LENSMOOR_EXCLUDES(stateMutex);

  platform::DeadlineTimer stopTimer_{"stop timer"};  // armed by requestStop
};

// True on the command loop's thread (for ownership checks).
bool onCommandLoop();

// Builds the one controller from the parsed options (the resolution is never
// passed); ends the process with status 1 when no video device was named.
struct LensmoorOptions;
Lensmoor* makeController(const LensmoorOptions& options);

}  // namespace lensmoor
