// The segment writer against a fake asset writer: how it sets the writer up,
// which buffers reach the writer and with what timing, what lands in the
// output file, and what happens when the file cannot be written.

#include "capture/video_data_handler.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "capture/metadata_injection.h"
#include "platform/foundation/url.h"
#include "platform/media/drop_counter.h"
#include "tests/capture/support/fake_asset_writer.h"
#include "tests/capture/support/fake_writer_test.h"
#include "tests/capture/support/stderr_capture.h"

namespace lensmoor::test {
namespace {

namespace fs = std::filesystem;
using platform::AssetWriterStatus;
using platform::DropReason;
using platform::MediaTime;
using platform::MediaType;

// The exact lines the handler prints on stderr when an input reports it is not ready; the
// parametrized checks expect each one twice, once per buffer.
constexpr const char* kVideoNotReady = "videoAssetWriterInput is not ready for more data!";
constexpr const char* kAudioNotReady = "audioAssetWriterInput is not ready for more data!";

// Settings handed to the handler; the set-up test expects them back unchanged on the writer's
// inputs.
const platform::Settings kVideoSettings = {{"AVVideoCodecKey", "avc1"}, {"AVVideoWidthKey", 1280}};
const platform::Settings kAudioSettings = {{"AVFormatIDKey", "aac"}, {"AVSampleRateKey", 48000}};

// Reads the whole file byte for byte, in binary mode so that nothing is translated.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates before writing, so it can also plant an older, longer file that the handler must
// empty.
void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Joins the parts in order; the expected file content is built this way from the init and media
// segments.
Bytes concatenated(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A buffer stamped `hundredths` / 100 s, lasting 1/30 s, decoded at 5 s.
platform::SampleBufferRef buffer(std::int64_t hundredths, MediaType type = MediaType::video, bool ready = true) {
  const platform::FormatDescription format = type == MediaType::video
                                                 ? platform::FormatDescription(platform::VideoFormat{{1280, 720}})
                                                 : platform::FormatDescription(platform::AudioFormat{48000, 1});
  // The timing is duration 1/30, presentation hundredths/100 and decode 5/1, in that order; for
  // example, buffer(1234) is presented at 12.34 s.
  return platform::SampleBuffer::create(
      std::make_shared<platform::MediaData>(), format,
      {MediaTime::make(1, 30), MediaTime::make(hundredths, 100), MediaTime::make(5, 1)}, 1, ready);
}

// Builds on FakeWriterTest, which supplies dir_ and factory_; each handler made here leaves the
// writer the factory made for it in writer_.
class VideoDataHandlerTest : public FakeWriterTest {
 protected:
  VideoDataHandlerTest() : FakeWriterTest("lensmoor-handler") {}

  // Without audio the handler gets no audio settings, and the set-up test then expects a video
  // input only.
  std::unique_ptr<VideoDataHandler> makeHandler(const fs::path& file, MetadataMap metadata = {},
                                                bool withAudio = true) {
    auto handler = std::make_unique<VideoDataHandler>(
        platform::URL::fileURLWithPath(file.string()), kVideoSettings, std::move(metadata),
        withAudio ? std::optional<platform::Settings>(kAudioSettings) : std::nullopt);
    // This is overwritten by each call, so writer_ always belongs to the latest handler.
    writer_ = factory_->lastWriter();
    return handler;
  }
  // Reaches the inputs through the handler's test state; the reference cast throws std::bad_cast
  // if the input is not a fake.
  FakeAssetWriterInput& input(const VideoDataHandler& handler, MediaType type) {
    return dynamic_cast<FakeAssetWriterInput&>(type == MediaType::audio
                                                   ? *handler.stateForTesting().audioAssetWriterInput
                                                   : *handler.stateForTesting().videoAssetWriterInput);
  }

  std::shared_ptr<FakeAssetWriter> writer_;
};

// What a handler gives its writer, as one value.
struct InputSetUp {
  MediaType mediaType;
  platform::Settings settings;
  bool expectsRealTime;
  // Defaulted equality lets a whole expected set-up be compared in one EXPECT_EQ.
  friend bool operator==(const InputSetUp&, const InputSetUp&) = default;
};
struct WriterSetUp {
  std::string contentType;
  std::vector<InputSetUp> inputs;
  platform::FileTypeProfile profile;
  std::pair<std::int64_t, std::int32_t> segmentInterval;  // value and timescale, exactly
  MediaTime initialSegmentStartTime;
  // True when the writer's delegate is this very handler, compared by address in setUpOf.
  bool delegateIsTheHandler;
  // Expected to be 0 after construction: writing starts only with the first buffer.
  int startWritingCalls;
  friend bool operator==(const WriterSetUp&, const WriterSetUp&) = default;
};

// Lets gtest print a mismatched WriterSetUp readably; the profile appears as its integer value.
void PrintTo(const WriterSetUp& setUp, std::ostream* out) {
  *out << setUp.contentType << ", " << setUp.inputs.size() << " inputs:";
  for (const InputSetUp& input : setUp.inputs) {
    *out << " [" << (input.mediaType == MediaType::audio ? "audio " : "video ") << input.settings.dump()
         << (input.expectsRealTime ? " real time]" : "]");
  }
  *out << ", profile " << static_cast<int>(setUp.profile) << ", segments " << setUp.segmentInterval.first << "/"
       << setUp.segmentInterval.second << ", start " << setUp.initialSegmentStartTime.value << "/"
       << setUp.initialSegmentStartTime.timescale << ", delegate " << setUp.delegateIsTheHandler << ", started "
       << setUp.startWritingCalls;
}

// Snapshots the fake writer into one comparable value. The interval is kept as its raw value and
// timescale, so that 1/1 and 2/2 count as different.
WriterSetUp setUpOf(const FakeAssetWriter& writer, const VideoDataHandler& handler) {
  WriterSetUp setUp{writer.contentType(),
                    {},
                    writer.profile(),
                    {writer.segmentInterval().value, writer.segmentInterval().timescale},
                    writer.initialSegmentStartTime(),
                    writer.delegate() == &handler,
                    writer.startWritingCalls.load()};
  // Inputs are listed in the order they were added, so the expected vector fixes video before
  // audio.
  for (const auto& input : writer.inputs()) {
    const auto& fake = dynamic_cast<const FakeAssetWriterInput&>(*input);
    setUp.inputs.push_back({fake.mediaType(), fake.settings(), fake.expectsRealTime()});
  }
  return setUp;
}

TEST_F(VideoDataHandlerTest, SetsUpAFragmentingWriterWithARealTimeInputPerMediumAndStartsNothing) {
  const InputSetUp video{MediaType::video, kVideoSettings, true};
  const InputSetUp audio{MediaType::audio, kAudioSettings, true};
  // Both variants run in this one test, each with a fresh handler and writer.
  for (const bool withAudio : {true, false}) {
    const auto handler = makeHandler(dir_ / "take.mp4", {}, withAudio);

    // Expected: MPEG-4 output with the HLS profile, segments every 1/1 s, the first segment
    // starting at zero, the handler as delegate, and writing not yet started.
    const WriterSetUp expected{platform::kFileTypeMPEG4,
                               withAudio ? std::vector{video, audio} : std::vector{video},
                               platform::FileTypeProfile::mpeg4AppleHLS,
                               {1, 1},
                               MediaTime::zero(),
                               true,
                               0};
    EXPECT_EQ(setUpOf(*writer_, *handler), expected) << "with audio: " << withAudio;
  }
}

TEST_F(VideoDataHandlerTest, CreatesAMissingFileAndEmptiesAnExistingOne) {
  // Plants 5000 bytes under the name the second handler uses, which shows the file is truncated
  // rather than appended to.
  writeFile(dir_ / "old.mp4", Bytes(5000, 0xAB));

  const auto created = makeHandler(dir_ / "new.mp4");
  const auto emptied = makeHandler(dir_ / "old.mp4");

  ASSERT_TRUE(fs::exists(dir_ / "new.mp4"));
  EXPECT_EQ(fs::file_size(dir_ / "new.mp4"), 0U);
  EXPECT_EQ(fs::file_size(dir_ / "old.mp4"), 0U);
}

TEST_F(VideoDataHandlerTest, AFileThatCannotBeOpenedEndsTheProcessWithStatus1) {
  // The folder does not exist, so the file cannot be opened.
  const fs::path file = dir_ / "missing folder" / "take.mp4";
  const std::string url = platform::URL::fileURLWithPath(file.string()).absoluteString();

  // EXPECT_EXIT runs the construction in a child process, so the exit with status 1 does not end
  // the test binary; the message quotes the URL's absolute string.
  EXPECT_EXIT(makeHandler(file), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("Failed to create fileHandle for " + url + "\n"));
}

TEST_F(VideoDataHandlerTest, TheFirstBufferOnlyStartsTheWriterAtTimeZero) {
  const auto handler = makeHandler(dir_ / "take.mp4");

  // An audio buffer at 10 s comes first. It starts writing and a session at zero, but is itself
  // dropped and sets no offset.
  handler->appendSample(buffer(1000, MediaType::audio), true);

  EXPECT_EQ(writer_->startWritingCalls.load(), 1);
  EXPECT_EQ(writer_->startSessionCalls.load(), 1);
  EXPECT_EQ(writer_->sessionStartTime(), MediaTime::zero());
  EXPECT_TRUE(input(*handler, MediaType::audio).appended().empty());
  EXPECT_TRUE(input(*handler, MediaType::video).appended().empty());
  EXPECT_FALSE(handler->stateForTesting().sessionOffset.has_value());
}

// The checks after the start, in their order: the first that applies decides.
struct CheckCase {
  std::string name;
  AssetWriterStatus status;
  bool inputReady;
  bool finished;
  bool isAudio;
  std::string message;  // empty: none
  // Whether both buffers reach the input.
  bool appended;
  std::optional<DropReason> dropped;  // counted for each lost buffer
  bool refuses = false;               // the input refuses the append
};

// Test names in ctest listings, not a byte dump.
void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }

class AppendSampleChecksTest : public VideoDataHandlerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(AppendSampleChecksTest, FirstApplicableCheckDecides) {
  const CheckCase& c = GetParam();
  const auto handler = makeHandler(dir_ / "take.mp4");
  // The start comes first because the first buffer is used up by it; only the two buffers below
  // then meet the checks under test.
  handler->appendSample(buffer(0), false);  // starts the writer
  const MediaType type = c.isAudio ? MediaType::audio : MediaType::video;
  // A failed status is set through fail(), so that the writer also carries the error text that the
  // expected message repeats.
  if (c.status == AssetWriterStatus::failed) {
    writer_->fail("encoder went away");
  } else {
    writer_->setStatus(c.status);
  }
  input(*handler, type).ready.store(c.inputReady);
  input(*handler, type).refuses.store(c.refuses);
  // Finishing is requested before the appends, so that the finished check can see it.
  if (c.finished) handler->finishWriting([] {});
  // Drop counts are kept for the whole process, so only the difference from this snapshot is
  // compared.
  const platform::DropCounts before = platform::processDrops().counts();

