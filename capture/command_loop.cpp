#include "capture/command_loop.h"

#include <unistd.h>

#include <mutex>
#include <utility>

#include "capture/audio_commands.h"
#include "capture/command_decision.h"
#include "capture/command_messages.h"
#include "capture/console_io.h"
#include "capture/lensmoor.h"
#include "capture/video_data_handler.h"
#include "platform/foundation/process.h"
#include "platform/foundation/termination_requests.h"

namespace lensmoor {

namespace {

void writeError(std::string_view message) {
  ConsoleIO::shared().writeMessage(message, OutputChannel::error);
}

RecordingFlags readFlags(const Lensmoor& controller) {
  // recordingShouldStop before recordingInProgress: while no stop is pending
  // only this loop changes recordingInProgress, so the three reads agree.
  RecordingFlags flags;
  flags.recordingShouldStop = controller.recordingShouldStop.load();
  flags.shouldTerminate = controller.shouldTerminate.load();
  flags.recordingInProgress = controller.recordingInProgress.load();
  return flags;
}

void startRecording(Lensmoor& controller, const std::string& path,
                    const std::optional<platform::Settings>& audioSettings,
                    const platform::Settings& videoSettings) {
  {
    std::lock_guard<std::mutex> lock(controller.stateMutex);
    controller.outputFilePath = path;
  }
  const std::optional<platform::URL> url = controller.outputFileURL();
  if (!url.has_value()) {
    writeError(invalidOutputPathMessage(path));
    return;
  }
  auto handler = std::make_shared<VideoDataHandler>(*url, videoSettings, controller.metadata, audioSettings);
  {
    std::lock_guard<std::mutex> lock(controller.stateMutex);
    // The finished handler goes out of scope below, outside the lock: its
    // writer may take a moment to wind down.
    std::swap(controller.videoDataHandler, handler);
  }
  controller.metadata.clear();
  // Only now: a capture queue that sees the flag must find the new handler.
  controller.recordingInProgress.store(true);
}

void carryOut(Lensmoor& controller, const LineDecision& decision,
              std::optional<platform::Settings>& audioSettings, const platform::Settings& videoSettings) {
  switch (decision.action) {
    case LineAction::refuse:
      writeError(decision.message);
      return;
    case LineAction::terminateNow:
      platform::exitProcess(0);
    case LineAction::requestTerminate:
      controller.requestStop(/*terminate=*/true);
      return;
    case LineAction::requestStop:
      controller.requestStop(/*terminate=*/false);
      return;
    case LineAction::record:
      startRecording(controller, decision.argument, audioSettings, videoSettings);
      return;
    case LineAction::addMetadata:
      controller.metadata.insert_or_assign(decision.key, decision.value);
      return;
    case LineAction::removeAudio:
      removeAudioInput(controller, audioSettings);
      return;
    case LineAction::addAudio:
      addAudioInput(controller, decision.argument, audioSettings);
      return;
  }
}

// A signal that asks the tool to end is taken as "k". Only a stop under way
// is answered differently: no refusal is printed, and the tool still ends
// once that recording is done.
void carryOutTerminationRequest(Lensmoor& controller, std::optional<platform::Settings>& audioSettings,
                                const platform::Settings& videoSettings) {
  const LineDecision decision = decideLine("k", readFlags(controller));
  if (decision.action != LineAction::refuse) {
    carryOut(controller, decision, audioSettings, videoSettings);
    return;
  }
  controller.shouldTerminate.store(true);
  // The stop's completion clears recordingShouldStop before it reads
  // shouldTerminate: if it has cleared it already, it may have missed the
  // mark and left the tool idle, so the tool ends here.
  if (!controller.recordingShouldStop.load()) platform::exitProcess(0);
}

}  // namespace

void runCommandLoop(Lensmoor& controller, LineReader& input,
                    const std::shared_ptr<std::optional<platform::Settings>>& audioSettings,
                    const std::shared_ptr<platform::Settings>& videoSettings) {
  for (;;) {
    CommandInput next = input.next();
    switch (next.kind) {
      case CommandInput::Kind::end:
        return;
      case CommandInput::Kind::terminationRequest:
        carryOutTerminationRequest(controller, *audioSettings, *videoSettings);
        break;
      case CommandInput::Kind::line:
        carryOut(controller, decideLine(next.line, readFlags(controller)), *audioSettings, *videoSettings);
        break;
    }
  }
}

void runCommandLoop(Lensmoor& controller,
                    std::shared_ptr<std::optional<platform::Settings>> audioSettings,
                    std::shared_ptr<platform::Settings> videoSettings) {
  DescriptorLineReader standardInput(STDIN_FILENO, &platform::TerminationRequests::shared());
  runCommandLoop(controller, standardInput, audioSettings, videoSettings);
}

}  // namespace lensmoor
