#include "platform/dispatch/thread_name.h"

#include <pthread.h>

namespace platform {

std::string threadNameFor(std::string_view label) {
  if (label.size() <= kThreadNameLimit) return std::string(label);
  std::size_t end = kThreadNameLimit;
  // Back off continuation bytes (10xxxxxx) to the start of their character.
  while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
  return std::string(label.substr(0, end));
}

void setCurrentThreadName(std::string_view label) {
  const std::string name = threadNameFor(label);
  (void)pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace platform
