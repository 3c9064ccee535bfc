#pragma once

// GCC 12 at -O3 follows impossible paths through inlined libstdc++ string and
// vector code and warns about them. Wrapped around the one function that
// shows it, with the reason beside each use, this silences one warning there
// for GCC alone; clang does not know these warnings.
#if defined(__GNUC__) && !defined(__clang__)
#define LENSMOOR_GCC_PRAGMA(text) _Pragma(#text)
#define LENSMOOR_GCC_FALSE_POSITIVE_BEGIN(warning) \
  _Pragma("GCC diagnostic push") LENSMOOR_GCC_PRAGMA(GCC diagnostic ignored warning)
#define LENSMOOR_GCC_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define LENSMOOR_GCC_FALSE_POSITIVE_BEGIN(warning)
#define LENSMOOR_GCC_FALSE_POSITIVE_END
#endif
