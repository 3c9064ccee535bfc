// A long take through the asset writer, as the virtual camera and
// microphone would deliver it but as fast as the writer takes it. The file
// is read back with FFmpeg and the beep's distance from the flash is
// reported over the whole take, so drift would show as a growing figure.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/capture/recommended_settings.h"
#include "tests/platform/writer/support/pattern_take.h"
#include "tests/platform/writer/support/segment_collector.h"
#include "tests/platform/writer/support/writer_harness.h"
#include "tests/support/sync_reader.h"

namespace {

// Printed for an unknown argument, for a flag given as the last argument with no value after it,
// and for --help.
void usage() {
  std::puts(
      "lensmoor_sync_bench [--seconds N] [--rate HZ] [--channels N] [--fps N] [--keep PATH]\n"
      "  --seconds N   length of the take (default 600)\n"
      "  --rate HZ     the microphone's sample rate (default 44100; other than AAC's, the writer resamples)\n"
      "  --channels N  the microphone's channels (default 1)\n"
      "  --fps N       the camera's whole frame rate (default 30)\n"
      "  --keep PATH   leave the file there");
}

}  // namespace

int main(int argc, char** argv) {
  // Width, height and channels keep the defaults of PatternTake; seconds, sample rate and frame
  // rate are set here to the defaults the usage text names.
  lensmoor::test::PatternTake take;
  take.seconds = 600;
  take.sampleRate = 44100;
  take.fps = 30;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A flag with no value after it fails its own test and falls to the last branch, so it prints
    // the usage and exits 64.
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue) {
      // atoi gives 0 for text that is not a number, so "--seconds abc" and "--seconds 1" both
      // become the 3-second floor.
      take.seconds = std::max(3, std::atoi(argv[++i]));
    } else if (arg == "--rate" && hasValue) {
      // Out-of-range rates are pulled to the nearest bound: "--rate 500" gives 1000 and "--rate
      // 999999" gives 384000.
      take.sampleRate = std::clamp(std::atoi(argv[++i]), 1000, 384000);
    } else if (arg == "--channels" && hasValue) {
      take.channels = std::clamp(std::atoi(argv[++i]), 1, 8);
    } else if (arg == "--fps" && hasValue) {
      take.fps = std::clamp(std::atoi(argv[++i]), 1, 120);
    } else if (arg == "--keep" && hasValue) {
      keep = argv[++i];
    } else {
      usage();
      // Only a literal --help exits 0; every other argument that lands here exits 64.
      return arg == "--help" ? 0 : 64;
    }
  }

  // Started before the writer is made, so the printed time covers encoding, writing the file and
  // reading it back.
  const auto start = std::chrono::steady_clock::now();
  lensmoor::test::SegmentCollector collector;
  auto w = lensmoor::test::makeWriter(
      collector, lensmoor::test::videoSettings(take.width, take.height),
      platform::recommendedAudioSettings(platform::AudioFormat{take.sampleRate, take.channels}));
  // Buffers go in as fast as the writer accepts them, not at capture pace.
  if (!lensmoor::test::feedPatternTake(take, *w.video, *w.audio)) {
    std::fprintf(stderr, "the writer stopped taking buffers\n");
    return 1;
  }
  // The collector's completion is what waitForCompletion waits for.
  w.writer->finishWriting(collector.completion());
  // The hour's limit leaves room for long takes. The result of the wait is not checked; the status
  // test below catches a writer that has not completed.
  collector.waitForCompletion(std::chrono::seconds(3600));
  if (w.writer->status() != platform::AssetWriterStatus::completed) {
    std::fprintf(stderr, "writer failed: %s\n",
                 w.writer->error() ? w.writer->error()->localizedDescription.c_str() : "?");
    return 1;
  }
  // Joined into one byte stream so FFmpeg can read the take as a single MP4 file.
  const std::vector<std::uint8_t> bytes = collector.concatenated();
  // With no --keep the file goes to a fixed temporary path and is removed straight after it is
  // read.
  const std::string path = keep.empty() ? "/tmp/lensmoor-sync-bench.mp4" : keep;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const lensmoor::test::SyncReading reading = lensmoor::test::readBeepFlashOffsets(path);
  if (keep.empty()) std::remove(path.c_str());
  // A reading with no problem text but no offsets is reported as "no beep".
  if (!reading.problem.empty() || reading.offsets.empty()) {
    std::fprintf(stderr, "could not measure: %s\n", reading.problem.empty() ? "no beep" : reading.problem.c_str());
    return 1;
  }
  const double worst = reading.worstOffset();
  // reading.sampleRate is the AAC rate read back from the file. It can differ from the
  // microphone's rate because the writer resamples, for example 44100 Hz in and 48000 Hz out.
  std::printf("take                %d s, %d fps, %d Hz x %d -> %d Hz AAC (%.1f s to make and read)\n", take.seconds,
              take.fps, take.sampleRate, take.channels, reading.sampleRate,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // Offsets are in seconds and printed in milliseconds. With no drift the first and last figures
  // stay close; drift shows as a last figure that has moved away from the first.
  std::printf("beep - flash        %zu seconds measured: first %+.3f ms, last %+.3f ms, worst |%.3f| ms\n",
              reading.offsets.size(), 1000 * reading.offsets.front(), 1000 * reading.offsets.back(), 1000 * worst);
  return 0;
}
