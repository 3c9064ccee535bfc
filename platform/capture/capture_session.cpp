#include "platform/capture/capture_session.h"

#include <algorithm>

namespace platform {

VideoDimensions dimensionsForPreset(SessionPreset preset) {
  switch (preset) {
    case SessionPreset::preset320x240:
      return {320, 240};
    case SessionPreset::preset640x480:
      return {640, 480};
    case SessionPreset::preset960x540:
      return {960, 540};
    case SessionPreset::preset1280x720:
      return {1280, 720};
    case SessionPreset::preset1920x1080:
      return {1920, 1080};
  }
  return {1280, 720};
}

namespace {

using InputRef = std::shared_ptr<CaptureDeviceInput>;

struct Link {
  InputRef input;
  CaptureOutputRef output;
};

MediaType mediaTypeOf(const InputRef& input) { return input->device()->mediaType(); }

}  // namespace

// Two locks: `configMutex` serialises every change and start/stop (callers
// may block on a device); `routeMutex` guards the links that the device
// threads read for every buffer, and is held while a buffer is handed to an
// output, so that a change made under it is in force for every later buffer.
// Device threads take only `routeMutex`, and nobody waits for a device
// while holding it.
struct CaptureSession::State {
  std::mutex configMutex;
  SessionPreset preset = SessionPreset::preset1280x720;  // guarded by configMutex
  bool running = false;                                  // guarded by configMutex
  std::vector<InputRef> inputs;                          // guarded by configMutex, in the order added
  std::vector<CaptureOutputRef> outputs;                 // guarded by configMutex, in the order added
  std::vector<CaptureDeviceRef> streaming;               // guarded by configMutex

  mutable std::mutex routeMutex;
  std::vector<Link> links;  // written under both locks, read under either

  bool inputLinked(const InputRef& input) const {
    return std::any_of(links.begin(), links.end(), [&](const Link& l) { return l.input == input; });
  }
  bool outputLinked(const CaptureOutputRef& output) const {
    return std::any_of(links.begin(), links.end(), [&](const Link& l) { return l.output == output; });
  }

  void announce(const Link& link) const {
    if (auto* video = dynamic_cast<CaptureVideoDataOutput*>(link.output.get())) {
      video->setConnection(dimensionsForPreset(preset), link.input->device());
    } else if (auto* audio = dynamic_cast<CaptureAudioDataOutput*>(link.output.get())) {
      audio->setConnection(link.input->device());
    }
  }
  void withdraw(const CaptureOutputRef& output) const {
    if (auto* video = dynamic_cast<CaptureVideoDataOutput*>(output.get())) {
      video->setConnection(dimensionsForPreset(preset), nullptr);
    } else if (auto* audio = dynamic_cast<CaptureAudioDataOutput*>(output.get())) {
      audio->setConnection(nullptr);
    }
  }

  void addLink(Link link) {
    {
      std::lock_guard lock(routeMutex);
      links.push_back(link);
    }
    announce(link);
  }

  // Runs on the device's thread: every output linked to an input of this
  // device gets the buffer (two inputs of one device share its stream).
  void route(const CaptureDevice* device, const SampleBufferRef& buffer) const {
    std::lock_guard lock(routeMutex);
    for (const Link& link : links) {
      if (link.input->device().get() == device) link.output->deliver(buffer);
    }
  }

  // Runs on the device's thread: whether an output linked to this device
  // would keep a buffer; when none would, each counts the one left unmade.
  bool wanted(const CaptureDevice* device) const {
    std::lock_guard lock(routeMutex);
    for (const Link& link : links) {
      if (link.input->device().get() == device && link.output->wantsBuffer()) return true;
    }
    for (const Link& link : links) {
      if (link.input->device().get() == device) link.output->countUnmadeBuffer();
    }
    return false;
  }

  void startDevice(const CaptureDeviceRef& device) {
    if (std::find(streaming.begin(), streaming.end(), device) != streaming.end()) return;
    const CaptureDevice* key = device.get();
    // The sink may use `this` raw: the state outlives every stream, which
    // stops before the destructor returns.
    device->startStreaming(StreamConfiguration{dimensionsForPreset(preset), [this, key] { return wanted(key); }},
                           [this, key](SampleBufferRef buffer) { route(key, buffer); });
    streaming.push_back(device);
  }

