#include "platform/v4l2/v4l2_camera.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/capture/capture_session.h"
#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/thread_name.h"
#include "platform/foundation/errno_error.h"
#include "platform/v4l2/camera_messages.h"
#include "platform/v4l2/camera_stream_session.h"
#include "platform/v4l2/frame_interval.h"

namespace platform::v4l2 {
namespace {

// open() has no size to go by; every session of the recorder runs this
// preset, so a camera that cannot capture it cannot serve as an input.
VideoDimensions sizeCheckedAtOpen() { return dimensionsForPreset(SessionPreset::preset1280x720); }

// The streaming thread waits for frames in slices this long, so that a stop
// or a new frame rate is taken up within a tenth of a second.
constexpr int kPollSliceMilliseconds = 100;

// How long a started camera waits for its rate before it streams at the
// fastest. Set-up asks for the rate right after it starts the session, on
// the same thread, far sooner even on a loaded machine; waiting for it
// spares the driver a stream started at one rate only to restart at
// another (a restart costs a real camera a few hundred milliseconds). Who
// never asks gets frames this much later, once.
constexpr std::chrono::milliseconds kRateGrace{250};

// A new frame rate restarts the stream; a driver takes a moment for it, far
// less than this. The bound only keeps a wedged driver from hanging the
// caller for good.
constexpr std::chrono::seconds kReconfigureWait{5};

MediaTime defaultFrameDuration(const CameraCapabilities& capabilities) {
  VideoDimensions size = sizeCheckedAtOpen();
  if (capabilities.find(size) == nullptr && !capabilities.sizes.empty()) size = capabilities.sizes.front().size;
  const std::optional<StreamChoice> choice = chooseStream(capabilities, size, std::nullopt);
  return choice ? durationFromInterval(choice->interval) : MediaTime::invalid();
}

std::string cannotCaptureText(VideoDimensions size) {
  return "The camera cannot capture " + std::to_string(size.width) + "x" + std::to_string(size.height) +
         " in YUYV, NV12 or MJPEG.";
}

bool sameChoice(const StreamChoice& a, const StreamChoice& b) {
  return a.fourcc == b.fourcc && a.size == b.size && a.interval.numerator == b.interval.numerator &&
         a.interval.denominator == b.interval.denominator;
}

}  // namespace

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Kernel> kernel, std::string path, CameraIdentity identity,
                       CameraCapabilities capabilities, CameraOptions options)
    : kernel_(std::move(kernel)),
      path_(std::move(path)),
      identity_(std::move(identity)),
      capabilities_(std::move(capabilities)),
      formats_(captureFormats(capabilities_)),
      options_(std::move(options)),
      defaultFrameDuration_(defaultFrameDuration(capabilities_)) {}

V4l2Camera::~V4l2Camera() {
  stopStreaming();
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) kernel_->close(fd_);
  fd_ = -1;
}

std::optional<Error> V4l2Camera::lockForConfiguration() {
  std::lock_guard lock(mutex_);
  locked_ = true;
  return std::nullopt;
}

void V4l2Camera::unlockForConfiguration() {
  std::unique_lock lock(mutex_);
  locked_ = false;
  if (!durationChanged_) return;
  durationChanged_ = false;
  applyFrameDurationLocked(lock);
}

MediaTime V4l2Camera::activeVideoMinFrameDuration() const {
  std::lock_guard lock(mutex_);
  if (threadRunning_ && isUsableInterval(streamInterval_)) return durationFromInterval(streamInterval_);
  if (requestedMinDuration_.isValid()) return requestedMinDuration_;
  return defaultFrameDuration_;
}

MediaTime V4l2Camera::activeVideoMaxFrameDuration() const {
  // A V4L2 stream runs at one interval: both limits are that interval.
  std::lock_guard lock(mutex_);
  if (threadRunning_ && isUsableInterval(streamInterval_)) return durationFromInterval(streamInterval_);
  if (requestedMaxDuration_.isValid()) return requestedMaxDuration_;
  return defaultFrameDuration_;
}

void V4l2Camera::setActiveVideoMinFrameDuration(MediaTime duration) {
  std::unique_lock lock(mutex_);
  requestedMinDuration_ = duration;
  if (locked_) {
    durationChanged_ = true;
  } else {
    applyFrameDurationLocked(lock);
  }
}

void V4l2Camera::setActiveVideoMaxFrameDuration(MediaTime duration) {
  // Kept for reading back: the driver takes one interval, the minimum.
  std::lock_guard lock(mutex_);
  requestedMaxDuration_ = duration;
}

