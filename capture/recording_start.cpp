// The start of a recording on "-o " and the metadata that goes with it.
// Command loop only.

#include <memory>
#include <utility>

#include "capture/command_messages.h"
#include "capture/console_io.h"
#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"
#include "platform/dispatch/dcheck.h"

namespace lensmoor {

void Lensmoor::beginRecording(const std::string& path, const std::optional<platform::Settings>& audioSettings,
                              const platform::Settings& videoSettings) {
  LENSMOOR_DCHECK(onCommandLoop());
  {
    platform::MutexLock lock(stateMutex);
    outputFilePath = path;
  }
  const std::optional<platform::URL> url = outputFileURL();
  if (!url.has_value()) {
    ConsoleIO::shared().writeMessage(invalidOutputPathMessage(path), OutputChannel::error);
    return;
  }
  auto handler = std::make_shared<VideoDataHandler>(*url, videoSettings, metadata, audioSettings);
  {
    platform::MutexLock lock(stateMutex);
    // The finished handler goes out of scope below, outside the lock: its
    // writer may take a moment to wind down.
    std::swap(videoDataHandler, handler);
  }
  metadata.clear();
  // Only now: a capture queue that sees the flag must find the new handler.
  recordingInProgress.store(true);
}

void Lensmoor::addMetadata(const std::string& key, const std::string& value) {
  LENSMOOR_DCHECK(onCommandLoop());
  metadata.insert_or_assign(key, value);
}

}  // namespace lensmoor