  std::vector<std::string> lines;
  {
    // Scoped so that stderr is restored before the expectations print anything.
    StderrCapture stderrCapture;
    handler->appendSample(buffer(100, type), c.isAudio);
    handler->appendSample(buffer(200, type), c.isAudio);
    lines = stderrCapture.lines();
  }

  // Two buffers were sent, so a case that has a message expects its line twice.
  const std::vector<std::string> expected =
      c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message, c.message};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(input(*handler, type).appended().size(), c.appended ? 2U : 0U);
  // Later buffers never start the writer again, whatever its status.
  EXPECT_EQ(writer_->startWritingCalls.load(), 1);
  platform::DropCounts expectedDrops;
  // Only the reason's slot for the case's medium expects 2, one per buffer; every other slot stays
  // zero.
  if (c.dropped) (c.isAudio ? expectedDrops.audio : expectedDrops.video)[static_cast<std::size_t>(*c.dropped)] = 2;
  EXPECT_EQ(platform::processDrops().counts().since(before), expectedDrops)
      << platform::processDrops().counts().since(before).describe();
}

// The rows test the order of the checks. For example, FailedWriterBeatsEverything has a finished
// handler and an unready input, yet the failure is still what gets reported, and its text names
// video even for audio buffers.
const std::vector<CheckCase> kCheckCases = {
    {"FailedWriterBeatsEverything", AssetWriterStatus::failed, false, true, false,
     "video writer failed encoder went away", false, DropReason::writerFailed},
    {"FailedWriterSameTextForAudio", AssetWriterStatus::failed, true, false, true,
     "video writer failed encoder went away", false, DropReason::writerFailed},
    {"NotWritingDropsSilently", AssetWriterStatus::unknown, false, true, false, "", false,
     DropReason::writerNotWriting},
    {"CompletedDropsSilently", AssetWriterStatus::completed, true, false, true, "", false,
     DropReason::writerNotWriting},
    {"VideoNotReadyBeatsFinished", AssetWriterStatus::writing, false, true, false, kVideoNotReady, false,
     DropReason::writerNotReady},
    {"AudioNotReadyBeatsFinished", AssetWriterStatus::writing, false, true, true, kAudioNotReady, false,
     DropReason::writerNotReady},
    // Buffers after the stop belong to no recording: nothing is lost.
    {"FinishedDropsSilently", AssetWriterStatus::writing, true, true, false, "", false, std::nullopt},
    {"EverythingPassesVideo", AssetWriterStatus::writing, true, false, false, "", true, std::nullopt},
    {"EverythingPassesAudio", AssetWriterStatus::writing, true, false, true, "", true, std::nullopt},
    {"RefusedAppendIsCountedSilently", AssetWriterStatus::writing, true, false, false, "", false,
     DropReason::writerRefused, true},
};

// The generator lambda turns each row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Checks, AppendSampleChecksTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& row) { return row.param.name; });

TEST_F(VideoDataHandlerTest, OneOffsetForBothMediaFromTheFirstAppendedBuffer) {
  const auto handler = makeHandler(dir_ / "take.mp4");
  handler->appendSample(buffer(500, MediaType::audio), true);  // starts; its time is not the offset

  // The first buffer after the start sets the offset to its own time, 1000/100, whatever its
  // medium.
  handler->appendSample(buffer(1000), false);
  handler->appendSample(buffer(1002, MediaType::audio), true);
  // Audio earlier than the offset is still appended, at a negative time: 999 - 1000 gives -1/100.
  handler->appendSample(buffer(999, MediaType::audio), true);
  handler->appendSample(buffer(1100), false);

  ASSERT_TRUE(handler->stateForTesting().sessionOffset.has_value());
  EXPECT_EQ(*handler->stateForTesting().sessionOffset, MediaTime::make(1000, 100));
  const auto video = input(*handler, MediaType::video).appended();
  const auto audio = input(*handler, MediaType::audio).appended();
  ASSERT_EQ(video.size(), 2U);
  ASSERT_EQ(audio.size(), 2U);
  EXPECT_EQ(video[0]->presentationTimeStamp(), MediaTime::zero());
  EXPECT_EQ(audio[0]->presentationTimeStamp(), MediaTime::make(2, 100));
  EXPECT_EQ(audio[1]->presentationTimeStamp(), MediaTime::make(-1, 100));
  // 1100 - 1000 hundredths is one second.
  EXPECT_EQ(video[1]->presentationTimeStamp(), MediaTime::make(1, 1));
}

TEST_F(VideoDataHandlerTest, TheAppendedCopyChangesOnlyThePresentationTime) {
  const auto handler = makeHandler(dir_ / "take.mp4");
  handler->appendSample(buffer(0), false);
  const platform::SampleBufferRef original = buffer(1234);

  // As the first buffer after the start, it sets the offset to 12.34 s, so its copy is presented
  // at zero.
  handler->appendSample(original, false);

  const auto appended = input(*handler, MediaType::video).appended();
  ASSERT_EQ(appended.size(), 1U);
  platform::SampleTimingInfo timing{};
  int needed = 0;
  ASSERT_EQ(appended[0]->getSampleTimingInfoArray(1, &timing, &needed), 0);
  EXPECT_EQ(timing.presentationTimeStamp, MediaTime::zero());
  EXPECT_EQ(timing.duration, MediaTime::make(1, 30));
  EXPECT_EQ(timing.decodeTimeStamp, MediaTime::make(5, 1));
  // The appended copy is a new buffer object, yet it shares the media data, and the original keeps
  // its own time.
  EXPECT_NE(appended[0], original);
  EXPECT_EQ(appended[0]->dataRef(), original->dataRef());  // the media data is shared, not copied
  EXPECT_EQ(original->presentationTimeStamp(), MediaTime::make(1234, 100));
}

struct FileCase {
  std::string name;
  MetadataMap metadata;
};

// Test names in ctest listings, not a byte dump.
void PrintTo(const FileCase& row, std::ostream* out) { *out << row.name; }

class SegmentFileTest : public VideoDataHandlerTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SegmentFileTest, TheFileHoldsExactlyTheSegmentsWithTheInitialisationSegmentFirst) {
  const MetadataMap& metadata = GetParam().metadata;
  const fs::path file = dir_ / "take.mp4";
  writeFile(file, Bytes(100000, 0xEE));  // an older, longer recording of the same name
  // A minimal initialization segment: ftyp, then moov last.
  const Bytes init = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', '5', 0, 0, 0, 0, 0, 0, 0, 8, 'm', 'o', 'o', 'v'};
  const std::vector<Bytes> media = {Bytes(300, 1), Bytes(200, 2), Bytes(100, 3)};
  // The handler opens and empties the file when it is constructed, before any segment arrives.
  const auto handler = makeHandler(file, metadata);
  // Capture starts after construction, so only the lines caused by the deliveries are seen.
  StderrCapture stderrCapture;

