#pragma once

#include <optional>
#include <string>

#include "platform/media/settings.h"

namespace lensmoor {

class Lensmoor;

// The "-a " commands on a running capture session. Command loop only, while
// idle; the replacements of the audio device, input and output are made
// under the controller's stateMutex for the capture queues and the finish
// completion that read them.

// Takes the attached audio output and input off the session, also when a
// failed add has cleared the device, and clears them with the device and the
// audio settings; with nothing attached changes nothing. Always reports the
// removal.
void removeAudioInput(Lensmoor& controller, std::optional<platform::Settings>& audioSettings);

// Attaches the first audio device whose name begins with `name` through a new
// input and a new output on a new "audioQueue", and takes the output's
// recommended settings. A device that is not found or cannot be opened is
// reported and changes nothing else.
void addAudioInput(Lensmoor& controller, const std::string& name,
                   std::optional<platform::Settings>& audioSettings);

}  // namespace lensmoor
