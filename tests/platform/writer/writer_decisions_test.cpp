// The writer's decisions that need no encoder: key-frame grid, audio
// placement, packet order, settings, preset, init-segment clean-up and
// edit lists.

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "platform/foundation/gcc_false_positive.h"
#include "platform/media/iso_bmff/box_writer.h"
#include "platform/writer/audio_timeline.h"
#include "platform/writer/edit_list.h"
#include "platform/writer/empty_user_data.h"
#include "platform/writer/encoder_config.h"
#include "platform/writer/ffmpeg_error.h"
#include "platform/writer/key_frame_grid.h"
#include "platform/writer/packet_interleaver.h"
#include "platform/writer/x264_preset.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lensmoor::test {
using namespace platform;
namespace {

TEST(KeyFrameGridTest, ForcesTheFirstFrameAndTheFirstAtOrAfterEachLine) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> pts;
    std::vector<bool> forced;
  };
  // In the last case -150 is forced as the first frame and -60 as the first at or after the line
  // at -100, so lines continue below the origin.
  const std::vector<Case> cases = {
      {"steady", {0, 30, 60, 90, 100, 120}, {true, false, false, false, true, false}},
      {"late first frame, line hit exactly", {10, 99, 100, 199, 200}, {true, false, true, false, true}},
      {"a gap over several lines forces once", {0, 50, 350, 380, 400}, {true, false, true, false, true}},
      {"before the origin", {-150, -60, 0, 40}, {true, true, true, false}},
  };
  for (const auto& c : cases) {
    // A fresh grid per case, origin 0 and a line every 100, is needed because forcesKeyFrame keeps
    // state between calls: in the gap case 350 passes the lines at 100, 200 and 300 yet is forced
    // once, and 380 waits for 400.
    KeyFrameGrid grid(0, 100);
    std::vector<bool> forced;
    for (auto pts : c.pts) forced.push_back(grid.forcesKeyFrame(pts));
    EXPECT_EQ(forced, c.forced) << c.name;
  }
}

TEST(AudioTimelineTest, PlacesRunsByTimeWithinTheJitterTolerance) {
  struct Step {
    std::int64_t position;
    std::int64_t count;
    AudioPlacement expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Track starts at 1000; tolerance 10 samples.
  const std::vector<Case> cases = {
      {"contiguous", {{1000, 100, {0, 0, 100}}, {1100, 100, {0, 0, 100}}}},
      {"jitter is ignored", {{1000, 100, {0, 0, 100}}, {1108, 100, {0, 0, 100}}, {1192, 100, {0, 0, 100}}}},
      {"a hole becomes silence", {{1000, 100, {0, 0, 100}}, {1500, 100, {400, 0, 100}}}},
      {"an overlap loses its front", {{1000, 100, {0, 0, 100}}, {1050, 100, {0, 50, 50}}}},
      {"a run wholly placed already is dropped", {{1000, 100, {0, 0, 100}}, {900, 100, {0, 100, 0}}}},
      {"before the start is cut exactly", {{995, 100, {0, 5, 95}}}},
      {"a late first run is placed exactly", {{1004, 100, {4, 0, 100}}}},
  };
  for (const auto& c : cases) {
    // Steps run in order on one timeline, so each expectation depends on the runs before it: after
    // 1000 plus 100 the next run is due at 1100, 1108 is within tolerance and kept whole, the next
    // is then due at 1200 so 1192 is kept too, while 1050 overlaps by 50 and keeps only its last
    // 50.
    AudioTimeline timeline(1000, 10);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& step = c.steps[i];
      // The first run gets no tolerance: 995 loses exactly 5 samples and 1004 gets exactly 4 of
      // silence, though both lie within 10 of the start.
      const AudioPlacement got = timeline.place(step.position, step.count);
      EXPECT_EQ(got.silenceBefore, step.expected.silenceBefore) << c.name << " step " << i;
      EXPECT_EQ(got.skipFront, step.expected.skipFront) << c.name << " step " << i;
      EXPECT_EQ(got.keep, step.expected.keep) << c.name << " step " << i;
    }
  }
}

