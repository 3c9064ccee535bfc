/*
 * Checks the platform file manager against the real filesystem inside a TemporaryFolder. Creating
 * a missing file gives an empty file, and creating an existing file succeeds without touching its
 * bytes. A name holding a NUL byte is refused by both creation and the existence check, rather
 * than being cut at the NUL. Creation fails under a folder that does not exist. Results are read
 * back through std::filesystem and file streams, not through the manager alone.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/file_manager.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(FileManagerTest, CreatesMissingFilesEmptyAndReportsWhatExists) {
  TemporaryFolder folder;
  const auto& manager = FileManager::defaultManager();
  const std::string file = (folder.path() / "clip.mp4").string();

  EXPECT_FALSE(manager.fileExistsAtPath(file));
  EXPECT_TRUE(manager.createFileAtPath(file));

  EXPECT_TRUE(manager.fileExistsAtPath(file));
  // fileExistsAtPath answers true for a folder as well as for a regular file.
  EXPECT_TRUE(manager.fileExistsAtPath(folder.path().string()));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(FileManagerTest, CreatingAnExistingFileLeavesItsContent) {
  TemporaryFolder folder;
  const auto file = folder.path() / "clip.mp4";
  std::ofstream(file) << "kept";

  EXPECT_TRUE(FileManager::defaultManager().createFileAtPath(file.string()));

  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "kept");
}

TEST(FileManagerTest, NamesWithANulByteAreRefusedNotShortened) {
  TemporaryFolder folder;
  const std::string shortened = (folder.path() / "a").string();
  // The six-byte literal keeps the NUL, where a plain literal would end at it. If the name were
  // cut at the NUL, a file named "a" would appear, and the final check looks for that.
  const std::string withNul = shortened + std::string("\0b.mp4", 6);
  std::ofstream(folder.path() / "existing") << "x";
  // An existing file's name plus a trailing NUL, so a check that stopped at the NUL would find the
  // file.
  const std::string existingWithNul = (folder.path() / "existing").string() + std::string("\0", 1);

  EXPECT_FALSE(FileManager::defaultManager().createFileAtPath(withNul));
  EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(existingWithNul));

  EXPECT_FALSE(std::filesystem::exists(shortened));
}

TEST(FileManagerTest, CreatingInAMissingFolderFails) {
  TemporaryFolder folder;
  const std::string file = (folder.path() / "missing" / "clip.mp4").string();

  // No parent folder is made on the way, so the existence check that follows must also fail.
  EXPECT_FALSE(FileManager::defaultManager().createFileAtPath(file));
  EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(file));
}

}  // namespace
}  // namespace lensmoor::test
