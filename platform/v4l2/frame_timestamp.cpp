/*
 * Picks a frame's capture time: the driver's stamp when it is flagged monotonic, non-negative,
 * non-zero and no later than a valid dequeue time; otherwise the dequeue time itself.
 */
#include "platform/v4l2/frame_timestamp.h"

#include "platform/media/host_clock.h"

namespace platform::v4l2 {

MediaTime frameTimestamp(const v4l2_buffer& buffer, const MediaTime& dequeuedAt) {
  if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) return dequeuedAt;
  if (buffer.timestamp.tv_sec < 0 || buffer.timestamp.tv_usec < 0) return dequeuedAt;
  if (buffer.timestamp.tv_sec == 0 && buffer.timestamp.tv_usec == 0) return dequeuedAt;
  // Seconds are scaled by the host timescale and microseconds by 1000, so the sum is in
  // nanoseconds when that timescale is a billion.
  const std::int64_t nanoseconds = static_cast<std::int64_t>(buffer.timestamp.tv_sec) * kHostTimescale +
                                   static_cast<std::int64_t>(buffer.timestamp.tv_usec) * 1000;
  const MediaTime stamp = MediaTime::make(nanoseconds, kHostTimescale);
  if (dequeuedAt.isValid() && stamp > dequeuedAt) return dequeuedAt;
  return stamp;
}

}  // namespace platform::v4l2
