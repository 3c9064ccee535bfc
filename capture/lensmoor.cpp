#include "capture/lensmoor.h"

#include "capture/bitrate_rule.h"
#include "capture/console_io.h"
#include "capture/options.h"
#include "capture/output_url.h"
#include "platform/foundation/process.h"

namespace lensmoor {

namespace {

// Defaults for what the command line left out.
constexpr double kDefaultFrameRate = 30.0;
constexpr const char* kDefaultResolution = "1280x720";

std::int64_t bitrateFromArgument(const std::optional<std::string>& argument) {
  const std::string_view text = argument ? std::string_view(*argument) : kDefaultBitrateText;
  const BitrateDecision decision = decideBitrate(text);
  if (decision.invalid) {
    ConsoleIO::shared().writeMessage(invalidBitrateMessage(text), OutputChannel::error);
  }
  return decision.bitsPerSecond;
}

}  // namespace

// Every field has its constructor value before the launch path is checked
// and before set-up reads them; the flags, the handler, the metadata and the
// capture references start empty by their member initialisers.
Lensmoor::Lensmoor(std::string videoDeviceName, std::optional<std::string> audioDeviceName,
                   std::optional<std::string> outputPath, std::optional<double> frameRateArgument,
                   std::optional<std::string> bitrateArgument,
                   std::optional<std::string> resolutionArgument)
    : videoInputDeviceName(std::move(videoDeviceName)),
      audioInputDeviceName(std::move(audioDeviceName)),
      outputFilePath(std::move(outputPath)),
      frameRate(frameRateArgument.value_or(kDefaultFrameRate)),
      bitrate(bitrateFromArgument(bitrateArgument)),
      resolution(resolutionArgument.value_or(kDefaultResolution)),
      startImmediately(outputFilePath.has_value()) {
  if (startImmediately && !outputFileURL()) {
    ConsoleIO::shared().writeMessage("Invalid file path '" + *outputFilePath + "'",
                                     OutputChannel::error);
    platform::exitProcess(1);
  }
  startCapture();
}

// Callers are the main thread before the command loop exists and the command
// loop, which is the one writer of outputFilePath afterwards; so the path is
// read here without stateMutex (and callers may hold it).
std::optional<platform::URL> Lensmoor::outputFileURL() const {
  if (!outputFilePath) return std::nullopt;
  // An unreadable working directory only matters to a relative path, which
  // is then refused.
  return outputURLForPath(outputFilePath, currentWorkingDirectory().value_or(std::string()));
}

Lensmoor* makeController(const LensmoorOptions& options) {
  if (!options.videoDevice) {
    ConsoleIO::shared().writeMessage("Missing expected argument '--video-device <video-device>'",
                                     OutputChannel::error);
    platform::exitProcess(1);
  }
  // The resolution option is accepted but never used: the controller keeps
  // its default.
  return new Lensmoor(*options.videoDevice, options.audioDevice, options.outputFile,
                      options.frameRate, options.bitrate, std::nullopt);
}

}  // namespace lensmoor