PacketInterleaver::Entry packet(std::int64_t dts, std::int64_t duration, int timescale, bool startsSegment = false) {
  PacketInterleaver::Entry entry;
  // pts is set equal to dts and the time base is 1/timescale, so dts 21 at 1000 means 0.021 s.
  entry.packet.reset(av_packet_alloc());
  entry.packet->dts = entry.packet->pts = dts;
  entry.packet->duration = duration;
  entry.timeBase = AVRational{1, timescale};
  entry.startsSegment = startsSegment;
  return entry;
}

// Pops everything available as "v<dts>" / "a<dts>".
std::vector<std::string> drain(PacketInterleaver& interleaver) {
  std::vector<std::string> out;
  // pop gives nothing as soon as the next packet must still be held, so the loop can stop with
  // packets still queued.
  while (auto next = interleaver.pop()) {
    // GCC 12 -O3 false positive: -Wrestrict inside libstdc++'s "literal" +
    // std::string&&, which inserts at the front of the temporary.
    LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
    out.push_back((next->track == PacketInterleaver::kVideo ? "v" : "a") + std::to_string(next->entry.packet->dts));
    LENSMOOR_GCC_FALSE_POSITIVE_END
  }
  return out;
}

TEST(PacketInterleaverTest, ReleasesPacketsInDecodeOrderOnlyWhenNothingCanPrecedeThem) {
  // Setup: video at 1/100 s, audio at 1/1000 s.
  PacketInterleaver interleaver(true, true, AVRational{1, 1});

  // Exercise and verification, step by step.
  interleaver.push(PacketInterleaver::kVideo, packet(0, 10, 100, true));
  EXPECT_TRUE(drain(interleaver).empty()) << "audio may still come before it";
  interleaver.push(PacketInterleaver::kAudio, packet(0, 21, 1000));
  // Ties go to video; the audio follows since video reached 0.1 s.
  EXPECT_EQ(drain(interleaver), (std::vector<std::string>{"v0", "a0"}));
  interleaver.push(PacketInterleaver::kAudio, packet(21, 21, 1000));
  interleaver.push(PacketInterleaver::kAudio, packet(42, 21, 1000));
  interleaver.push(PacketInterleaver::kAudio, packet(63, 21, 1000));
  interleaver.push(PacketInterleaver::kAudio, packet(84, 21, 1000));
  interleaver.push(PacketInterleaver::kAudio, packet(105, 21, 1000));
  // Audio up to where video has reached goes; 0.105 s waits for video.
  EXPECT_EQ(drain(interleaver), (std::vector<std::string>{"a21", "a42", "a63", "a84"}));
  // v10 starts at 0.1 s, before a105 at 0.105 s, so it leaves first; it takes video to 0.2 s,
  // which frees a105.
  interleaver.push(PacketInterleaver::kVideo, packet(10, 10, 100));
  EXPECT_EQ(drain(interleaver), (std::vector<std::string>{"v10", "a105"}));
  // At 0.21 s this lies past video's 0.2 s, so it is held.
  interleaver.push(PacketInterleaver::kAudio, packet(210, 21, 1000));
  EXPECT_TRUE(drain(interleaver).empty());
  // Once video has ended nothing can precede the audio, so a210 leaves without waiting.
  interleaver.endTrack(PacketInterleaver::kVideo);
  EXPECT_EQ(drain(interleaver), (std::vector<std::string>{"a210"}));
}

TEST(PacketInterleaverTest, AStalledTrackHoldsTheOtherBackForAtMostTheLag) {
  // Setup: audio present but silent; half a second of lag allowed.
  PacketInterleaver interleaver(true, true, AVRational{1, 2});

  // Exercise
  for (int i = 0; i < 5; ++i) interleaver.push(PacketInterleaver::kVideo, packet(i * 10, 10, 100));
  const auto held = drain(interleaver);
  // Each push adds 0.1 s of video, enough to make exactly one more packet overdue under the
  // half-second lag, oldest first; before it, the five packets from 0 to 0.4 s all stayed held.
  interleaver.push(PacketInterleaver::kVideo, packet(50, 10, 100));
  const auto firstOverdue = drain(interleaver);
  interleaver.push(PacketInterleaver::kVideo, packet(60, 10, 100));
  const auto nextOverdue = drain(interleaver);

  // Verification: each packet leaves once half a second of video is queued
  // behind it.
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(firstOverdue, (std::vector<std::string>{"v0"}));
  EXPECT_EQ(nextOverdue, (std::vector<std::string>{"v10"}));
}

