/*
 * Merges the two tracks' packet queues. push records how far a track has reached. pop checks
 * video, then audio, and releases the head of a queue when the other track can no longer supply
 * something earlier, or when the queue's backlog spans maxLag. A track that has ended, or was
 * absent from the start, never holds the other back.
 */
#include "platform/writer/packet_interleaver.h"

namespace platform {

PacketInterleaver::PacketInterleaver(bool hasVideo, bool hasAudio, AVRational maxLag) : maxLag_(maxLag) {
  queues_[kVideo].ended = !hasVideo;
  queues_[kAudio].ended = !hasAudio;
}

void PacketInterleaver::push(Track track, Entry entry) {
  Queue& queue = queues_[track];
  // Example: dts 3000 with duration 1500 means every later packet starts at 4500 or beyond.
  queue.reachedTicks = entry.packet->dts + entry.packet->duration;
  queue.reachedTimeBase = entry.timeBase;
  queue.entries.push_back(std::move(entry));
}

void PacketInterleaver::endTrack(Track track) { queues_[track].ended = true; }

bool PacketInterleaver::otherAllows(const Queue& other, const Entry& candidate) const {
  if (!other.entries.empty()) {
    // Ties go to the candidate's track when it is video: a key frame opens
    // its segment before the audio that starts at the same instant.
    const Entry& head = other.entries.front();
    return av_compare_ts(candidate.packet->dts, candidate.timeBase, head.packet->dts, head.timeBase) <= 0;
  }
  if (other.ended) return true;
  // A track that has queued nothing and never pushed has no reachedTicks, so it blocks until it
  // delivers, ends, or the candidate is overdue.
  return other.reachedTicks &&
         av_compare_ts(*other.reachedTicks, other.reachedTimeBase, candidate.packet->dts, candidate.timeBase) >= 0;
}

bool PacketInterleaver::overdue(const Queue& queue) const {
  const Entry& head = queue.entries.front();
  const Entry& newest = queue.entries.back();
  // The span from head to newest dts, in the head's base, is compared with maxLag.num ticks of
  // 1/den; with maxLag 1/2 and a 1/90000 base, the queue is overdue once that span reaches 45000.
  return av_compare_ts(newest.packet->dts - head.packet->dts, head.timeBase, maxLag_.num, AVRational{1, maxLag_.den}) >=
         0;
}

std::optional<PacketInterleaver::Output> PacketInterleaver::pop() {
  for (Track track : {kVideo, kAudio}) {
    Queue& queue = queues_[track];
    if (queue.entries.empty()) continue;
    const Queue& other = queues_[track == kVideo ? kAudio : kVideo];
    const bool otherFirst =
        !other.entries.empty() && av_compare_ts(other.entries.front().packet->dts, other.entries.front().timeBase,
                                                queue.entries.front().packet->dts, queue.entries.front().timeBase) < 0;
    // Video is checked first, so a video head that ties with the audio head is not skipped here
    // and leaves first.
    if (otherFirst) continue;
    if (otherAllows(other, queue.entries.front()) || overdue(queue)) {
      Output output{track, std::move(queue.entries.front())};
      queue.entries.pop_front();
      return output;
    }
  }
  return std::nullopt;
}

}  // namespace platform
