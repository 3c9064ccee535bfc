#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Where one run of audio samples goes on the track: silence to insert before
// it, samples to cut from its front, samples to keep.
struct AudioPlacement {
  std::int64_t silenceBefore = 0;
  std::int64_t skipFront = 0;
  std::int64_t keep = 0;
};

// How the writer keeps audio time.
//
// Capture stamps: each audio buffer carries the host-clock time of its
// first sample, less the recording's one session offset, exactly as video
// frames do, so both share one timeline. Sound is placed by these stamps,
// not by counting samples from the start: a count drifts from the picture
// as soon as a buffer goes missing or the microphone's clock runs apart
// from the host clock.
// Start: the track's first real sample is the one captured at the first
// video frame, to the sample (earlier sound is cut). The AAC encoder's
// priming (its delay, 1024 samples) goes before it, and the track's edit
// list tells players to skip it, so the first real sample is presented at
// its capture time. A microphone at a rate AAC cannot take is resampled,
// and each run is placed at its buffer's time less what the resampler
// still holds back.
// Gaps: a run that starts after the end of what is placed (a lost buffer,
// a stalled device) is preceded by silence, so what follows keeps its time;
// a run that starts before that end (overlap) loses its front.
// Jitter tolerance: the stamps of real devices wander around the sample
// clock by a few milliseconds (period wake-ups, scheduling). Deviations
// within the tolerance leave the track contiguous, since cutting or padding
// steady sound at every wobble would click; so sound may sit up to the
// tolerance off its stamps before it is put back. The first run has no
// wobble to absorb and is placed exactly.
//
// AudioTimeline does the placing on a gap-free track that starts at a given
// sample position. Positions are sample counts at the track's rate.
// Owner: the writer's thread.
class AudioTimeline {
 public:
  AudioTimeline(std::int64_t start, std::int64_t tolerance);

  AudioPlacement place(std::int64_t position, std::int64_t count);
  // Where the next sample goes.
  std::int64_t next() const { return next_; }

 private:
  std::int64_t next_;
  std::int64_t tolerance_;
  bool placedAny_ = false;
};

}  // namespace platform
