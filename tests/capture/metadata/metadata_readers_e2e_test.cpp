// A real fragmented recording from ffmpeg gets the metadata injected into its
// initialization segment; the file must still decode, and independent readers
// must show every key with its value.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture/metadata_injection.h"
#include "capture/user_data_box.h"
#include "platform/foundation/gcc_false_positive.h"
#include "platform/media/iso_bmff/box_reader.h"
#include "tests/support/temporary_folder.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A status of -1 means the command could not be started or did not exit normally.
struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Adds "</dev/null 2>&1" so the child cannot wait on the test's standard input and its errors land
// in the same pipe; output is read in 4096-byte chunks until fread returns 0. The status is the
// exit code only when the child exited normally, so one killed by a signal reports -1; if popen
// fails, the default -1 and empty output come back.
CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    result.output.append(chunk.data(), n);
  }
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// Uses the shell's command -v, so status 0 means the name resolves to something that can be run.
bool haveTool(const std::string& name) { return run("command -v " + name + " >/dev/null").status == 0; }

// GCC 12 -O3 false positive: -Wrestrict inside libstdc++'s "literal" +
// std::string&&, which inserts at the front of the temporary.
LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
LENSMOOR_GCC_FALSE_POSITIVE_END

Bytes readFile(const fs::path& path) {
  // A missing file gives an empty buffer, which initSegmentLength turns into 0, and the SetUp
  // assertion then fails.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  // Truncates, so an older injected.mp4 in the folder cannot leave stale bytes at the end.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Length of the initialization segment: the top-level boxes up to and
// including moov. 0 when the file has no usable moov.
std::size_t initSegmentLength(const Bytes& file) {
  // Walks only top-level boxes, jumping from each box's end to the next, and stops as soon as
  // boxAt finds no box. For ftyp then moov it returns the end offset of moov, the length of the
  // prefix that holds both.
  std::size_t position = 0;
  while (const auto box = platform::iso_bmff::boxAt(file, position, file.size())) {
    position = box->end();
    if (box->type == "moov") {
      return position;
    }
  }
  return 0;
}

// The name each reader shows a key under.
struct Entry {
  std::string key;
  std::string value;
  std::string mediainfoName;  // dots become underscores
  std::string exiftoolName;   // a leading "com." dropped, words capitalised, in the Keys group
};

// One dotted key and two plain ones, with values holding spaces, so the renaming rule of each
// reader is exercised.
const std::vector<Entry> kEntries = {
    {"com.lensmoor.camera", "front", "com_lensmoor_camera", "Keys:LensmoorCamera"},
    {"location", "north pier", "location", "Keys:Location"},
    {"take", "take 7", "take", "Keys:Take"},
};

class MetadataReadersE2eTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body too, so no test runs ffmpeg when it is absent.
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      if (!haveTool(tool)) {
        GTEST_SKIP() << tool << " is not installed (Debian package ffmpeg)";
      }
    }
    // Fragmented, with an empty moov up front: the shape the recorder writes.
    const fs::path recording = dir_ / "recording.mp4";
    // A 2-second test pattern and sine tone, encoded as H.264 and AAC; empty_moov puts a moov with
    // no samples ahead of every fragment, so the init segment is just the leading boxes.
    const CommandResult made =
        run("ffmpeg -nostdin -v error -f lavfi -i testsrc=duration=2:size=320x240:rate=30"
            " -f lavfi -i sine=duration=2 -c:v libx264 -c:a aac"
            " -movflags frag_keyframe+empty_moov+default_base_moof " +
            quoted(recording));
    ASSERT_EQ(made.status, 0) << made.output;
    original_ = readFile(recording);
    const std::size_t initLength = initSegmentLength(original_);
    ASSERT_GT(initLength, 0U) << "no moov in the recording";

    MetadataMap metadata;
    for (const Entry& entry : kEntries) {
      metadata.emplace(entry.key, entry.value);
    }
    // Only this prefix goes through injectMetadata; the fragments after it are appended unchanged
    // at the next step.
    const Bytes init(original_.begin(), original_.begin() + static_cast<std::ptrdiff_t>(initLength));
    Bytes injected = injectMetadata(metadata, init);
    // Injection must grow the init segment by exactly one udta box and change no other length.
    ASSERT_EQ(injected.size(), init.size() + buildUserData(metadata).size());
    injected.insert(injected.end(), original_.begin() + static_cast<std::ptrdiff_t>(initLength), original_.end());
    file_ = dir_ / "injected.mp4";
    writeFile(file_, injected);
  }

  // Parses with exceptions turned off, so output that is not JSON gives a discarded value instead
  // of throwing, while the status check still reports the command's output.
  nlohmann::json jsonOf(const std::string& command) {
    const CommandResult result = run(command);
    EXPECT_EQ(result.status, 0) << result.output;
    return nlohmann::json::parse(result.output, nullptr, false);
  }

  TemporaryFolder dir_{"lensmoor-metadata"};
  fs::path file_;
  // Unmodified recording bytes; both the init prefix and the untouched fragments are cut from
  // here.
  Bytes original_;
};

