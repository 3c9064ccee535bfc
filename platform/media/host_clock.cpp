/*
 * Reads CLOCK_MONOTONIC and joins seconds and nanoseconds into one count: 2 s plus 5 ns gives
 * 2000000005.
 */
#include "platform/media/host_clock.h"

#include <time.h>

namespace platform {

MediaTime hostTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return MediaTime::make(static_cast<std::int64_t>(now.tv_sec) * kHostTimescale + now.tv_nsec, kHostTimescale);
}

}  // namespace platform
