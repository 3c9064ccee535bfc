#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/writer/ffmpeg_handles.h"

namespace platform {

// Puts the encoded packets of the video and the audio track into one
// sequence in decode-time order, so that a fragment cut before a key frame
// holds exactly the audio that precedes it. A packet leaves when no packet
// of the other track can come before it any more: the other track has one
// queued that is later, has already reached past it, or has ended. A track
// that stops delivering holds the other back for at most `maxLag`.
// Owner: the writer's thread.
class PacketInterleaver {
 public:
  enum Track { kVideo = 0, kAudio = 1 };

  struct Entry {
    PacketPtr packet;
    AVRational timeBase{};
    // The packet must begin a new segment (a key frame on the grid).
    bool startsSegment = false;
  };
  struct Output {
    Track track;
    Entry entry;
  };

  // A track that is not present counts as ended.
  PacketInterleaver(bool hasVideo, bool hasAudio, AVRational maxLag);

  // Packets of one track come in increasing decode time and do not overlap.
  void push(Track track, Entry entry);
  // No more packets will come on `track`.
  void endTrack(Track track);
  // The next packet to write, or nothing while the order is not yet known.
  std::optional<Output> pop();
  bool empty() const { return queues_[0].entries.empty() && queues_[1].entries.empty(); }

 private:
  struct Queue {
    std::deque<Entry> entries;
    bool ended = false;
    // The decode time every later packet of this track reaches at least.
    std::optional<std::int64_t> reachedTicks;
    AVRational reachedTimeBase{1, 1};
  };

  bool otherAllows(const Queue& other, const Entry& candidate) const;
  bool overdue(const Queue& queue) const;

  std::array<Queue, 2> queues_;
  AVRational maxLag_;
};

}  // namespace platform
