#pragma once

namespace platform::alsa {

// libasound writes a line on standard error for every PCM it fails to
// open, which discovery does on purpose; the backend reports failures in
// its own words instead. Installs a handler that drops those lines, once
// for the process. Thread-safe.
void silenceAlsaErrorMessages();

}  // namespace platform::alsa