TEST(EncoderConfigTest, ReadsTheSettingsOrSaysWhichEntryIsWrong) {
  struct Case {
    const char* name;
    Settings settings;
    const char* error;  // nullptr: accepted
  };
  const Settings good = {{kVideoCodecKey, kVideoCodecTypeH264},
                         {kVideoWidthKey, 1280},
                         {kVideoHeightKey, 720},
                         {kVideoCompressionPropertiesKey,
                          {{kVideoAverageBitRateKey, 2097152},
                           {kVideoExpectedSourceFrameRateKey, 25},
                           {kVideoMaxKeyFrameIntervalDurationKey, 0.5}}}};
  // with copies good and replaces one top-level entry, so each rejected case differs from the
  // accepted one in a single key; replacing the compression properties drops their other entries
  // too, as in the negative bit rate case.
  auto with = [&](const char* key, Settings value) {
    Settings s = good;
    s[key] = std::move(value);
    return s;
  };
  const std::vector<Case> cases = {
      {"complete", good, nullptr},
      {"other codec", with(kVideoCodecKey, "hvc1"), "writer settings: AVVideoCodecKey must be \"avc1\""},
      {"text width", with(kVideoWidthKey, "1280"), "writer settings: AVVideoWidthKey is not a number"},
      {"zero height", with(kVideoHeightKey, 0), "writer settings: AVVideoHeightKey is out of range"},
      {"fractional width", with(kVideoWidthKey, 1280.5), "writer settings: AVVideoWidthKey is out of range"},
      {"negative bit rate", with(kVideoCompressionPropertiesKey, {{kVideoAverageBitRateKey, -1}}),
       "writer settings: AVVideoAverageBitRateKey is out of range"},
  };
  for (const auto& c : cases) {
    const auto result = videoEncoderConfig(c.settings);
    if (c.error == nullptr) {
      ASSERT_TRUE(result.ok()) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().localizedDescription, c.error) << c.name;
    }
  }
  // good was accepted in the loop, so value() holds a config here; each field mirrors its setting,
  // including the fractional 0.5 s key-frame interval.
  const auto config = videoEncoderConfig(good).value();
  EXPECT_EQ(config.width, 1280);
  EXPECT_EQ(config.height, 720);
  EXPECT_EQ(config.averageBitRate, 2097152);
  EXPECT_EQ(config.expectedFrameRate, 25);
  EXPECT_EQ(config.maxKeyFrameIntervalSeconds, 0.5);

  // Without kEncoderBitRateKey the audio bit rate stays empty rather than taking a default, while
  // a missing channel count is an error.
  const auto audio = audioEncoderConfig({{kSampleRateKey, 44100}, {kNumberOfChannelsKey, 2}});
  ASSERT_TRUE(audio.ok());
  EXPECT_EQ(audio->sampleRate, 44100);
  EXPECT_EQ(audio->channels, 2);
  EXPECT_FALSE(audio->bitRate.has_value());
  EXPECT_EQ(audioEncoderConfig({{kSampleRateKey, 48000}}).error().localizedDescription,
            "writer settings: AVNumberOfChannelsKey is missing");
}

TEST(X264PresetTest, PicksTheSlowestPresetThatKeepsRealTimeOnTwoCores) {
  struct Case {
    double width, height, fps;
    const char* preset;
  };
  const std::vector<Case> cases = {
      {640, 480, 30, "veryfast"},    {1280, 720, 30, "veryfast"},   {1280, 720, 60, "superfast"},
      {1920, 1080, 30, "superfast"}, {1920, 1080, 60, "ultrafast"}, {3840, 2160, 30, "ultrafast"},
  };
  for (const auto& c : cases) {
    // Only the product width times height times fps reaches the function: 1280x720x60 is
    // 55,296,000 and 1920x1080x30 is 62,208,000, both superfast, while 27,648,000 stays veryfast,
    // so that boundary lies between 27.6 and 55.3 million pixels a second.
    EXPECT_STREQ(x264PresetForPixelRate(c.width * c.height * c.fps), c.preset) << c.width << "x" << c.height;
  }
}

