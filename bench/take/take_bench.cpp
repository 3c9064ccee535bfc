// Records one take through the recorder's own code, in this process: the
// controller on a virtual 1280x720 camera (and a microphone), stopped after
// the given seconds, then prints how many frames and sounds were dropped and
// why. --cores N pins the process to its first N cores first, as a small
// machine has; --camera NAME records from that system (V4L2) camera
// instead, e.g. the fake one preloaded as the whole-program benchmark does.
// With the virtual devices it also reads back how far each beep lies from
// its flash frame. The recorder's own console lines go to standard error as
// usual; the figures go to standard output.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "capture/lensmoor.h"
#include "platform/capture/capture_backend.h"
#include "platform/media/drop_counter.h"
#include "platform/virtual/virtual_backend.h"
#include "tests/support/core_pinning.h"
#include "tests/support/sync_reader.h"

namespace {

struct Options {
  int seconds = 60;
  int fps = 30;
  int cores = 0;  // 0: as many as the process may use
  bool audio = true;
  std::string output = "/tmp/lensmoor-take-bench.mp4";
  std::string camera;  // a system camera; empty: the virtual one
};

void usage() {
  std::puts(
      "lensmoor_take_bench [--seconds N] [--fps N] [--cores N] [--no-audio] [--output PATH] [--camera NAME]\n"
      "  --seconds N   length of the take (default 60)\n"
      "  --fps N       the camera's rate, at 1280x720 (default 30)\n"
      "  --cores N     pin to the first N cores the process may use\n"
      "  --no-audio    camera only\n"
      "  --output P    the take's file (default /tmp/lensmoor-take-bench.mp4)\n"
      "  --camera NAME a system camera (no audio) in place of the virtual devices");
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--fps" && i + 1 < argc) {
      options.fps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cores" && i + 1 < argc) {
      options.cores = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-audio") {
      options.audio = false;
    } else if (arg == "--output" && i + 1 < argc) {
      options.output = argv[++i];
    } else if (arg == "--camera" && i + 1 < argc) {
      options.camera = argv[++i];
      options.audio = false;
    } else {
      usage();
      return arg == "--help" ? 0 : 64;
    }
  }
  if (options.cores > 0 && !lensmoor::test::pinToFirstCores(options.cores)) {
    std::fprintf(stderr, "cannot pin to %d cores\n", options.cores);
    return 1;
  }
  const std::string catalog =
      R"({"cameras": [{"name": "Bench Camera", "formats": [{"width": 1280, "height": 720, "frameRates": [[1, )" +
      std::to_string(options.fps) +
      R"(]]}]}], "microphones": [{"name": "Bench Microphone", "sampleRate": 48000, "channels": 1}]})";
  auto parsed = platform::virtual_capture::parseVirtualCatalog(catalog);
  if (!parsed.catalog) {
    std::fprintf(stderr, "catalog: %s\n", parsed.error.c_str());
    return 1;
  }
  if (options.camera.empty()) {
    platform::setCaptureBackendForTesting(std::make_shared<platform::virtual_capture::VirtualBackend>(*parsed.catalog));
  }

  // The command loop finds its input at an end at once and returns; the
  // take is stopped through the flag that "q" sets.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) return 1;
  const double cpuBefore = cpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  auto* recorder = new lensmoor::Lensmoor(options.camera.empty() ? "Bench Camera" : options.camera,
                                          options.audio ? std::optional<std::string>("Bench Microphone") : std::nullopt,
                                          options.output, static_cast<double>(options.fps), std::nullopt, std::nullopt);
  std::this_thread::sleep_until(started + std::chrono::seconds(options.seconds));
  recorder->requestStop(/*terminate=*/false);
  // recordingDidStop clears the request once the file is closed.
  for (lensmoor::RecordingFlags flags = recorder->recordingFlags();
       flags.recordingShouldStop || flags.recordingInProgress; flags = recorder->recordingFlags()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const platform::DropCounts drops = platform::processDrops().counts();

  std::printf("take                %d s of 1280x720 at %d fps%s on %s cores -> %s\n", options.seconds, options.fps,
              options.audio ? " + 48 kHz audio" : "", options.cores > 0 ? std::to_string(options.cores).c_str() : "all",
              options.output.c_str());
  std::printf("CPU                 %.3f CPU-s per recorded s (wall %.1f s)\n", (cpuSeconds() - cpuBefore) / wall, wall);
  std::printf("drops               %s\n", drops.describe().c_str());
  for (std::size_t i = 0; i < platform::kDropReasonCount; ++i) {
    const auto reason = static_cast<platform::DropReason>(i);
    std::printf("  %-20s video %6llu  audio %6llu\n", std::string(platform::dropReasonName(reason)).c_str(),
                static_cast<unsigned long long>(drops.of(reason, platform::MediaType::video)),
                static_cast<unsigned long long>(drops.of(reason, platform::MediaType::audio)));
  }
  if (options.audio && options.camera.empty()) {
    // The virtual devices flash and beep on every whole second: how far
    // the beep's first sample lies from the flash frame, as FFmpeg reads
    // the file.
    const lensmoor::test::SyncReading reading = lensmoor::test::readBeepFlashOffsets(options.output);
    if (!reading.problem.empty() || reading.offsets.empty()) {
      std::printf("beep - flash        not read: %s\n", reading.problem.empty() ? "no beep" : reading.problem.c_str());
    } else {
      std::printf("beep - flash        %zu seconds, worst %.3f ms\n", reading.offsets.size(),
                  1000 * reading.worstOffset());
    }
  }
  std::fflush(stdout);
  // The controller lives for the process, as in the recorder.
  std::_Exit(0);
}
