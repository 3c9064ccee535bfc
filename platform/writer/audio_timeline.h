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

// Places audio by its time stamps on a gap-free track that starts at a
// given sample position. A hole in the delivered audio becomes silence and
// a run that overlaps what is already placed loses its front, so the track
// never drifts from the capture clock; a deviation within the tolerance is
// time-stamp jitter and is ignored, so steady audio is never cut or padded.
// Positions are sample counts at the track's rate.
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