  // Type 1 is the initialisation segment: it is written first, and with metadata it is replaced by
  // the result of injectMetadata.
  writer_->deliver(init, 1);
  writer_->deliver(media[0], 2);
  writer_->deliver(media[1], 2);
  writer_->deliver(media[2], 7);  // any other type is a media segment too
  bool continued = false;
  handler->closeFile([&] { continued = true; });

  // The size check below ensures that injection really changed the segment, so the comparison of
  // the two cases cannot pass by accident.
  const Bytes expectedInit = metadata.empty() ? init : injectMetadata(metadata, init);
  if (!metadata.empty()) {
    ASSERT_GT(expectedInit.size(), init.size());
  }
  // Exactly these bytes remain: the older 100000-byte content is gone entirely, not just
  // overwritten at the front.
  EXPECT_EQ(readFile(file), concatenated({expectedInit, media[0], media[1], media[2]}));
  // One start line for the initialisation segment, then one progress line for each of the three
  // media segments.
  EXPECT_EQ(stderrCapture.lines(),
            (std::vector<std::string>{"Started recording. Enter 'q' to stop...", "Recording progress",
                                      "Recording progress", "Recording progress"}));
  EXPECT_TRUE(continued);
  // Closing leaves the handler with no open file, and the continuation has run.
  EXPECT_FALSE(handler->stateForTesting().fileIsOpen);
}

