#pragma once

#include <memory>
#include <optional>

#include "capture/line_reader.h"
#include "platform/media/settings.h"

namespace lensmoor {

class Lensmoor;

// Reads standard-input lines until end of input and carries each out on the
// controller; a termination request (a signal) is carried out as "k". Runs
// on its own thread (the global user-interactive queue) for the life of the
// process: after the end of input no line is read, but requests still are.
void runCommandLoop(Lensmoor& controller, std::shared_ptr<std::optional<platform::Settings>> audioSettings,
                    std::shared_ptr<platform::Settings> videoSettings);

// The same loop over any input (tests feed their own); returns at its end.
void runCommandLoop(Lensmoor& controller, LineReader& input,
                    const std::shared_ptr<std::optional<platform::Settings>>& audioSettings,
                    const std::shared_ptr<platform::Settings>& videoSettings);

}  // namespace lensmoor
