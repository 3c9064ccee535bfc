#pragma once

#include <memory>
#include <optional>

#include "capture/line_reader.h"
#include "platform/media/settings.h"

namespace lensmoor {

class Lensmoor;

// Reads standard-input lines until end of input and carries each out on the
// controller. Runs on its own thread (the global user-interactive queue) for
// the life of the process; returns at end of input.
void runCommandLoop(Lensmoor& controller,
                    std::shared_ptr<std::optional<platform::Settings>> audioSettings,
                    std::shared_ptr<platform::Settings> videoSettings);

// The same loop over any line source (tests feed their own lines).
void runCommandLoop(Lensmoor& controller, LineReader& lines,
                    const std::shared_ptr<std::optional<platform::Settings>>& audioSettings,
                    const std::shared_ptr<platform::Settings>& videoSettings);

}  // namespace lensmoor