INSTANTIATE_TEST_SUITE_P(Metadata, SegmentFileTest,
                         ::testing::Values(FileCase{"NoMetadata", {}},
                                           FileCase{"WithMetadata", {{"title", "Take 1"}, {"take", "7"}}}),
                         [](const ::testing::TestParamInfo<FileCase>& row) { return row.param.name; });

TEST_F(VideoDataHandlerTest, AFailedCloseIsReportedAndTheContinuationStillRunsOnce) {
  const auto handler = makeHandler(dir_ / "take.mp4");
  handler->replaceFileHandleForTesting(platform::FileHandle::adoptDescriptor(-1));  // a handle that is already closed
  int continued = 0;
  StderrCapture stderrCapture;

  // The close fails, yet the continuation still runs exactly once.
  handler->closeFile([&] { ++continued; });

  EXPECT_EQ(continued, 1);
  const auto lines = stderrCapture.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], ::testing::StartsWith("Failed to close file handle. "));
  // A reason must follow the fixed prefix.
  EXPECT_GT(lines[0].size(), std::string("Failed to close file handle. ").size());
}

// A full disk: the failure is reported once, and nothing after it is written
// or announced.
TEST_F(VideoDataHandlerTest, AFullDeviceIsReportedOnceAndLaterSegmentsAreSkipped) {
  const fs::path file = dir_ / "full.mp4";
  // Every write through a link to /dev/full fails with ENOSPC.
  fs::create_symlink("/dev/full", file);
  const auto handler = makeHandler(file);
  StderrCapture stderrCapture;

  // The initialisation segment already fails, so no start line is printed and the error appears
  // only once.
  writer_->deliver(Bytes(64, 1), 1);
  writer_->deliver(Bytes(64, 2), 2);
  writer_->deliver(Bytes(64, 3), 2);
  handler->closeFile([] {});

  const auto lines = stderrCapture.lines();
  ASSERT_EQ(lines.size(), 1U) << stderrCapture.text();
  EXPECT_THAT(lines[0], ::testing::StartsWith("Failed to write to '" + file.string() + "': "));
  EXPECT_THAT(lines[0], ::testing::HasSubstr("No space left on device"));
}

