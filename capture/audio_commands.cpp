#include "capture/audio_commands.h"

#include <memory>
#include <mutex>

#include "capture/command_messages.h"
#include "capture/console_io.h"
#include "capture/device_search.h"
#include "capture/lensmoor.h"
#include "platform/dispatch/dispatch_queue.h"

namespace lensmoor {

namespace {

void writeError(std::string_view message) {
  ConsoleIO::shared().writeMessage(message, OutputChannel::error);
}

}  // namespace

void removeAudioInput(Lensmoor& controller, std::optional<platform::Settings>& audioSettings) {
  std::shared_ptr<platform::CaptureAudioDataOutput> output;
  std::shared_ptr<platform::CaptureDeviceInput> input;
  {
    std::lock_guard<std::mutex> lock(controller.stateMutex);
    output = controller.audioCaptureOutput;
    input = controller.audioCaptureInput;
  }
  // A failed add clears the device but leaves the earlier pair attached and
  // recorded: the removal takes off whatever pair is attached, so that
  // "Removed" holds and the next recording is silent.
  if (output != nullptr || input != nullptr) {
    controller.captureSession->removeOutput(output);
    controller.captureSession->removeInput(input);
    {
      std::lock_guard<std::mutex> lock(controller.stateMutex);
      controller.audioCaptureOutput.reset();
      controller.audioCaptureDevice.reset();
      controller.audioCaptureInput.reset();
    }
    audioSettings.reset();
  }
  writeError(kRemovedAudioMessage);
}

void addAudioInput(Lensmoor& controller, const std::string& name,
                   std::optional<platform::Settings>& audioSettings) {
  const DeviceSearchResult found = searchDevice(audioDeviceTypes(), platform::MediaType::audio, name);
  if (found.device == nullptr) {
    writeError(deviceNotFoundMessage(name, found.names));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(controller.stateMutex);
    controller.audioCaptureDevice = found.device;
  }

  platform::Error error;
  std::shared_ptr<platform::CaptureDeviceInput> input = platform::CaptureDeviceInput::create(found.device, &error);
  if (input == nullptr) {
    {
      std::lock_guard<std::mutex> lock(controller.stateMutex);
      controller.audioCaptureDevice.reset();
    }
    writeError(kInputNotAddedMessage);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(controller.stateMutex);
    controller.audioCaptureInput = input;
  }
  controller.captureSession->addInput(input);

  auto output = std::make_shared<platform::CaptureAudioDataOutput>();
  {
    std::lock_guard<std::mutex> lock(controller.stateMutex);
    controller.audioCaptureOutput = output;
  }
  output->setSampleBufferDelegate(&controller, platform::DispatchQueue::createSerial("audioQueue"));
  controller.captureSession->addOutput(output);

  platform::Settings recommended = output->recommendedAudioSettingsForAssetWriter(platform::kFileTypeMPEG4);
  // Without recommended settings the next recordings are video only.
  if (recommended.is_null() || recommended.empty()) {
    audioSettings.reset();
  } else {
    audioSettings = std::move(recommended);
  }
  writeError(addedAudioMessage(name));
}

}  // namespace lensmoor
