#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/workspace/open_configuration.h"

namespace platform {

// Opens application bundles. An opened application runs on its own: its own
// session, standard streams on /dev/null, no descriptor of ours, so it
// outlives the program that opened it.
// Thread-safe: no state of its own; each open runs on a thread of its own.
class Workspace {
 public:
  // Called once per open: no error when the application's executable is
  // running, otherwise why not.
  using OpenCompletion = std::function<void(std::optional<Error>)>;

  static Workspace& sharedWorkspace();

  // Starts the executable of the bundle at `url` (Contents/MacOS/<bundle name
  // without ".app">, else the only executable file there) with exactly the
  // configured arguments, and returns at once. `completion` runs on another
  // thread once the executable has started or the open has failed (on the
  // caller's thread only if no thread can be started at all).
  void openApplicationAtURL(const URL& url, const OpenConfiguration& configuration, OpenCompletion completion);
};

}  // namespace platform
