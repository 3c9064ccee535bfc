#pragma once

#include <memory>
#include <optional>

#include "platform/media/settings.h"

namespace lensmoor {

// The two writer-settings holders that set-up makes and hands to the command
// loop. Video settings never change after set-up; the audio command replaces
// or clears the audio settings.
// Owner: set-up, then the command loop alone.
struct WriterSettingsHolders {
  std::shared_ptr<std::optional<platform::Settings>> audio = std::make_shared<std::optional<platform::Settings>>();
  std::shared_ptr<platform::Settings> video = std::make_shared<platform::Settings>();
};

}  // namespace lensmoor
