// The drop vocabulary's counter: by reason and medium, read as snapshots.

#include "platform/media/drop_counter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lensmoor::test {
using namespace platform;
namespace {

// counts() returns a snapshot, and since() gives the per-cell difference between two snapshots.
// The one-argument of() sums a reason over both media.
TEST(DropCounterTest, CountsByReasonAndMediumAndTellsWhatChangedSinceASnapshot) {
  // Setup
  DropCounter counter;
  counter.add(DropReason::corrupt, MediaType::video);
  const DropCounts before = counter.counts();

  // Exercise
  counter.add(DropReason::lateAtOutput, MediaType::video, 2);
  counter.add(DropReason::writerNotReady, MediaType::audio);
  counter.add(DropReason::writerNotReady, MediaType::video);
  const DropCounts after = counter.counts();
  // before already holds one corrupt video drop, so the change leaves it out: change.of(corrupt)
  // is 0, while after still shows 1.
  const DropCounts change = after.since(before);

  // Verification
  EXPECT_EQ(after.of(DropReason::corrupt, MediaType::video), 1u);
  EXPECT_EQ(change.of(DropReason::corrupt), 0u);
  EXPECT_EQ(change.of(DropReason::lateAtOutput, MediaType::video), 2u);
  EXPECT_EQ(change.of(DropReason::lateAtOutput, MediaType::audio), 0u);
  EXPECT_EQ(change.of(DropReason::writerNotReady), 2u);
  EXPECT_EQ(change.total(), 4u);
  // describe() lists video before audio and names only non-zero counts. It separates reasons with
  // commas and media with a semicolon, and an empty set of counts reads "none".
  EXPECT_EQ(change.describe(), "video: late at output 2, writer not ready 1; audio: writer not ready 1");
  EXPECT_EQ(DropCounts{}.describe(), "none");
}

TEST(DropCounterTest, CountsFromManyThreadsAddUp) {
  // Setup
  DropCounter counter;
  constexpr int kThreads = 4;
  constexpr int kEach = 10000;

  // Exercise
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Four threads each add 10000 at the same time, so any lost update would leave the total
      // below 40000.
      for (int i = 0; i < kEach; ++i) counter.add(DropReason::driverSkipped, MediaType::video);
    });
  }
  for (auto& thread : threads) thread.join();

  // Verification
  EXPECT_EQ(counter.counts().of(DropReason::driverSkipped, MediaType::video),
            static_cast<std::uint64_t>(kThreads * kEach));
}

TEST(DropCounterTest, EveryReasonHasAName) {
  // Every index below kDropReasonCount is cast to a reason. The check therefore covers the whole
  // enumeration only if the reasons are numbered from zero without gaps.
  for (std::size_t i = 0; i < kDropReasonCount; ++i) {
    EXPECT_NE(dropReasonName(static_cast<DropReason>(i)), "?") << i;
  }
}

}  // namespace
}  // namespace lensmoor::test
