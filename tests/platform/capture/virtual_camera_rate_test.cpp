#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/virtual/frame_pattern.h"
#include "platform/virtual/virtual_camera.h"

namespace lensmoor::test {
using namespace platform;
using namespace platform::virtual_capture;
namespace {

// What the test keeps of a frame: its stamp and the number its cells carry.
// Frames themselves are let go at once, as an encoder would.
struct Seen {
  MediaTime stamp;
  std::optional<std::uint16_t> code;
};

TEST(VirtualCameraRateTest, DeliversThirtyFramesASecondInOrder) {
  // Setup: the bench camera at its default 30 fps.
  VirtualCameraEntry entry;
  entry.name = "Bench Camera";
  entry.formats = {{1280, 720, {{1, 30}}}};
  VirtualCamera device(entry, "cam-0");
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Seen> seen;

  // Exercise: a little over two seconds.
  device.startStreaming({{1280, 720}}, [&](SampleBufferRef frame) {
    const MediaData& data = frame->data();
    Seen one{frame->presentationTimeStamp(),
             decodeSequenceCode(data.bytes.data() + data.planeOffset[0], 1280, 720, data.planeStride[0])};
    std::lock_guard lock(mutex);
    seen.push_back(one);
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= 66; }));
  }
  device.stopStreaming();

  // Verification: frames stamped within the two seconds after the first
  // few, the stamps and the cell codes strictly increasing.
  const double windowStart = seen[3].stamp.seconds();
  int inWindow = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const double stamp = seen[i].stamp.seconds();
    if (stamp >= windowStart && stamp < windowStart + 2.0) ++inWindow;
    ASSERT_TRUE(seen[i].code);
    EXPECT_EQ(*seen[i].code, i);
    if (i > 0) {
      EXPECT_GT(seen[i].stamp, seen[i - 1].stamp);
    }
  }
  EXPECT_NEAR(inWindow, 60, 2);
}

}  // namespace
}  // namespace lensmoor::test