TEST_F(MetadataReadersE2eTest, FfmpegDecodesTheWholeFileWithoutComplaint) {
  // With -v error and the null muxer, any decode problem is printed, so empty output together with
  // status 0 means the whole file decoded cleanly.
  const CommandResult decoded = run("ffmpeg -nostdin -v error -i " + quoted(file_) + " -f null -");

  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.output, "");
}

TEST_F(MetadataReadersE2eTest, FfprobeShowsEveryKeyWithItsValue) {
  const std::string probe = "ffprobe -v error -show_entries format_tags -of json ";
  // The recording is probed too: each key must be absent before injection, so the values seen
  // afterwards can only come from the injected box.
  const nlohmann::json before = jsonOf(probe + quoted(dir_ / "recording.mp4"));
  const nlohmann::json after = jsonOf(probe + quoted(file_));

  // Falling back to empty objects keeps a missing section from throwing; the expectations then
  // fail and print the whole JSON.
  const nlohmann::json tagsBefore =
      before.value("format", nlohmann::json::object()).value("tags", nlohmann::json::object());
  const nlohmann::json tags = after.value("format", nlohmann::json::object()).value("tags", nlohmann::json::object());
  for (const Entry& entry : kEntries) {
    EXPECT_FALSE(tagsBefore.contains(entry.key)) << entry.key;
    EXPECT_EQ(tags.value(entry.key, ""), entry.value) << after.dump(2);
  }
}

TEST_F(MetadataReadersE2eTest, MediainfoShowsEveryKeyWithItsValue) {
  if (!haveTool("mediainfo")) {
    GTEST_SKIP() << "mediainfo is not installed (Debian package mediainfo)";
  }
  const nlohmann::json info = jsonOf("mediainfo --Output=JSON " + quoted(file_));

  ASSERT_TRUE(info.contains("media")) << info.dump(2);
  // The first track must be the General one, which lists the custom keys under "extra" with dots
  // turned into underscores.
  const nlohmann::json& general = info["media"]["track"].at(0);
  ASSERT_EQ(general.value("@type", ""), "General");
  const nlohmann::json extra = general.value("extra", nlohmann::json::object());
  for (const Entry& entry : kEntries) {
    EXPECT_EQ(extra.value(entry.mediainfoName, ""), entry.value) << general.dump(2);
  }
}

TEST_F(MetadataReadersE2eTest, ExiftoolShowsEveryKeyWithItsValue) {
  if (!haveTool("exiftool")) {
    GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl)";
  }
  // -j prints an array with one object per file; -G1 puts the group before each tag name, and
  // -Keys:all limits the output to that group.
  const nlohmann::json tags = jsonOf("exiftool -j -G1 -Keys:all " + quoted(file_));

  ASSERT_TRUE(tags.is_array() && tags.size() == 1) << tags.dump(2);
  for (const Entry& entry : kEntries) {
    EXPECT_EQ(tags[0].value(entry.exiftoolName, ""), entry.value) << tags.dump(2);
  }
}

}  // namespace
}  // namespace lensmoor::test
