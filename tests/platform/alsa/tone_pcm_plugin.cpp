// An ALSA capture PCM for tests: a sine tone (1 kHz unless configured),
// paced in real time by the monotonic clock, so that the real snd_pcm path
// runs without a sound card. Options: rate, channels, frequency, and
// fail_open (every capture open fails, for a PCM that is listed but
// unusable). Overruns happen as on hardware: when the reader falls a whole
// buffer behind, the pointer reports an xrun.
// Owner: ALSA calls it under the PCM's lock, from the thread that uses the PCM.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace {

// Half of full scale: loud enough to find, far from clipping.
constexpr double kAmplitude = 0.5 * 32767.0;

// Reads the same clock the timer fd runs on and the ioplug is told to use through
// SND_PCM_IOPLUG_FLAG_MONOTONIC.
std::int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// State of one open PCM, reached through io.private_data; allocated in the open function and freed
// only in toneClose.
struct TonePcm {
  snd_pcm_ioplug_t io{};
  int timerFd = -1;
  unsigned rate = 48000;
  unsigned channels = 1;
  double frequency = 1000.0;
  // The pointer's wrap point from the software parameters; zero until toneSwParams stores one.
  snd_pcm_uframes_t boundary = 0;
  bool running = false;
  // Time of the first start ever; -1 until then; later runs derive their tone phase from it.
  std::int64_t firstStartNs = -1;
  std::int64_t startNs = 0;
  std::uint64_t runOffsetFrames = 0;  // tone frames before this run began
  std::uint64_t transferred = 0;      // frames read in this run
};

TonePcm& pcmOf(snd_pcm_ioplug_t* io) { return *static_cast<TonePcm*>(io->private_data); }

// Frames due since the current run started, rounded down: 25 ms at 48 kHz gives 1200.
std::uint64_t elapsedFrames(const TonePcm& pcm) {
  const std::int64_t elapsed = monotonicNanoseconds() - pcm.startNs;
  return elapsed <= 0 ? 0 : static_cast<std::uint64_t>(elapsed) * pcm.rate / 1'000'000'000u;
}

