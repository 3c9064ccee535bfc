#pragma once

#include <string>
#include <string_view>

namespace platform {

// Linux keeps at most 15 bytes of a thread's name (16 with the terminator).
inline constexpr std::size_t kThreadNameLimit = 15;

// The name as the system keeps it: longer names lose their end, cut before
// the first character that would not fit whole (a UTF-8 sequence is never
// split), so "global.user-interactive" becomes "global.user-int".
std::string threadNameFor(std::string_view label);

// Names the calling thread, so that top -H, gdb and sanitizer reports say
// whose thread it is. A name the system refuses changes nothing.
void setCurrentThreadName(std::string_view label);

}  // namespace platform