TEST(BudgetedFrameRateTest, TheFramesDurationWinsOverTheExpectedRate) {
  struct Case {
    const char* what;
    platform::MediaTime duration;
    double expected;
    double budgeted;
  };
  // Setup: settings made while the camera still ran at its default rate.
  const std::vector<Case> cases = {
      {"locked to 30 fps", platform::MediaTime::make(1, 30), 60, 30},
      {"locked to 29.97 fps", platform::MediaTime::make(1000000, 29970000), 60, 29.97},
      {"no duration", platform::MediaTime::invalid(), 60, 60},
      {"zero duration", platform::MediaTime::make(0, 30), 60, 60},
      {"a bogus microsecond", platform::MediaTime::make(1, 1000000), 25, 25},
      {"nothing known", platform::MediaTime::invalid(), 0, 30},
  };
  // A valid positive duration gives its reciprocal rate, 1000000/29970000 s giving 29.97; an
  // invalid or zero one, or one implying a million frames a second, falls back to the expected
  // rate, and an expected rate of 0 falls back to 30.
  for (const auto& c : cases) {
    VideoEncoderConfig config;
    config.expectedFrameRate = c.expected;
    // Exercise and verification
    EXPECT_NEAR(budgetedFrameRate(config, c.duration), c.budgeted, 1e-9) << c.what;
  }
}

// GCC 12 -O3 false positive: -Wstringop-overflow inside libstdc++'s
// vector<uint8_t>::resize after push_back.
LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wstringop-overflow")
std::vector<std::uint8_t> box(const std::string& type, std::vector<std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  iso_bmff::BoxWriter writer(out);
  // The size field counts the 8-byte header with the payload: an 8-byte ftyp payload makes a
  // 16-byte box.
  writer.boxHeader(static_cast<std::uint32_t>(payload.size() + 8), type);
  writer.bytes(payload);
  return out;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

LENSMOOR_GCC_FALSE_POSITIVE_END

TEST(EmptyUserDataTest, RemovesOnlyAnEmptyMetadataUserDataBoxFromTheMovieBox) {
  const auto ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  const auto mvhd = box("mvhd", std::vector<std::uint8_t>(12, 0));
  // meta is a full box, so four zero bytes of version and flags come before its hdlr and empty
  // ilst; this shape is the one that counts as empty.
  const auto emptyMeta =
      box("meta", cat({{0, 0, 0, 0}, box("hdlr", std::vector<std::uint8_t>(25, 0)), box("ilst", {})}));
  // The same layout but with one item in ilst, which must keep udta in place.
  const auto fullMeta = box("meta", cat({{0, 0, 0, 0}, box("ilst", box("\xA9too", {1, 2}))}));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"empty one goes", cat({ftyp, box("moov", cat({mvhd, box("udta", emptyMeta)}))}), cat({ftyp, box("moov", mvhd)})},
      {"tags stay", cat({ftyp, box("moov", cat({mvhd, box("udta", fullMeta)}))}),
       cat({ftyp, box("moov", cat({mvhd, box("udta", fullMeta)}))})},
      {"no udta", cat({ftyp, box("moov", mvhd)}), cat({ftyp, box("moov", mvhd)})},
      {"truncated", std::vector<std::uint8_t>(ftyp.begin(), ftyp.end() - 2),
       std::vector<std::uint8_t>(ftyp.begin(), ftyp.end() - 2)},
  };
  // Expected bytes are rebuilt with box(), so equality also checks that moov's size shrank by the
  // removed udta; the truncated ftyp declares more bytes than remain and comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(withoutEmptyUserData(c.input), c.expected) << c.name;
}

std::vector<std::uint8_t> bigEndian(std::uint64_t value, int bytes) {
  std::vector<std::uint8_t> out;
  iso_bmff::BoxWriter(out).put(value, bytes);
  return out;
}

// A track header of `version` with `id`, the rest zero.
std::vector<std::uint8_t> trackHeader(int version, std::uint32_t id) {
  // Version 1 widens creation and modification time to 8 bytes each and duration to 8, hence 16
  // against 8 bytes before the id and 72 against 68 after it; flags 3 marks the track enabled and
  // in the movie.
  const int times = version == 1 ? 16 : 8;
  return box("tkhd", cat({{static_cast<std::uint8_t>(version), 0, 0, 3},
                          std::vector<std::uint8_t>(times, 0),
                          bigEndian(id, 4),
                          std::vector<std::uint8_t>(version == 1 ? 72 : 68, 0)}));
}