void armTimer(TonePcm& pcm, bool on) {
  itimerspec timer{};
  if (on) {
    // Rounds the period up to a whole nanosecond so a tick never comes before a period's frames
    // are due: 1 frame at 48 kHz gives 20834 ns, 441 frames at 44.1 kHz exactly 10,000,000.
    const std::int64_t period =
        (static_cast<std::int64_t>(pcm.io.period_size) * 1'000'000'000 + pcm.rate - 1) / pcm.rate;
    timer.it_interval.tv_sec = static_cast<time_t>(period / 1'000'000'000);
    timer.it_interval.tv_nsec = static_cast<long>(period % 1'000'000'000);
    timer.it_value = timer.it_interval;
  }
  // With on false the zeroed spec disarms the timer.
  timerfd_settime(pcm.timerFd, 0, &timer, nullptr);
}

int toneStart(snd_pcm_ioplug_t* io) {
  TonePcm& pcm = pcmOf(io);
  pcm.startNs = monotonicNanoseconds();
  if (pcm.firstStartNs < 0) pcm.firstStartNs = pcm.startNs;
  // Continues the tone where wall time since the first start puts it: a restart 1.5 s later at 48
  // kHz begins at frame 72000.
  pcm.runOffsetFrames = static_cast<std::uint64_t>(pcm.startNs - pcm.firstStartNs) * pcm.rate / 1'000'000'000u;
  pcm.transferred = 0;
  pcm.running = true;
  armTimer(pcm, true);
  return 0;
}

int toneStop(snd_pcm_ioplug_t* io) {
  TonePcm& pcm = pcmOf(io);
  pcm.running = false;
  armTimer(pcm, false);
  return 0;
}

int tonePrepare(snd_pcm_ioplug_t* io) {
  TonePcm& pcm = pcmOf(io);
  pcm.running = false;
  pcm.transferred = 0;
  armTimer(pcm, false);
  return 0;
}

snd_pcm_sframes_t tonePointer(snd_pcm_ioplug_t* io) {
  TonePcm& pcm = pcmOf(io);
  // A stopped or prepared PCM reports position zero.
  if (!pcm.running) return 0;
  const std::uint64_t elapsed = elapsedFrames(pcm);
  // Falling more than a buffer behind reports an overrun: with a 4800-frame buffer, 10000 frames
  // due and 5000 read, the lag of 5000 gives -EPIPE.
  if (elapsed - pcm.transferred > io->buffer_size) return -EPIPE;
  // With SND_PCM_IOPLUG_FLAG_BOUNDARY_WA set the position wraps at the boundary; before sw params
  // it wraps at the buffer size.
  const std::uint64_t wrap = pcm.boundary > 0 ? pcm.boundary : io->buffer_size;
  return static_cast<snd_pcm_sframes_t>(elapsed % wrap);
}

snd_pcm_sframes_t toneTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size) {
  TonePcm& pcm = pcmOf(io);
  const double step = 2.0 * std::numbers::pi * pcm.frequency / pcm.rate;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    // Samples follow the absolute tone frame, so the wave runs on unbroken across reads and across
    // runs.
    const std::uint64_t frame = pcm.runOffsetFrames + pcm.transferred + i;
    const auto sample =
        static_cast<std::int16_t>(std::lround(kAmplitude * std::sin(step * static_cast<double>(frame))));
    for (unsigned channel = 0; channel < pcm.channels; ++channel) {
      const snd_pcm_channel_area_t& area = areas[channel];
      auto* base = static_cast<unsigned char*>(area.addr);
      // Channel areas locate samples in bits: first bit plus step bits per frame.
      const std::size_t bit = area.first + area.step * (offset + i);
      // memcpy writes the sample wherever the area points, with no alignment requirement.
      std::memcpy(base + bit / 8, &sample, sizeof sample);
    }
  }
  // tonePointer and tonePollRevents measure the reader's lag against this count.
  pcm.transferred += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

int toneSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
  snd_pcm_uframes_t boundary = 0;
  if (snd_pcm_sw_params_get_boundary(params, &boundary) == 0) pcmOf(io).boundary = boundary;
  return 0;
}

// Drains the timer's expirations so the fd stops polling readable; readiness comes from the frames
// due, not from the tick, and needs a full period.
int tonePollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  TonePcm& pcm = pcmOf(io);
  std::uint64_t expirations = 0;
  if (nfds > 0 && (pfd[0].revents & POLLIN) != 0) {
    [[maybe_unused]] const ssize_t n = read(pcm.timerFd, &expirations, sizeof expirations);
  }
  const bool ready = pcm.running && elapsedFrames(pcm) - pcm.transferred >= io->period_size;
  *revents = ready ? POLLIN : 0;
  return 0;
}

// Also reached through snd_pcm_ioplug_delete when setting constraints fails during open.
int toneClose(snd_pcm_ioplug_t* io) {
  TonePcm* pcm = &pcmOf(io);
  if (pcm->timerFd >= 0) close(pcm->timerFd);
  delete pcm;
  return 0;
}

// One table for every PCM, unset callbacks left null; io.callback points at it, so it must outlive
// them all.
const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t callbacks{};
  callbacks.start = toneStart;
  callbacks.stop = toneStop;
  callbacks.pointer = tonePointer;
  callbacks.transfer = toneTransfer;
  callbacks.close = toneClose;
  callbacks.prepare = tonePrepare;
  callbacks.sw_params = toneSwParams;
  callbacks.poll_revents = tonePollRevents;
  return callbacks;
}();

