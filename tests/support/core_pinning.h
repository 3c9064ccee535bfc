#pragma once

// Pins the calling thread, and so every thread and process it starts later,
// to the first `count` cores it may use, as a small machine has them. False
// when it may use fewer.

#include <sched.h>

namespace lensmoor::test {

inline bool pinToFirstCores(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  return taken == count && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

}  // namespace lensmoor::test
