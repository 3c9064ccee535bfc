#pragma once

#include <cstdio>
#include <cstdlib>

// Debug invariants: thread ownership and states that must never occur.
// Compiled in when LENSMOOR_DCHECKS is set (test builds), out otherwise.
#if defined(LENSMOOR_DCHECKS)
#define LENSMOOR_DCHECK(condition)                                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "DCHECK failed: %s at %s:%d\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
#else
#define LENSMOOR_DCHECK(condition) \
  do {                             \
    (void)sizeof(condition);       \
  } while (false)
#endif
