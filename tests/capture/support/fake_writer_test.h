#pragma once

// The fixture the segment-writer tests share: a fresh temporary folder for
// their files and the fake asset writer factory installed for the test's
// duration, so every writer the code under test makes is a fake one. Test
// thread only.

#include <gtest/gtest.h>

#include <memory>

#include "platform/writer/asset_writer.h"
#include "tests/capture/support/fake_asset_writer.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {

class FakeWriterTest : public ::testing::Test {
 protected:
  explicit FakeWriterTest(const std::string& folderStem) : dir_(folderStem) {}

  void SetUp() override { platform::setAssetWriterFactoryForTesting(factory_); }
  void TearDown() override { platform::setAssetWriterFactoryForTesting(nullptr); }

  test::TemporaryFolder dir_;
  std::shared_ptr<FakeAssetWriterFactory> factory_ = std::make_shared<FakeAssetWriterFactory>();
};

}  // namespace lensmoor::test
