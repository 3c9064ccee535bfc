#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture/capture_data_outputs.h"
#include "platform/capture/capture_device_input.h"

namespace platform {

enum class SessionPreset { preset320x240, preset640x480, preset960x540, preset1280x720, preset1920x1080 };
VideoDimensions dimensionsForPreset(SessionPreset preset);

// Connects inputs to data outputs and runs the devices. An output is
// connected to the newest input of its media type that has no output yet
// (and the other way round), so an input and an output added as a pair stay
// a pair. Inputs and outputs may be added and removed while it runs.
// Thread-safe: the main thread sets it up, the command loop and the writer's
// completion change it later.
class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // The size at which cameras stream; devices take it when they start.
  void setSessionPreset(SessionPreset preset);
  // While the session runs, an added input's device starts streaming at once.
  // Two inputs of one device share its stream. Adding what is already there,
  // or nothing, changes nothing.
  void addInput(std::shared_ptr<CaptureDeviceInput> input);
  void addOutput(CaptureOutputRef output);
  // Removal, and stopRunning, stop delivery before they return: no buffer
  // that a device delivers afterwards reaches the output. A delegate call
  // already queued on the output's queue still runs. A device stops
  // streaming when its last input goes.
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
  void removeOutput(const CaptureOutputRef& output);
  // Returns once every input's device streams at the preset's size.
  void startRunning();
  // Returns once no device delivers any more.
  void stopRunning();
  bool isRunning() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
