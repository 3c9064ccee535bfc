// The "-a " commands on a running capture session. Command loop only, while
// idle; the replacements of the audio device, input and output are made
// under stateMutex for the capture queues and the finish completion that
// read them.

#include <memory>

#include "capture/command_messages.h"
#include "capture/console_io.h"
#include "capture/device_search.h"
#include "capture/lensmoor.h"
#include "platform/dispatch/dcheck.h"
#include "platform/dispatch/dispatch_queue.h"

namespace lensmoor {

namespace {

void writeError(std::string_view message) { ConsoleIO::shared().writeMessage(message, OutputChannel::error); }

}  // namespace

void Lensmoor::removeAudioInput(std::optional<platform::Settings>& audioSettings) {
  LENSMOOR_DCHECK(onCommandLoop());
  std::shared_ptr<platform::CaptureAudioDataOutput> output;
  std::shared_ptr<platform::CaptureDeviceInput> input;
  {
    platform::MutexLock lock(stateMutex);
    output = audioCaptureOutput;
    input = audioCaptureInput;
  }
  // A failed add clears the device but leaves the earlier pair attached and
  // recorded: the removal takes off whatever pair is attached, so that
  // "Removed" holds and the next recording is silent.
  if (output != nullptr || input != nullptr) {
    captureSession->removeOutput(output);
    captureSession->removeInput(input);
    {
      platform::MutexLock lock(stateMutex);
      audioCaptureOutput.reset();
      audioCaptureDevice.reset();
      audioCaptureInput.reset();
      audioQueue_.reset();
    }
    audioSettings.reset();
  }
  writeError(kRemovedAudioMessage);
}

void Lensmoor::addAudioInput(const std::string& name, std::optional<platform::Settings>& audioSettings) {
  LENSMOOR_DCHECK(onCommandLoop());
  const DeviceSearchResult found = searchDevice(audioDeviceTypes(), platform::MediaType::audio, name);
  if (found.device == nullptr) {
    writeError(deviceNotFoundMessage(name, found.names));
    return;
  }
  {
    platform::MutexLock lock(stateMutex);
    audioCaptureDevice = found.device;
  }

  platform::Error error;
  std::shared_ptr<platform::CaptureDeviceInput> input = platform::CaptureDeviceInput::create(found.device, &error);
  if (input == nullptr) {
    {
      platform::MutexLock lock(stateMutex);
      audioCaptureDevice.reset();
    }
    writeError(kInputNotAddedMessage);
    return;
  }
  {
    platform::MutexLock lock(stateMutex);
    audioCaptureInput = input;
  }
  captureSession->addInput(input);

  const std::shared_ptr<platform::CaptureAudioDataOutput> output = makeAudioOutput();
  captureSession->addOutput(output);

  platform::Settings recommended = output->recommendedAudioSettingsForAssetWriter(platform::kFileTypeMPEG4);
  // Without recommended settings the next recordings are video only.
  if (recommended.is_null() || recommended.empty()) {
    audioSettings.reset();
  } else {
    audioSettings = std::move(recommended);
  }
  writeError(addedAudioMessage(name));
}

std::shared_ptr<platform::CaptureAudioDataOutput> Lensmoor::makeAudioOutput() {
  auto output = std::make_shared<platform::CaptureAudioDataOutput>();
  auto queue = platform::DispatchQueue::createSerial("audioQueue");
  output->setSampleBufferDelegate(this, queue);
  platform::MutexLock lock(stateMutex);
  audioCaptureOutput = output;
  audioQueue_ = std::move(queue);
  return output;
}

}  // namespace lensmoor