  void stopDeviceIfUnused(const CaptureDeviceRef& device) {
    const bool used =
        std::any_of(inputs.begin(), inputs.end(), [&](const InputRef& i) { return i->device() == device; });
    auto it = std::find(streaming.begin(), streaming.end(), device);
    if (used || it == streaming.end()) return;
    streaming.erase(it);
    device->stopStreaming();
  }
};

CaptureSession::CaptureSession() : state_(std::make_unique<State>()) {}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::setSessionPreset(SessionPreset preset) {
  std::lock_guard lock(state_->configMutex);
  state_->preset = preset;
  // Connected video outputs recommend the new size at once; devices take it
  // when they next start.
  std::vector<Link> links;
  {
    std::lock_guard routeLock(state_->routeMutex);
    links = state_->links;
  }
  for (const Link& link : links) state_->announce(link);
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  if (!input) return;
  State& s = *state_;
  std::lock_guard lock(s.configMutex);
  if (std::find(s.inputs.begin(), s.inputs.end(), input) != s.inputs.end()) return;
  s.inputs.push_back(input);
  // The newest output of the same medium that has no input yet.
  for (auto it = s.outputs.rbegin(); it != s.outputs.rend(); ++it) {
    if ((*it)->mediaType() == mediaTypeOf(input) && !s.outputLinked(*it)) {
      s.addLink(Link{input, *it});
      break;
    }
  }
  if (s.running) s.startDevice(input->device());
}

void CaptureSession::addOutput(CaptureOutputRef output) {
  if (!output) return;
  State& s = *state_;
  std::lock_guard lock(s.configMutex);
  if (std::find(s.outputs.begin(), s.outputs.end(), output) != s.outputs.end()) return;
  s.outputs.push_back(output);
  // The newest input of the same medium that has no output yet.
  for (auto it = s.inputs.rbegin(); it != s.inputs.rend(); ++it) {
    if (mediaTypeOf(*it) == output->mediaType() && !s.inputLinked(*it)) {
      s.addLink(Link{*it, output});
      break;
    }
  }
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  State& s = *state_;
  std::lock_guard lock(s.configMutex);
  auto it = std::find(s.inputs.begin(), s.inputs.end(), input);
  if (it == s.inputs.end()) return;
  s.inputs.erase(it);
  std::vector<CaptureOutputRef> orphans;
  {
    std::lock_guard routeLock(s.routeMutex);
    for (auto link = s.links.begin(); link != s.links.end();) {
      if (link->input == input) {
        orphans.push_back(link->output);
        link = s.links.erase(link);
      } else {
        ++link;
      }
    }
  }
  for (const auto& output : orphans) s.withdraw(output);
  s.stopDeviceIfUnused(input->device());
}

void CaptureSession::removeOutput(const CaptureOutputRef& output) {
  State& s = *state_;
  std::lock_guard lock(s.configMutex);
  auto it = std::find(s.outputs.begin(), s.outputs.end(), output);
  if (it == s.outputs.end()) return;
  s.outputs.erase(it);
  {
    std::lock_guard routeLock(s.routeMutex);
    std::erase_if(s.links, [&](const Link& l) { return l.output == output; });
  }
  s.withdraw(output);
}

void CaptureSession::startRunning() {
  State& s = *state_;
  std::lock_guard lock(s.configMutex);
  if (s.running) return;
  for (const InputRef& input : s.inputs) s.startDevice(input->device());
  s.running = true;
}

void CaptureSession::stopRunning() {
  State& s = *state_;
  std::lock_guard lock(s.configMutex);
  for (const CaptureDeviceRef& device : s.streaming) device->stopStreaming();
  s.streaming.clear();
  s.running = false;
}

bool CaptureSession::isRunning() const {
  std::lock_guard lock(state_->configMutex);
  return state_->running;
}

}  // namespace platform
