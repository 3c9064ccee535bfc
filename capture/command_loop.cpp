/*
 * Runs the command loop on the controller. Each input line is decided with flags read fresh from
 * the controller at that moment, and the decision is then carried out. A termination request goes
 * through the same decision as "k"; only when that decision would be a refusal does it take a path
 * of its own. The shared audio settings are passed by reference to beginRecording and to the audio
 * add and remove calls, so all of them work on one value for the life of the loop.
 */
#include "capture/command_loop.h"

#include <unistd.h>

#include "capture/command_decision.h"
#include "capture/console_io.h"
#include "capture/lensmoor.h"
#include "platform/dispatch/dcheck.h"
#include "platform/foundation/process.h"
#include "platform/foundation/termination_requests.h"

namespace lensmoor {

namespace {

void writeError(std::string_view message) { ConsoleIO::shared().writeMessage(message, OutputChannel::error); }

// The switch has no default, so each LineAction needs its case here. terminateNow falls into no
// other case only because exitProcess ends the process.
void carryOut(Lensmoor& controller, const LineDecision& decision, std::optional<platform::Settings>& audioSettings,
              const platform::Settings& videoSettings) {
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
      controller.beginRecording(decision.argument, audioSettings, videoSettings);
      return;
    case LineAction::addMetadata:
      controller.addMetadata(decision.key, decision.value);
      return;
    case LineAction::removeAudio:
      controller.removeAudioInput(audioSettings);
      return;
    case LineAction::addAudio:
      controller.addAudioInput(decision.argument, audioSettings);
      return;
  }
}

// A signal that asks the tool to end is taken as "k". Only a stop under way
// is answered differently: no refusal is printed, and the tool still ends
// once that recording is done.
void carryOutTerminationRequest(Lensmoor& controller, std::optional<platform::Settings>& audioSettings,
                                const platform::Settings& videoSettings) {
  // The decision for "k" is a refusal only when a stop or terminate is already pending. Otherwise
  // it is terminateNow when idle or requestTerminate when recording.
  const LineDecision decision = decideLine("k", controller.recordingFlags());
  if (decision.action != LineAction::refuse) {
    carryOut(controller, decision, audioSettings, videoSettings);
    return;
  }
  // The stop may have completed without seeing the mark and left the tool
  // idle: then the tool ends here.
  if (!controller.requestTerminateDuringStop()) platform::exitProcess(0);
}

}  // namespace

void runCommandLoop(Lensmoor& controller, LineReader& input,
                    const std::shared_ptr<std::optional<platform::Settings>>& audioSettings,
                    const std::shared_ptr<platform::Settings>& videoSettings) {
  // Flags are read and acted on only from this queue, which the comment in recordingFlags relies
  // on.
  LENSMOOR_DCHECK(onCommandLoop());
  for (;;) {
    CommandInput next = input.next();
    switch (next.kind) {
      case CommandInput::Kind::end:
        // End of input leaves the loop, and this overload returns to its caller.
        return;
      case CommandInput::Kind::terminationRequest:
        carryOutTerminationRequest(controller, *audioSettings, *videoSettings);
        break;
      case CommandInput::Kind::line:
        carryOut(controller, decideLine(next.line, controller.recordingFlags()), *audioSettings, *videoSettings);
        break;
    }
  }
}

void runCommandLoop(Lensmoor& controller, std::shared_ptr<std::optional<platform::Settings>> audioSettings,
                    std::shared_ptr<platform::Settings> videoSettings) {
  // The reader watches standard input and the shared termination requests together, so a signal is
  // delivered as a termination request even while no line arrives.
  DescriptorLineReader standardInput(STDIN_FILENO, &platform::TerminationRequests::shared());
  runCommandLoop(controller, standardInput, audioSettings, videoSettings);
}

}  // namespace lensmoor