std::optional<v4l2_fract> V4l2Camera::desiredIntervalLocked() const {
  if (!requestedMinDuration_.isValid() || requestedMinDuration_.value <= 0) return std::nullopt;
  const v4l2_fract interval = intervalFromDuration(requestedMinDuration_);
  if (!isUsableInterval(interval)) return std::nullopt;
  return interval;
}

void V4l2Camera::applyFrameDurationLocked(std::unique_lock<std::mutex>& lock) {
  if (!threadRunning_) return;            // the next start takes it
  LENSMOOR_DCHECK(!stream_.isCurrent());  // it would wait for itself
  const std::uint64_t generation = ++reconfigureRequested_;
  changed_.notify_all();
  changed_.wait_for(lock, kReconfigureWait, [&] { return reconfigureDone_ >= generation || !threadRunning_; });
}

std::optional<Error> V4l2Camera::open() {
  std::lock_guard control(controlMutex_);
  std::lock_guard lock(mutex_);
  return openLocked();
}

std::optional<Error> V4l2Camera::openLocked() {
  if (fd_ >= 0) return std::nullopt;
  const int fd = kernel_->open(path_, O_RDWR | O_NONBLOCK);
  if (fd < 0) return errorFromErrno("Could not open camera '" + identity_.card + "' (" + path_ + ")", errno);
  const VideoDimensions size = sizeCheckedAtOpen();
  const std::optional<StreamChoice> choice = chooseStream(capabilities_, size, desiredIntervalLocked());
  std::optional<Error> error;
  if (!choice) {
    error = Error{cannotCaptureText(size)};
  } else {
    error = setFormat(*kernel_, fd, choice->fourcc, size, nullptr);
  }
  if (error) {
    kernel_->close(fd);
    return error;
  }
  fd_ = fd;
  return std::nullopt;
}

bool V4l2Camera::isStreaming() const {
  std::lock_guard lock(mutex_);
  return threadRunning_;
}

void V4l2Camera::startStreaming(const StreamConfiguration& configuration, SampleSink sink) {
  std::unique_lock control(controlMutex_);
  auto consumer = std::make_shared<const Consumer>(Consumer{std::move(sink), configuration.buffersWanted});
  {
    std::unique_lock lock(mutex_);
    consumer_ = consumer;
    if (threadRunning_) {
      if (streamSize_ == configuration.videoSize) return;
      streamSize_ = configuration.videoSize;
      const std::uint64_t generation = ++reconfigureRequested_;
      changed_.notify_all();
      changed_.wait_for(lock, kReconfigureWait, [&] { return reconfigureDone_ >= generation || !threadRunning_; });
      return;
    }
  }
  stream_.stop();  // joins a stream that ended by itself

  std::unique_lock lock(mutex_);
  std::optional<Error> error = openLocked();
  if (!error && !chooseStream(capabilities_, configuration.videoSize, desiredIntervalLocked())) {
    error = Error{cannotCaptureText(configuration.videoSize)};
  }
  if (error) {
    consumer_.reset();
    lock.unlock();
    options_.diagnostics(cameraStartFailedMessage(identity_.card, error->localizedDescription));
    return;
  }
  // The driver's stream starts on the streaming thread, once the rate is
  // known (see kRateGrace).
  auto session = std::make_unique<CameraStreamSession>(*kernel_, fd_, drops_);
  streamSize_ = configuration.videoSize;
  streamInterval_ = v4l2_fract{0, 0};
  threadRunning_ = true;
  reconfigureDone_ = reconfigureRequested_;
  lock.unlock();
  // Shared, as the thread's body must be copyable; the thread holds the only
  // reference once started.
  stream_.start([this, shared = std::shared_ptr<CameraStreamSession>(std::move(session))](StreamThread::Run& run) {
    runStream(shared, run);
  });
}

void V4l2Camera::stopStreaming() {
  std::unique_lock control(controlMutex_);
  stopThreadLocked(control);
}

void V4l2Camera::stopThreadLocked(std::unique_lock<std::mutex>& /*controlLock*/) {
  // From the sink, this only asks: the loop ends when the sink returns.
  if (!stream_.stop()) return;
  std::lock_guard lock(mutex_);
  consumer_.reset();
}

std::chrono::milliseconds V4l2Camera::noFrameTimeout(const v4l2_fract& interval) const {
  std::chrono::milliseconds timeout = options_.noFrameTimeout;
  if (isUsableInterval(interval)) {
    const auto threeFrames = std::chrono::milliseconds(3000LL * interval.numerator / interval.denominator);
    timeout = std::max(timeout, threeFrames);
  }
  return timeout;
}

