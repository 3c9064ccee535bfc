#include "platform/alsa/alsa_microphone.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/alsa/capture_timeline.h"
#include "platform/alsa/microphone_messages.h"
#include "platform/dispatch/thread_name.h"
#include "platform/media/drop_counter.h"
#include "platform/media/host_clock.h"

namespace platform::alsa {
namespace {

// The capture thread waits for samples in slices this long, so that a stop
// is taken up within a tenth of a second.
constexpr int kWaitMilliseconds = 100;
// How far measured stamps may stray from the sample count before they take
// over: two periods, more than the jitter of a sound card's position
// reports, well below what anyone hears as lip-sync error.
constexpr std::int64_t kTolerancePeriods = 2;
// Resuming after a suspend is retried for up to a second (100 x 10 ms).
constexpr int kResumeAttempts = 100;

struct StatusDeleter {
  void operator()(snd_pcm_status_t* status) const { snd_pcm_status_free(status); }
};

std::int64_t nanosecondsOf(const snd_htimestamp_t& stamp) {
  return static_cast<std::int64_t>(stamp.tv_sec) * kHostTimescale + stamp.tv_nsec;
}

std::int64_t framesToNanoseconds(std::int64_t frames, std::int32_t rate) {
  return frames / rate * kHostTimescale + frames % rate * kHostTimescale / rate;
}

}  // namespace

AlsaMicrophone::AlsaMicrophone(std::string pcmName, std::string name, AudioFormat format, MicrophoneOptions options)
    : pcmName_(std::move(pcmName)), name_(std::move(name)), options_(std::move(options)), format_(format) {}

AlsaMicrophone::~AlsaMicrophone() {
  stopStreaming();
  MutexLock lock(mutex_);
  pcm_.reset();
}

AudioFormat AlsaMicrophone::audioFormat() const {
  MutexLock lock(mutex_);
  return format_;
}

bool AlsaMicrophone::isOpen() const {
  MutexLock lock(mutex_);
  return pcm_ != nullptr;
}

bool AlsaMicrophone::isStreaming() const {
  MutexLock lock(mutex_);
  return threadRunning_;
}

std::optional<Error> AlsaMicrophone::open() {
  MutexLock control(controlMutex_);
  MutexLock lock(mutex_);
  return openLocked();
}

std::optional<Error> AlsaMicrophone::openLocked() {
  if (pcm_) return std::nullopt;
  Error error;
  pcm_ = CapturePcm::open(pcmName_, format_, &error);
  if (!pcm_) return error;
  format_ = pcm_->format();
  return std::nullopt;
}

void AlsaMicrophone::startStreaming(const StreamConfiguration& /*configuration*/, SampleSink sink) {
  MutexLock control(controlMutex_);
  auto sinkRef = std::make_shared<const SampleSink>(std::move(sink));
  {
    MutexLock lock(mutex_);
    sink_ = sinkRef;
    if (threadRunning_) return;
  }
  capture_.stop();  // joins a capture that ended by itself

  MutexLock lock(mutex_);
  if (auto error = openLocked()) {
    sink_.reset();
    lock.unlock();
    options_.diagnostics(microphoneStartFailedMessage(name_, error->localizedDescription));
    return;
  }
  threadRunning_ = true;
  capture_.start([this, pcm = pcm_->handle(), format = pcm_->format(), periodFrames = pcm_->periodFrames(),
                  monotonicStamps = pcm_->monotonicStamps()](StreamThread::Run& run) {
    runCapture(run, pcm, format, periodFrames, monotonicStamps);
  });
}

void AlsaMicrophone::stopStreaming() {
  MutexLock control(controlMutex_);
  // From the sink, this only asks: the loop ends when the sink returns.
  if (!capture_.stop()) return;
  MutexLock lock(mutex_);
  sink_.reset();
}

void AlsaMicrophone::runCapture(const StreamThread::Run& run, snd_pcm_t* pcm, AudioFormat format,
                                snd_pcm_uframes_t periodFrames, bool monotonicStamps) {
  setCurrentThreadName(name_);
  const std::int32_t rate = format.sampleRate;
  const std::size_t frameBytes = static_cast<std::size_t>(format.channels) * sizeof(std::int16_t);
  CaptureTimeline timeline(rate,
                           kTolerancePeriods * framesToNanoseconds(static_cast<std::int64_t>(periodFrames), rate));
  std::string failure;

  snd_pcm_status_t* rawStatus = nullptr;
  snd_pcm_status_malloc(&rawStatus);
  std::unique_ptr<snd_pcm_status_t, StatusDeleter> status(rawStatus);

  // Starts (again) after a stop, an overrun or a suspend.
  const auto restart = [&]() -> bool {
    int err = snd_pcm_prepare(pcm);
    if (err >= 0) err = snd_pcm_start(pcm);
    if (err < 0) failure = snd_strerror(err);
    timeline.markDiscontinuity();
    return err >= 0;
  };
  const auto recover = [&](int err) -> bool {
    if (err == -EPIPE) {
      overruns_.fetch_add(1);
      countDrop(DropReason::audioOverrun, MediaType::audio);
      return restart();
    }
    if (err == -ESTRPIPE) {
      // The machine slept; the card wakes within moments, or is prepared anew.
      for (int attempt = 0; attempt < kResumeAttempts && snd_pcm_resume(pcm) == -EAGAIN; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return restart();
    }
    failure = snd_strerror(err);
    return false;
  };

  bool running = status != nullptr && restart();
  if (!status) failure = "Out of memory";
  while (running) {
    if (run.stopRequested()) break;
    std::shared_ptr<const SampleSink> sink;
    {
      MutexLock lock(mutex_);
      sink = sink_;
    }
    const int waited = snd_pcm_wait(pcm, kWaitMilliseconds);
    if (waited == 0) continue;
    if (waited < 0) {
      running = recover(waited);
      continue;
    }
    // Every whole period that is there, oldest first.
    while (running) {
      int err = snd_pcm_status(pcm, status.get());
      if (err >= 0 && snd_pcm_status_get_state(status.get()) == SND_PCM_STATE_XRUN) err = -EPIPE;
      if (err < 0) {
        running = recover(err);
        break;
      }
      const snd_pcm_uframes_t available = snd_pcm_status_get_avail(status.get());
      if (available < periodFrames) break;
      snd_htimestamp_t stamp{};
      snd_pcm_status_get_htstamp(status.get(), &stamp);
      const std::int64_t measuredAt =
          monotonicStamps && (stamp.tv_sec != 0 || stamp.tv_nsec != 0) ? nanosecondsOf(stamp) : hostTimeNow().value;
      // The oldest available sample, which the read below starts with.
      const std::int64_t firstSampleAt = measuredAt - framesToNanoseconds(static_cast<std::int64_t>(available), rate);

      auto data = std::make_shared<MediaData>();
      data->bytes.resize(periodFrames * frameBytes);
      const snd_pcm_sframes_t read = snd_pcm_readi(pcm, data->bytes.data(), periodFrames);
      if (read == -EAGAIN) break;
      if (read < 0) {
        running = recover(static_cast<int>(read));
        break;
      }
      data->bytes.resize(static_cast<std::size_t>(read) * frameBytes);
      SampleTimingInfo timing;
      timing.duration = MediaTime::make(read, rate);
      timing.presentationTimeStamp = timeline.stamp(firstSampleAt, read);
      timing.decodeTimeStamp = MediaTime::invalid();
      if (sink && *sink) (*sink)(SampleBuffer::create(data, FormatDescription(format), timing, read));
    }
  }

  snd_pcm_drop(pcm);
  {
    MutexLock lock(mutex_);
    threadRunning_ = false;
  }
  if (!failure.empty()) options_.diagnostics(microphoneStoppedMessage(name_, failure));
}

}  // namespace platform::alsa
