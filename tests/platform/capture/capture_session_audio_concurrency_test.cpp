#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/capture/capture_session.h"
#include "platform/virtual/virtual_camera.h"
#include "platform/virtual/virtual_microphone.h"
#include "tests/platform/capture/support/recording_delegate.h"

namespace lensmoor::test {
using namespace platform;
namespace {

using namespace std::chrono_literals;

TEST(CaptureSessionAudioConcurrencyTest, AudioPairsComeAndGoWhileTheSessionRuns) {
  // Setup: a running session with a camera; one microphone that the loop
  // below adds and removes as the command loop does, sometimes leaving the
  // earlier pair attached.
  virtual_capture::VirtualCameraEntry cameraEntry;
  cameraEntry.name = "Bench Camera";
  cameraEntry.formats = {{320, 240, {{1, 60}}}};
  auto camera = std::make_shared<virtual_capture::VirtualCamera>(cameraEntry, "cam-0");
  virtual_capture::VirtualMicrophoneEntry microphoneEntry;
  microphoneEntry.name = "Bench Microphone";
  auto microphone = std::make_shared<virtual_capture::VirtualMicrophone>(microphoneEntry, "mic-0");

  RecordingDelegate delegate;
  CaptureSession session;
  session.setSessionPreset(SessionPreset::preset320x240);
  auto videoQueue = DispatchQueue::createSerial("videoQueue");
  auto videoOutput = std::make_shared<CaptureVideoDataOutput>();
  videoOutput->setAlwaysDiscardsLateVideoFrames(true);
  videoOutput->setSampleBufferDelegate(&delegate, videoQueue);
  session.addInput(CaptureDeviceInput::create(camera, nullptr));
  session.addOutput(videoOutput);
  session.startRunning();

  // Exercise
  constexpr int kRounds = 25;
  std::shared_ptr<CaptureDeviceInput> kept;
  std::vector<std::shared_ptr<DispatchQueue>> keptQueues;  // drained before the delegate goes
  for (int round = 0; round < kRounds; ++round) {
    auto input = CaptureDeviceInput::create(microphone, nullptr);
    auto output = std::make_shared<CaptureAudioDataOutput>();
    auto queue = DispatchQueue::createSerial("audioQueue");
    output->setSampleBufferDelegate(&delegate, queue);
    session.addInput(input);
    session.addOutput(output);
    ASSERT_TRUE(delegate.waitFor(*output, 1)) << "round " << round;
    if (round % 5 == 4) {
      kept = input;  // an add while attached leaves this pair in place
      keptQueues.push_back(queue);
      continue;
    }
    session.removeOutput(output);
    session.removeInput(input);
    drain(*queue);  // calls queued before the removal may still run
    const std::size_t atRemoval = delegate.count(*output);
    std::this_thread::sleep_for(25ms);  // longer than a 20 ms buffer
    drain(*queue);

    // Verification: nothing reaches a removed output.
    EXPECT_EQ(delegate.count(*output), atRemoval) << "round " << round;
  }
  const std::size_t frames = delegate.count(*videoOutput);
  ASSERT_TRUE(delegate.waitFor(*videoOutput, frames + 2));
  session.stopRunning();
  drain(*videoQueue);
  for (const auto& queue : keptQueues) drain(*queue);
  EXPECT_FALSE(session.isRunning());
  ASSERT_NE(kept, nullptr);
}

}  // namespace
}  // namespace lensmoor::test