bool V4l2Camera::startFirstStream(CameraStreamSession& session, const StreamThread::Run& run) {
  using Clock = std::chrono::steady_clock;
  // A stop sets the stream's own flag, which does not wake this wait: look
  // at it every few milliseconds, so a stop never waits out the grace.
  constexpr std::chrono::milliseconds kStopCheck{10};
  const Clock::time_point deadline = Clock::now() + kRateGrace;
  std::unique_lock lock(mutex_);
  while (!run.stopRequested() && Clock::now() < deadline && reconfigureRequested_ == reconfigureDone_ &&
         !(requestedMinDuration_.isValid() && !locked_)) {
    changed_.wait_until(lock, std::min(deadline, Clock::now() + kStopCheck));
  }
  if (run.stopRequested()) return false;
  const std::uint64_t generation = reconfigureRequested_;
  const VideoDimensions size = streamSize_;
  const std::optional<StreamChoice> choice = chooseStream(capabilities_, size, desiredIntervalLocked());
  lock.unlock();
  std::optional<Error> error = choice ? session.start(*choice) : Error{cannotCaptureText(size)};
  lock.lock();
  reconfigureDone_ = generation;
  streamInterval_ = session.interval();
  lock.unlock();
  changed_.notify_all();
  if (!error) return true;
  options_.diagnostics(cameraStartFailedMessage(identity_.card, error->localizedDescription));
  return false;
}

void V4l2Camera::runStream(const std::shared_ptr<CameraStreamSession>& session, const StreamThread::Run& run) {
  setCurrentThreadName(identity_.card);
  const bool started = startFirstStream(*session, run);
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastFrameAt = Clock::now();
  bool restarted = false;  // since the last frame
  bool stalled = false;
  std::string failure;
  std::chrono::milliseconds timeout = noFrameTimeout(session->interval());

  while (started) {
    std::shared_ptr<const Consumer> consumer;
    std::uint64_t generation = 0;
    VideoDimensions size;
    std::optional<v4l2_fract> desired;
    if (run.stopRequested()) break;
    {
      std::lock_guard lock(mutex_);
      consumer = consumer_;
      generation = reconfigureRequested_;
      size = streamSize_;
      desired = desiredIntervalLocked();
    }

    if (generation != reconfigureDone_) {  // read without the lock: only this thread writes it
      const std::optional<StreamChoice> choice = chooseStream(capabilities_, size, desired);
      std::optional<Error> error;
      if (!choice) {
        error = Error{cannotCaptureText(size)};
      } else if (!sameChoice(*choice, session->choice())) {
        error = session->start(*choice);
      }
      {
        std::lock_guard lock(mutex_);
        reconfigureDone_ = generation;
        streamInterval_ = session->interval();
      }
      changed_.notify_all();
      if (error) {
        failure = error->localizedDescription;
        break;
      }
      timeout = noFrameTimeout(session->interval());
      lastFrameAt = Clock::now();
      restarted = false;
      continue;
    }

    int errorNumber = 0;
    const V4l2Stream::Wait wait = session->waitForFrame(kPollSliceMilliseconds, &errorNumber);
    if (wait == V4l2Stream::Wait::failed) {
      failure = errorFromErrno("Could not wait for a frame", errorNumber).localizedDescription;
      break;
    }
    if (wait == V4l2Stream::Wait::frameReady) {
      int dequeued = 0;
      static const Consumer kNobody;
      const Consumer& to = consumer ? *consumer : kNobody;
      if (auto error = session->deliverReadyFrames(to.sink, to.wanted, &dequeued)) {
        failure = error->localizedDescription;
        break;
      }
      if (dequeued > 0) {
        lastFrameAt = Clock::now();
        restarted = false;
      }
      continue;
    }
    if (Clock::now() - lastFrameAt < timeout) continue;
    if (restarted) {
      stalled = true;
      break;
    }
    // One restart: a stream that stalled once often runs again after it.
    restarted = true;
    lastFrameAt = Clock::now();
    const StreamChoice choice = session->choice();
    if (auto error = session->start(choice)) {
      failure = error->localizedDescription;
      break;
    }
    std::lock_guard lock(mutex_);
    streamInterval_ = session->interval();
  }

  session->stop();
  {
    std::lock_guard lock(mutex_);
    threadRunning_ = false;
    streamInterval_ = v4l2_fract{0, 0};
  }
  changed_.notify_all();
  if (stalled) {
    options_.diagnostics(cameraStalledMessage(identity_.card, timeout));
  } else if (!failure.empty()) {
    options_.diagnostics(cameraStoppedMessage(identity_.card, failure));
  }
}

}  // namespace platform::v4l2
