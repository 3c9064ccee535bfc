/*
 * Routes libasound's error reports to a handler that ignores them, installed once per process.
 */
#include "platform/alsa/alsa_error_silencer.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace {

// Variadic to match the handler signature libasound calls; every argument is ignored.
extern "C" void dropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                                const char* /*format*/, ...) {}

}  // namespace

namespace platform::alsa {

void silenceAlsaErrorMessages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(dropAlsaMessage); });
}

}  // namespace platform::alsa