std::vector<std::uint8_t> editList(int version, std::int64_t mediaTime) {
  // One entry: duration 0, media time mediaTime and rate 1.0 in 16.16 fixed point; version 1
  // widens the duration and media time to 8 bytes.
  const int field = version == 1 ? 8 : 4;
  return box("edts", box("elst", cat({{static_cast<std::uint8_t>(version), 0, 0, 0},
                                      bigEndian(1, 4),
                                      bigEndian(0, field),
                                      bigEndian(static_cast<std::uint64_t>(mediaTime), field),
                                      {0, 1, 0, 0}})));
}

TEST(EditListTest, GoesAfterTheHeaderOfTheNamedTrackAndResizesItsParents) {
  const auto ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  const auto mvhd = box("mvhd", std::vector<std::uint8_t>(12, 0));
  const auto mdia = box("mdia", box("mdhd", std::vector<std::uint8_t>(24, 0)));
  const auto mvex = box("mvex", box("trex", std::vector<std::uint8_t>(24, 0)));
  const auto video = box("trak", cat({trackHeader(0, 1), mdia}));
  // The audio trak sits between the video trak and mvex, so the edit list lands mid-moov and the
  // boxes after it must shift.
  const auto movie = [&](const std::vector<std::uint8_t>& audio) {
    return cat({ftyp, box("moov", cat({mvhd, video, audio, mvex}))});
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::uint32_t track;
    std::int64_t mediaTime;
    std::vector<std::uint8_t> expected;
  };
  const auto audio = box("trak", cat({trackHeader(0, 2), mdia}));
  const auto wideAudio = box("trak", cat({trackHeader(1, 2), mdia}));
  const auto edited = box("trak", cat({trackHeader(0, 2), editList(0, 1024), mdia}));
  // The elst version follows the media time, not the tkhd: version 0 while it fits in 32 bits even
  // under a version-1 header, version 1 for 1<<33; a missing track id or an existing edts leaves
  // the bytes as given, so 2048 never replaces 1024.
  const std::vector<Case> cases = {
      {"AAC priming", movie(audio), 2, 1024, movie(edited)},
      {"header of version 1", movie(wideAudio), 2, 2112,
       movie(box("trak", cat({trackHeader(1, 2), editList(0, 2112), mdia})))},
      {"time past 32 bits", movie(audio), 2, std::int64_t{1} << 33,
       movie(box("trak", cat({trackHeader(0, 2), editList(1, std::int64_t{1} << 33), mdia})))},
      {"no such track", movie(audio), 3, 1024, movie(audio)},
      {"edit list there already", movie(edited), 2, 2048, movie(edited)},
      {"truncated", std::vector<std::uint8_t>(ftyp.begin(), ftyp.end() - 2), 2, 1024,
       std::vector<std::uint8_t>(ftyp.begin(), ftyp.end() - 2)},
  };
  // Sizes in expected are recomputed by box(), so equality also checks that the trak and moov
  // sizes grew by the edts size.
  for (const auto& c : cases) EXPECT_EQ(withEditList(c.input, c.track, c.mediaTime), c.expected) << c.name;
}

TEST(FfmpegErrorTest, SystemErrorsCarryTheirErrnoAndFfmpegsOwnCodesNone) {
  struct Case {
    const char* name;
    int averror;
    int errnum;  // 0: no code
  };
  const Case cases[] = {
      {"no such file", AVERROR(ENOENT), ENOENT},
      {"disk full", AVERROR(ENOSPC), ENOSPC},
      {"end of file", AVERROR_EOF, 0},
      {"invalid data", AVERROR_INVALIDDATA, 0},
  };
  for (const Case& c : cases) {
    const Error error = ffmpegError("cannot write", c.averror);
    // AVERROR(e) is the negated errno, so ENOENT and ENOSPC come back as their codes, while
    // AVERROR_EOF and AVERROR_INVALIDDATA are FFmpeg tag values with no errno and give 0.
    EXPECT_EQ(error.code.value(), c.errnum) << c.name;
    // rfind starting at position 0 can only match at the start, so 0 means the message opens with
    // the context and a colon.
    EXPECT_EQ(error.localizedDescription.rfind("cannot write: ", 0), 0U) << error.localizedDescription;
  }
}

}  // namespace
}  // namespace lensmoor::test
