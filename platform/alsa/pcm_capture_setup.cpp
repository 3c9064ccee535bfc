/*
 * Opens ALSA capture PCMs in non-blocking mode and negotiates their hardware and software
 * parameters. probeCaptureFormat opens a PCM briefly to learn which channel count and rate it
 * accepts for interleaved signed 16-bit, then closes it; CapturePcm::open opens it again with a
 * given format and adds period, buffer and time-stamp settings. Every ALSA resource is held by a
 * unique_ptr with its library deleter, so each early error return releases what was allocated so
 * far. The resulting CapturePcm takes the raw handle and reports the rate and period size the
 * device actually granted.
 */
#include "platform/alsa/pcm_capture_setup.h"

#include <algorithm>
#include <memory>

namespace platform::alsa {
namespace {

// Only a request: set_rate_near may write back a different rate, which is the one reported.
constexpr unsigned kPreferredRate = 48000;
// About 20 ms a buffer: small enough for the writer to interleave audio
// with video closely, large enough to cost nothing.
constexpr unsigned kPeriodMicroseconds = 20000;
// Half a second of ring buffer: a loaded machine may keep the capture
// thread from running for a while before samples are lost.
constexpr unsigned kBufferMicroseconds = 500000;

// Closes an opened PCM on any early return while setup is still incomplete.
struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmPointer = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsDeleter {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
struct SwParamsDeleter {
  void operator()(snd_pcm_sw_params_t* params) const { snd_pcm_sw_params_free(params); }
};

// Gives e.g. "Could not open '<pcm>': <ALSA text>", where `what` is the verb phrase of the step
// that failed.
Error alsaError(const std::string& pcmName, const char* what, int err) {
  return Error{"Could not " + std::string(what) + " '" + pcmName + "': " + snd_strerror(err)};
}

PcmPointer openPcm(const std::string& pcmName, int* err) {
  snd_pcm_t* pcm = nullptr;
  *err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  // On failure the pointer is null and *err keeps the negative ALSA code for the caller's message.
  return PcmPointer(*err < 0 ? nullptr : pcm);
}

}  // namespace

// A reported minimum of 0 still yields one channel, so the channel request never asks for none.
unsigned chooseChannels(unsigned minimum) { return std::max(minimum, 1u); }

std::optional<Error> probeCaptureFormat(const std::string& pcmName, AudioFormat* format) {
  int err = 0;
  PcmPointer pcm = openPcm(pcmName, &err);
  if (!pcm) return alsaError(pcmName, "open", err);
  snd_pcm_hw_params_t* raw = nullptr;
  // This allocation failure has no ALSA code to report, so it gets a fixed message.
  if (snd_pcm_hw_params_malloc(&raw) < 0) return Error{"Out of memory"};
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter> params(raw);
  if ((err = snd_pcm_hw_params_any(pcm.get(), params.get())) < 0) return alsaError(pcmName, "query", err);
  if ((err = snd_pcm_hw_params_set_access(pcm.get(), params.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm.get(), params.get(), SND_PCM_FORMAT_S16)) < 0) {
    return alsaError(pcmName, "record 16-bit samples from", err);
  }
  // Read after access and format are fixed, so the minimum counts only channel counts possible
  // with interleaved 16-bit samples.
  unsigned minimum = 0;
  snd_pcm_hw_params_get_channels_min(params.get(), &minimum);
  const unsigned channels = chooseChannels(minimum);
  if ((err = snd_pcm_hw_params_set_channels(pcm.get(), params.get(), channels)) < 0) {
    return alsaError(pcmName, "set the channels of", err);
  }
  unsigned rate = kPreferredRate;
  // The rate goes in as 48000 and comes back as the nearest rate the device allows, for example
  // 44100.
  if ((err = snd_pcm_hw_params_set_rate_near(pcm.get(), params.get(), &rate, nullptr)) < 0) {
    return alsaError(pcmName, "set the rate of", err);
  }
  // Written only on success, so the caller's format stays untouched on every error path.
  format->sampleRate = static_cast<std::int32_t>(rate);
  format->channels = static_cast<std::int32_t>(channels);
  return std::nullopt;
}

CapturePcm::~CapturePcm() {
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

std::unique_ptr<CapturePcm> CapturePcm::open(const std::string& pcmName, AudioFormat format, Error* error) {
  // Writes the error only when the caller gave somewhere to put it, then yields null.
  const auto fail = [&](const Error& e) -> std::unique_ptr<CapturePcm> {
    if (error != nullptr) *error = e;
    return nullptr;
  };
  int err = 0;
  PcmPointer pcm = openPcm(pcmName, &err);
  if (!pcm) return fail(alsaError(pcmName, "open", err));

  snd_pcm_hw_params_t* rawHw = nullptr;
  if (snd_pcm_hw_params_malloc(&rawHw) < 0) return fail(Error{"Out of memory"});
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter> hw(rawHw);
  // The near calls below may adjust rate, periodTime and bufferTime in place; only the granted
  // rate and period size are kept.
  unsigned rate = static_cast<unsigned>(format.sampleRate);
  unsigned periodTime = kPeriodMicroseconds;
  unsigned bufferTime = kBufferMicroseconds;
  // The chain stops at the first failing call, leaving that call's code in err; snd_pcm_hw_params
  // at the end installs the whole set on the device.
  if ((err = snd_pcm_hw_params_any(pcm.get(), hw.get())) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(pcm.get(), hw.get(), SND_PCM_FORMAT_S16)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm.get(), hw.get(), static_cast<unsigned>(format.channels))) < 0 ||
      (err = snd_pcm_hw_params_set_rate_near(pcm.get(), hw.get(), &rate, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_period_time_near(pcm.get(), hw.get(), &periodTime, nullptr)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_time_near(pcm.get(), hw.get(), &bufferTime, nullptr)) < 0 ||
      (err = snd_pcm_hw_params(pcm.get(), hw.get())) < 0) {
    return fail(alsaError(pcmName, "set up", err));
  }
  snd_pcm_uframes_t period = 0;
  // The granted period in frames, about 960 at 48 kHz for 20 ms; the capture reads and waits in
  // units of this size.
  snd_pcm_hw_params_get_period_size(hw.get(), &period, nullptr);

  snd_pcm_sw_params_t* rawSw = nullptr;
  if (snd_pcm_sw_params_malloc(&rawSw) < 0) return fail(Error{"Out of memory"});
  std::unique_ptr<snd_pcm_sw_params_t, SwParamsDeleter> sw(rawSw);
  snd_pcm_uframes_t boundary = 0;
  // An avail_min of one period makes a wait report readiness only once a whole period can be read.
  if ((err = snd_pcm_sw_params_current(pcm.get(), sw.get())) < 0 ||
      (err = snd_pcm_sw_params_get_boundary(sw.get(), &boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm.get(), sw.get(), period)) < 0 ||
      // Started explicitly, never by a read.
      (err = snd_pcm_sw_params_set_start_threshold(pcm.get(), sw.get(), boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_tstamp_mode(pcm.get(), sw.get(), SND_PCM_TSTAMP_ENABLE)) < 0) {
    return fail(alsaError(pcmName, "set up", err));
  }
  // The clock every capture stamp is on; a PCM that refuses it gets stamps
  // from the host clock instead.
  const bool monotonic = snd_pcm_sw_params_set_tstamp_type(pcm.get(), sw.get(), SND_PCM_TSTAMP_TYPE_MONOTONIC) == 0;
  // Installs the software parameters whether or not the monotonic time-stamp type was accepted.
  if ((err = snd_pcm_sw_params(pcm.get(), sw.get())) < 0) return fail(alsaError(pcmName, "set up", err));

  // Built with new because the constructor is private; the handle is released from pcm only after
  // every step succeeded, so nothing closes it twice.
  std::unique_ptr<CapturePcm> result(new CapturePcm());
  result->pcm_ = pcm.release();
  // Channels are taken from the request, since set_channels either took that exact count or failed
  // above.
  result->format_ = AudioFormat{static_cast<std::int32_t>(rate), format.channels};
  result->periodFrames_ = period;
  result->monotonicStamps_ = monotonic;
  return result;
}

}  // namespace platform::alsa
