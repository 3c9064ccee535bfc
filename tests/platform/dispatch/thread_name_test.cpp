// Thread names: cut to what Linux keeps, and given to the queues' threads.

#include "platform/dispatch/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <string>

#include "platform/dispatch/dispatch_queue.h"

namespace lensmoor::test {
using namespace platform;
namespace {

std::string currentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadNameTest, LongLabelsLoseTheirEndWithoutSplittingACharacter) {
  struct Case {
    std::string label;
    std::string name;
  };
  const Case cases[] = {
      {"videoQueue", "videoQueue"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"global.user-interactive", "global.user-int"},
      // A two-byte character that ends at byte 15 stays; one that would
      // end at byte 16 goes.
      {"Caf\u00e9 Cam Caf\u00e9 Cam", "Caf\u00e9 Cam Caf\u00e9"},
      {"12345678901234\u00e9", "12345678901234"},
  };
  for (const Case& c : cases) EXPECT_EQ(threadNameFor(c.label), c.name) << c.label;
}

TEST(ThreadNameTest, AQueuesThreadCarriesItsLabel) {
  // Setup
  auto serial = DispatchQueue::createSerial("videoQueue");
  std::promise<std::string> serialName;
  std::promise<std::string> globalName;

  // Exercise
  serial->async([&] { serialName.set_value(currentThreadName()); });
  DispatchQueue::global(DispatchQueue::QualityOfService::userInteractive).async([&] {
    globalName.set_value(currentThreadName());
  });

  // Verification
  EXPECT_EQ(serialName.get_future().get(), "videoQueue");
  EXPECT_EQ(globalName.get_future().get(), "global.user-int");
}

}  // namespace
}  // namespace lensmoor::test