// A write that fails halfway through a segment: the file is cut back to the
// last whole segment, so it stays a valid recording up to the failure.
TEST_F(VideoDataHandlerTest, AFailedWriteLeavesTheFileEndingWithTheLastWholeSegment) {
  const fs::path file = dir_ / "take.mp4";
  const auto handler = makeHandler(file);
  const std::vector<Bytes> segments = {Bytes(1000, 1), Bytes(3000, 2), Bytes(3000, 3), Bytes(10, 4)};
  // The file-size limit is lowered with SIGXFSZ ignored, so that crossing the limit fails the
  // write instead of ending the process; both settings are restored afterwards.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedAction {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &savedAction), 0);
  rlimit limited = saved;
  // The segments end at 1000, 4000 and 7000 bytes; 7000 passes 5000, so the third write fails part
  // of the way through.
  limited.rlim_cur = 5000;  // the third segment crosses it
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::vector<std::string> lines;
  {
    StderrCapture stderrCapture;

    writer_->deliver(segments[0], 1);
    writer_->deliver(segments[1], 2);
    writer_->deliver(segments[2], 2);
    // This comes after the failure and is not written, so the file stays cut back to 4000 bytes.
    writer_->deliver(segments[3], 2);
    lines = stderrCapture.lines();
  }
  // Restored before closeFile, so that the close and any later tests run under the old limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &savedAction, nullptr);
  handler->closeFile([] {});

  EXPECT_EQ(readFile(file), concatenated({segments[0], segments[1]}));
  // The start line, one progress line for the second segment, then the failure; nothing for the
  // fourth segment.
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "Started recording. Enter 'q' to stop...");
  EXPECT_EQ(lines[1], "Recording progress");
  EXPECT_THAT(lines[2], ::testing::StartsWith("Failed to write to '" + file.string() + "': "));
}

TEST_F(VideoDataHandlerTest, AClosedPipeFailsTheWriteWithoutEndingTheProcess) {
  const auto handler = makeHandler(dir_ / "take.mp4");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  handler->replaceFileHandleForTesting(platform::FileHandle::adoptDescriptor(ends[1]));
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedAction {};
  // SIGPIPE is ignored, so the write returns its error, reported as Broken pipe, instead of the
  // signal ending the process.
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &savedAction), 0);
  std::vector<std::string> lines;
  {
    StderrCapture stderrCapture;

    writer_->deliver(Bytes(10, 1), 1);
    writer_->deliver(Bytes(10, 2), 2);
    lines = stderrCapture.lines();
  }
  sigaction(SIGPIPE, &savedAction, nullptr);
  handler->closeFile([] {});

  // Only the failure line appears: the write of the initialisation segment already fails, so there
  // is no start line.
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("Broken pipe"));
}

}  // namespace
}  // namespace lensmoor::test