// Interleaved S16_LE at exactly the configured rate and channels; periods run from 32 frames to
// one second, 2 to 1024 of them, and the buffer from 64 frames to four seconds. Stereo gives
// 4-byte frames, so periods span 128 to rate·4 bytes. The first failing call ends the chain and
// its error is returned.
int setConstraints(TonePcm& pcm) {
  const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  const unsigned int frameBytes = 2 * pcm.channels;
  int err = snd_pcm_ioplug_set_param_list(&pcm.io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(&pcm.io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(&pcm.io, SND_PCM_IOPLUG_HW_CHANNELS, pcm.channels, pcm.channels);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(&pcm.io, SND_PCM_IOPLUG_HW_RATE, pcm.rate, pcm.rate);
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&pcm.io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 32 * frameBytes,
                                          pcm.rate * frameBytes);
  }
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(&pcm.io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(&pcm.io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64 * frameBytes,
                                          4 * pcm.rate * frameBytes);
  }
  return err;
}

}  // namespace

extern "C" {

// What SND_PCM_PLUGIN_DEFINE_FUNC(lensmoor_tone) declares, written out: the
// macro leaves `root` unused without saying so, which clang rejects.
int _snd_pcm_lensmoor_tone_open(snd_pcm_t** pcmp, const char* name, snd_config_t* /*root*/, snd_config_t* conf,
                                snd_pcm_stream_t stream, int mode) {
  long rate = 48000;
  long channels = 1;
  double frequency = 1000.0;
  bool failOpen = false;
  snd_config_iterator_t i;
  snd_config_iterator_t next;
  // Any unknown field, or a known one of the wrong type (say rate given as a string), fails the
  // open with -EINVAL.
  snd_config_for_each(i, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(entry, &id) < 0) continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0) continue;
    if (std::strcmp(id, "rate") == 0 && snd_config_get_integer(entry, &rate) == 0) continue;
    if (std::strcmp(id, "channels") == 0 && snd_config_get_integer(entry, &channels) == 0) continue;
    if (std::strcmp(id, "frequency") == 0 && snd_config_get_ireal(entry, &frequency) == 0) continue;
    if (std::strcmp(id, "fail_open") == 0) {
      const int value = snd_config_get_bool(entry);
      if (value >= 0) {
        failOpen = value != 0;
        continue;
      }
    }
    SNDERR("Invalid field %s", id);
    return -EINVAL;
  }
  // Playback opens and fail_open captures fail only after the configuration is checked, so a bad
  // field is still reported.
  if (stream != SND_PCM_STREAM_CAPTURE || failOpen) return -ENODEV;
  if (rate <= 0 || channels <= 0 || channels > 8) return -EINVAL;

  auto* pcm = new TonePcm();
  pcm->rate = static_cast<unsigned>(rate);
  pcm->channels = static_cast<unsigned>(channels);
  pcm->frequency = frequency;
  // Nonblocking, so draining it in tonePollRevents never waits.
  pcm->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (pcm->timerFd < 0) {
    delete pcm;
    return -errno;
  }
  pcm->io.version = SND_PCM_IOPLUG_VERSION;
  pcm->io.name = "Lensmoor test tone";
  pcm->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  pcm->io.poll_fd = pcm->timerFd;
  pcm->io.poll_events = POLLIN;
  // Zero: ALSA moves every sample through toneTransfer.
  pcm->io.mmap_rw = 0;
  pcm->io.callback = &kCallbacks;
  pcm->io.private_data = pcm;
  int err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
  // Until the ioplug exists the fd and state are freed here by hand.
  if (err < 0) {
    close(pcm->timerFd);
    delete pcm;
    return err;
  }
  err = setConstraints(*pcm);
  if (err < 0) {
    snd_pcm_ioplug_delete(&pcm->io);  // calls toneClose
    return err;
  }
  *pcmp = pcm->io.pcm;
  return 0;
}

// Exports the versioned symbol ALSA looks up next to the open function before it accepts the
// plugin.
SND_PCM_PLUGIN_SYMBOL(lensmoor_tone);

}  // extern "C"
