#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/capture_device.h"
#include "platform/capture/stream_thread.h"
#include "platform/foundation/diagnostic_writer.h"
#include "platform/v4l2/camera_capabilities.h"
#include "platform/v4l2/camera_enumeration.h"
#include "platform/v4l2/dropped_frame_counts.h"
#include "platform/v4l2/v4l2_kernel.h"

namespace platform::v4l2 {

class CameraStreamSession;

struct CameraOptions {
  // How long a stream may go without a frame before it is restarted, and
  // then before the camera is given up. Two seconds outlast a slow
  // auto-exposure frame (low light stretches frames to a fraction of a
  // second) yet tell a stalled camera within a breath; slow rates get three
  // frame intervals at least.
  std::chrono::milliseconds noFrameTimeout{2000};
  DiagnosticWriter diagnostics = writeDiagnosticToStandardError;
};

// A V4L2 camera: one video capture node. Formats come from discovery;
// open() takes the node and checks that it captures the session's size;
// streaming runs mmap buffers on a thread of the camera's own, which hands
// sample buffers stamped on the monotonic clock to the sink, and only those
// that somebody keeps. The frame duration reaches the driver through
// VIDIOC_S_PARM (the stream restarts for it: drivers refuse a new rate
// while streaming); a start waits a moment for it, so that a rate asked
// for right after the start is the stream's first.
// Thread-safe: configuration from the main thread or the command loop, the
// stream on its own thread.
class V4l2Camera final : public CaptureDevice {
 public:
  V4l2Camera(std::shared_ptr<V4l2Kernel> kernel, std::string path, CameraIdentity identity,
             CameraCapabilities capabilities, CameraOptions options);
  ~V4l2Camera() override;
  V4l2Camera(const V4l2Camera&) = delete;
  V4l2Camera& operator=(const V4l2Camera&) = delete;

  std::string localizedName() const override { return identity_.card; }
  std::string uniqueID() const override { return path_; }
  DeviceType deviceType() const override { return DeviceType::externalUnknown; }
  MediaType mediaType() const override { return MediaType::video; }
  std::vector<CaptureDeviceFormat> formats() const override { return formats_; }
  AudioFormat audioFormat() const override { return AudioFormat{0, 0}; }

  std::optional<Error> lockForConfiguration() override;
  void unlockForConfiguration() override;
  MediaTime activeVideoMinFrameDuration() const override;
  MediaTime activeVideoMaxFrameDuration() const override;
  void setActiveVideoMinFrameDuration(MediaTime duration) override;
  void setActiveVideoMaxFrameDuration(MediaTime duration) override;

  std::optional<Error> open() override;
  void startStreaming(const StreamConfiguration& configuration, SampleSink sink) override;
  void stopStreaming() override;

  const std::string& path() const { return path_; }
  const CameraIdentity& identity() const { return identity_; }
  DroppedFrameCounts droppedFrameCounts() const { return drops_.counts(); }
  // Whether the streaming thread runs (it ends on stopStreaming, or when
  // the camera fails or stalls).
  bool isStreaming() const;

 private:
  std::optional<Error> openLocked();
  // The interval to ask for: the requested minimum frame duration.
  std::optional<v4l2_fract> desiredIntervalLocked() const;
  // Asks the streaming thread to apply the requested duration and waits
  // until it has (or has ended).
  void applyFrameDurationLocked(std::unique_lock<std::mutex>& lock);
  void stopThreadLocked(std::unique_lock<std::mutex>& controlLock);
  // Streaming thread: waits a moment for the rate, then starts the driver's
  // stream; false when stopped first or when the driver refused.
  bool startFirstStream(CameraStreamSession& session, const StreamThread::Run& run);
  void runStream(const std::shared_ptr<CameraStreamSession>& session, const StreamThread::Run& run);
  std::chrono::milliseconds noFrameTimeout(const v4l2_fract& interval) const;

  const std::shared_ptr<V4l2Kernel> kernel_;
  const std::string path_;
  const CameraIdentity identity_;
  const CameraCapabilities capabilities_;
  const std::vector<CaptureDeviceFormat> formats_;
  const CameraOptions options_;
  const MediaTime defaultFrameDuration_;
  DroppedFrameCounter drops_;

  // Serialises open, start and stop (each may wait for the stream thread).
  std::mutex controlMutex_;
  StreamThread stream_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;                     // guarded by mutex_; closed only by the destructor
  bool locked_ = false;             // guarded by mutex_
  bool durationChanged_ = false;    // guarded by mutex_: set while locked, applied on unlock
  MediaTime requestedMinDuration_;  // guarded by mutex_; invalid until set
  MediaTime requestedMaxDuration_;  // guarded by mutex_; invalid until set
  // Who gets the frames, and whether anybody keeps one now.
  struct Consumer {
    SampleSink sink;
    std::function<bool()> wanted;
  };
  std::shared_ptr<const Consumer> consumer_;  // guarded by mutex_
  VideoDimensions streamSize_;                // guarded by mutex_
  v4l2_fract streamInterval_{0, 0};           // guarded by mutex_: in force while streaming
  bool threadRunning_ = false;                // guarded by mutex_
  std::uint64_t reconfigureRequested_ = 0;    // guarded by mutex_: generation asked for
  std::uint64_t reconfigureDone_ = 0;         // guarded by mutex_: generation applied
};

}  // namespace platform::v4l2
