// The whole recorder against `ffmpeg -f v4l2` and, where it is installed,
// GStreamer (v4l2src ! x264enc ! mp4mux), all on the same camera: the fake
// V4L2 camera preloaded into each program (1280x720 YUYV, 60 or 30 frames a
// second, noisy pictures that carry their frame number). Every program runs
// pinned to the same cores with the same x264 settings (the recorder's
// preset for the rate, zerolatency, no B-frames, a key frame a second, the
// same average bit rate). Prints, in one run, each figure side by side with
// its ratio to the recorder's: the bit rate written, CPU-seconds per
// recorded second, frames lost, peak RSS, the time from process start to
// the capture of the first recorded frame, how long after the capture of a
// segment's last frame the segment is in the file, and (the recorder alone)
// the CPU of an open camera while nobody records. Run by hand:
//   lensmoor_whole_program_bench [--seconds N] [--cpus 0,1]

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual/frame_pattern.h"
#include "platform/writer/x264_preset.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr const char* kDevice = "/dev/video999";
constexpr const char* kCamera = "Lensmoor Test Camera";
// The recorder's default bit rate (2M), as every program is asked for it.
constexpr long kBitRate = 2097152;
// Distinct noisy pictures in turn: enough that no frame predicts the next.
constexpr const char* kNoisyPictures = "8";
// An open camera settles (threads started, first frames through) within a
// second; the idle CPU is read over the seconds after it.
constexpr auto kIdleSettle = std::chrono::seconds(2);
constexpr auto kIdleMeasure = std::chrono::seconds(5);

struct Options {
  int seconds = 10;
  std::string cpus = "0,1";
};

std::int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::string shellOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    pclose(pipe);
  }
  return output;
}

bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A program started on the fake camera, pinned to the benchmark's cores.
struct Child {
  pid_t pid = -1;
  int input = -1;  // its standard input
  std::int64_t startedAt = 0;
};

Child spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
            const std::string& cpus) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("VIRTUAL_CAPTURE_DEVICES=", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0 ||
        entry.rfind("LENSMOOR_FAKE_CAMERA", 0) == 0) {
      continue;
    }
    environment.push_back(entry);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  cpu_set_t set;
  CPU_ZERO(&set);
  std::istringstream list(cpus);
  for (std::string cpu; std::getline(list, cpu, ',');) CPU_SET(std::stoi(cpu), &set);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  Child child;
  child.startedAt = monotonicNanoseconds();
  child.pid = fork();
  if (child.pid == 0) {
    dup2(pipeFds[0], STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    sched_setaffinity(0, sizeof set, &set);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[0]);
  child.input = pipeFds[1];
  return child;
}

struct Ended {
  int status = -1;
  double cpuSeconds = 0;
  long peakRssKiB = 0;
};

Ended waitFor(Child& child) {
  if (child.input >= 0) close(child.input);
  child.input = -1;
  int status = 0;
  rusage usage{};
  Ended ended;
  if (wait4(child.pid, &status, 0, &usage) != child.pid) return ended;
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  ended.peakRssKiB = usage.ru_maxrss;
  return ended;
}

// CPU-seconds a running process has used so far.
double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) field.push_back(f);
  if (field.size() < 13) return 0;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  return static_cast<double>(std::stoll(field[11]) + std::stoll(field[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What one recording gave.
struct Take {
  bool ok = false;
  std::string problem;
  double seconds = 0;       // recorded
  double bitRate = 0;       // bits a second of video
  long framesLost = 0;      // against the rate over the recorded span
  double cpuPerSecond = 0;  // CPU-seconds per recorded second
  long peakRssKiB = 0;
  double startMilliseconds = -1;  // process start to the capture of the first recorded frame
  // From the capture of a segment's last frame to the segment's last byte
  // in the file, over every segment but the last (which the stop cuts).
  double segmentMedianMilliseconds = -1;
  double segmentMaxMilliseconds = -1;
};

// When the file grew to each size: watches the take's folder and notes the
// file's length at every write, from its creation on.
class GrowthWatch {
 public:
  explicit GrowthWatch(fs::path file) : file_(std::move(file)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0) inotify_add_watch(fd_, file_.parent_path().c_str(), IN_CREATE | IN_MODIFY);
    thread_ = std::thread([this] { run(); });
  }
  ~GrowthWatch() { stop(); }
  GrowthWatch(const GrowthWatch&) = delete;
  GrowthWatch& operator=(const GrowthWatch&) = delete;

  void stop() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The first moment the file held `bytes`, or -1.
  std::int64_t reached(std::int64_t bytes) const {
    std::lock_guard lock(mutex_);
    for (const auto& [at, size] : growth_) {
      if (size >= bytes) return at;
    }
    return -1;
  }

 private:
  void run() {
    alignas(inotify_event) char events[4096];
    while (!done_.load()) {
      pollfd descriptor{fd_, POLLIN, 0};
      if (fd_ < 0 || poll(&descriptor, 1, 20) <= 0) continue;
      while (read(fd_, events, sizeof events) > 0) {
      }
      const std::int64_t now = monotonicNanoseconds();
      struct stat status {};
      if (stat(file_.c_str(), &status) != 0) continue;
      std::lock_guard lock(mutex_);
      if (growth_.empty() || growth_.back().second < status.st_size) growth_.emplace_back(now, status.st_size);
    }
  }

  fs::path file_;
  int fd_ = -1;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<std::int64_t, std::int64_t>> growth_;  // guarded by mutex_
  std::thread thread_;
};

// The capture time of each numbered frame, from the fake camera's log.
std::map<std::uint64_t, std::int64_t> frameLog(const fs::path& log) {
  std::map<std::uint64_t, std::int64_t> times;
  std::ifstream in(log);
  std::uint64_t number = 0;
  std::int64_t at = 0;
  while (in >> number >> at) times.emplace(number, at);
  return times;
}

// The frame numbers the pictures carry, in presentation order: only the top
// eighth is decoded, where the cells are.
std::vector<std::optional<std::uint16_t>> frameNumbers(const fs::path& file) {
  const int band = kHeight / 8;
  const std::string luma =
      shellOutput("ffmpeg -v error -i " + quoted(file.string()) + " -vf crop=" + std::to_string(kWidth) + ":" +
                  std::to_string(band) + ":0:0 -fps_mode passthrough -f rawvideo -pix_fmt gray - 2>/dev/null");
  const std::size_t frameBytes = static_cast<std::size_t>(kWidth) * band;
  std::vector<std::optional<std::uint16_t>> numbers;
  for (std::size_t at = 0; at + frameBytes <= luma.size(); at += frameBytes) {
    // The reader looks only inside the band of a whole picture's height.
    numbers.push_back(platform::virtual_capture::decodeSequenceCode(
        reinterpret_cast<const std::uint8_t*>(luma.data() + at), kWidth, kHeight, kWidth));
  }
  return numbers;
}

// Each segment's delay: a segment is the packets from one key frame to the
// next; it is in the file once the file reaches its last packet's end.
void judgeSegments(Take& take, const std::vector<std::string>& packetLines, const fs::path& file,
                   const std::map<std::uint64_t, std::int64_t>& times, const GrowthWatch& growth) {
  struct Packet {
    double pts = 0;
    std::int64_t end = 0;
    bool key = false;
  };
  std::vector<Packet> packets;
  for (const std::string& line : packetLines) {
    std::istringstream fields(line);
    std::string pts;
    std::string size;
    std::string pos;
    std::string flags;
    if (!std::getline(fields, pts, ',') || !std::getline(fields, size, ',') || !std::getline(fields, pos, ',') ||
        !std::getline(fields, flags, ',')) {
      continue;
    }
    packets.push_back({std::strtod(pts.c_str(), nullptr),
                       std::strtoll(pos.c_str(), nullptr, 10) + std::strtoll(size.c_str(), nullptr, 10),
                       flags.find('K') != std::string::npos});
  }
  std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
  const auto numbers = frameNumbers(file);
  if (numbers.size() != packets.size()) return;
  std::map<std::uint16_t, std::int64_t> capturedAt;
  for (const auto& [n, at] : times) capturedAt[static_cast<std::uint16_t>(n & 0xffff)] = at;
  std::vector<double> delays;
  std::int64_t segmentEnd = 0;
  for (std::size_t i = 0; i + 1 < packets.size(); ++i) {
    segmentEnd = std::max(segmentEnd, packets[i].end);
    if (!packets[i + 1].key) continue;
    // packets[i] is the last of a segment that is not the take's last.
    const auto captured = numbers[i] ? capturedAt.find(*numbers[i]) : capturedAt.end();
    const std::int64_t inFile = growth.reached(segmentEnd);
    if (captured != capturedAt.end() && inFile >= 0)
      delays.push_back(static_cast<double>(inFile - captured->second) / 1e6);
    segmentEnd = 0;
  }
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  take.segmentMedianMilliseconds = delays[delays.size() / 2];
  take.segmentMaxMilliseconds = delays.back();
}

void judge(Take& take, const fs::path& file, const fs::path& log, const Child& child, const Ended& ended, int fps,
           const GrowthWatch& growth) {
  if (ended.status != 0) {
    take.problem = "exit status " + std::to_string(ended.status);
    return;
  }
  const std::string packets = shellOutput(
      "ffprobe -v error -select_streams v:0 -show_entries "
      "packet=pts_time,size,pos,flags -of csv=p=0 " +
      quoted(file.string()) + " 2>/dev/null");
  std::istringstream lines(packets);
  long count = 0;
  long bytes = 0;
  double first = 1e18;
  double last = -1e18;
  std::vector<std::string> packetLines;
  for (std::string line; std::getline(lines, line);) {
    packetLines.push_back(line);
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double t = std::strtod(line.c_str(), nullptr);
    first = std::min(first, t);
    last = std::max(last, t);
    bytes += std::strtol(line.c_str() + comma + 1, nullptr, 10);
    ++count;
  }
  if (count < 2) {
    take.problem = "no video in the file";
    return;
  }
  take.seconds = last - first + 1.0 / fps;
  take.bitRate = static_cast<double>(bytes) * 8 / take.seconds;
  take.framesLost = std::max(0L, std::lround(take.seconds * fps) - count);
  take.cpuPerSecond = ended.cpuSeconds / take.seconds;
  take.peakRssKiB = ended.peakRssKiB;
  const auto times = frameLog(log);
  judgeSegments(take, packetLines, file, times, growth);
  // The first frame's number, read from its cells.
  const std::string luma = shellOutput("ffmpeg -v error -i " + quoted(file.string()) +
                                       " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
  if (luma.size() >= static_cast<std::size_t>(kWidth) * kHeight) {
    const auto number = platform::virtual_capture::decodeSequenceCode(
        reinterpret_cast<const std::uint8_t*>(luma.data()), kWidth, kHeight, kWidth);
    if (number) {
      // Frame numbers count over all streams; the code holds the low 16 bits.
      for (const auto& [n, at] : times) {
        if ((n & 0xffff) == *number) {
          take.startMilliseconds = static_cast<double>(at - child.startedAt) / 1e6;
          break;
        }
      }
    }
  }
  take.ok = true;
}

std::vector<std::string> cameraEnvironment(const std::string& preload, int fastest, const fs::path& log) {
  return {"LD_PRELOAD=" + preload, "LENSMOOR_FAKE_CAMERA_RATES=" + std::to_string(fastest) + ",30",
          std::string("LENSMOOR_FAKE_CAMERA_NOISE=") + kNoisyPictures,
          "LENSMOOR_FAKE_CAMERA_FRAME_LOG=" + log.string()};
}

// Where one program's take and the camera's frame log go.
struct TakeFiles {
  fs::path file;
  fs::path log;
};
TakeFiles takeFiles(const fs::path& folder, const std::string& program, int fps) {
  const std::string stem = program + "-" + std::to_string(fps);
  return {folder / (stem + ".mp4"), folder / (stem + ".log")};
}

// Waits for the program's end and reads its take.
Take finishTake(Child& child, const TakeFiles& files, int fps, GrowthWatch& growth) {
  const Ended ended = waitFor(child);
  growth.stop();
  Take take;
  judge(take, files.file, files.log, child, ended, fps, growth);
  return take;
}

const char* presetFor(int fps) { return platform::x264PresetForPixelRate(double{kWidth} * kHeight * fps); }

Take recordWithLensmoor(const fs::path& folder, const std::string& preload, const Options& options, int fps) {
  const TakeFiles files = takeFiles(folder, "lensmoor", fps);
  GrowthWatch growth(files.file);
  Child child =
      spawn({LENSMOOR_PROGRAM, "-v", kCamera, "-f", std::to_string(fps), "-b", "2M", "-o", files.file.string()},
            cameraEnvironment(preload, 60, files.log), options.cpus);
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  // "k" while recording: stop, write the rest, exit.
  const char stop[] = "k\n";
  if (write(child.input, stop, sizeof stop - 1) < 0) {
    // The recorder ended on its own; its status tells why.
  }
  return finishTake(child, files, fps, growth);
}

Take recordWithFfmpeg(const fs::path& folder, const std::string& preload, const Options& options, int fps) {
  const TakeFiles files = takeFiles(folder, "ffmpeg", fps);
  GrowthWatch growth(files.file);
  const std::string gop = std::to_string(2 * fps + 1);
  Child child = spawn({"ffmpeg",
                       "-nostdin",
                       "-hide_banner",
                       "-loglevel",
                       "error",
                       "-f",
                       "v4l2",
                       "-input_format",
                       "yuyv422",
                       "-framerate",
                       std::to_string(fps),
                       "-video_size",
                       "1280x720",
                       "-i",
                       kDevice,
                       "-t",
                       std::to_string(options.seconds),
                       "-c:v",
                       "libx264",
                       "-preset",
                       presetFor(fps),
                       "-tune",
                       "zerolatency",
                       "-b:v",
                       std::to_string(kBitRate),
                       "-bf",
                       "0",
                       "-g",
                       gop,
                       "-sc_threshold",
                       "0",
                       "-force_key_frames",
                       "expr:gte(t,n_forced*1)",
                       "-pix_fmt",
                       "yuv420p",
                       "-movflags",
                       "+frag_keyframe+empty_moov+default_base_moof",
                       "-y",
                       files.file.string()},
                      cameraEnvironment(preload, 60, files.log), options.cpus);
  return finishTake(child, files, fps, growth);
}

Take recordWithGstreamer(const fs::path& folder, const std::string& preload, const Options& options, int fps) {
  const TakeFiles files = takeFiles(folder, "gstreamer", fps);
  GrowthWatch growth(files.file);
  const std::string frames = std::to_string(options.seconds * fps);
  Child child = spawn({"gst-launch-1.0",
                       "-q",
                       "-e",
                       "v4l2src",
                       std::string("device=") + kDevice,
                       "num-buffers=" + frames,
                       "!",
                       "video/x-raw,format=YUY2,width=1280,height=720,framerate=" + std::to_string(fps) + "/1",
                       "!",
                       "videoconvert",
                       "!",
                       "video/x-raw,format=I420",
                       "!",
                       "x264enc",
                       "bitrate=" + std::to_string(kBitRate / 1024),
                       std::string("speed-preset=") + presetFor(fps),
                       "tune=zerolatency",
                       "bframes=0",
                       "key-int-max=" + std::to_string(fps),
                       "!",
                       "mp4mux",
                       "fragment-duration=1000",
                       "!",
                       "filesink",
                       "location=" + files.file.string()},
                      cameraEnvironment(preload, 60, files.log), options.cpus);
  return finishTake(child, files, fps, growth);
}

// The recorder with its camera open at 60 frames a second and no recording.
double idleCpuPerSecond(const fs::path& folder, const std::string& preload, const Options& options) {
  const fs::path log = folder / "idle.log";
  auto environment = cameraEnvironment(preload, 60, log);
  environment.erase(environment.begin() + 2, environment.end());  // a still camera, no log
  Child child = spawn({LENSMOOR_PROGRAM, "-v", kCamera, "-f", "60"}, environment, options.cpus);
  std::this_thread::sleep_for(kIdleSettle);
  const double before = cpuSecondsOf(child.pid);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kIdleMeasure);
  const double after = cpuSecondsOf(child.pid);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const char quit[] = "k\n";
  if (write(child.input, quit, sizeof quit - 1) < 0) {
    kill(child.pid, SIGTERM);
  }
  waitFor(child);
  return (after - before) / elapsed;
}

std::string ratio(double ours, double theirs) {
  if (!(theirs > 0) || !(ours >= 0)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ours / theirs);
  return text;
}

void printRow(const char* what, const std::vector<std::string>& names, const std::vector<double>& values,
              const char* format) {
  std::printf("%-38s", what);
  for (std::size_t i = 0; i < names.size(); ++i) {
    char cell[48];
    if (values[i] < 0) {
      std::snprintf(cell, sizeof cell, "-");
    } else {
      std::snprintf(cell, sizeof cell, format, values[i]);
    }
    std::string text = cell;
    if (i > 0) text += " (ours " + ratio(values[0], values[i]) + ")";
    std::printf("  %-26s", text.c_str());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::max(3, std::atoi(argv[++i]));
    } else if (arg == "--cpus" && i + 1 < argc) {
      options.cpus = argv[++i];
    } else {
      std::printf("usage: %s [--seconds N (10)] [--cpus LIST (0,1)]\n", argv[0]);
      return arg == "--help" ? 0 : 64;
    }
  }
  const std::string preload = LENSMOOR_FAKE_CAMERA_PRELOAD;
  if (!haveProgram("ffprobe")) {
    std::fprintf(stderr, "ffprobe is needed to read the recordings\n");
    return 1;
  }
  char pattern[] = "/tmp/lensmoor-whole-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path folder = pattern;

  std::vector<std::string> names = {"lensmoor"};
  std::vector<std::function<Take(int)>> peers = {
      [&](int fps) { return recordWithLensmoor(folder, preload, options, fps); }};
  if (haveProgram("ffmpeg")) {
    names.push_back("ffmpeg -f v4l2");
    peers.push_back([&](int fps) { return recordWithFfmpeg(folder, preload, options, fps); });
  } else {
    std::printf("ffmpeg is not installed: skipped\n");
  }
  if (haveProgram("gst-launch-1.0")) {
    names.push_back("GStreamer");
    peers.push_back([&](int fps) { return recordWithGstreamer(folder, preload, options, fps); });
  } else {
    std::printf("gst-launch-1.0 is not installed: skipped\n");
  }

  std::printf("1280x720 YUYV fake camera (fastest 60 fps), noisy pictures, -b 2M, %d s takes, cores %s\n\n",
              options.seconds, options.cpus.c_str());
  std::printf("%-38s", "");
  for (const auto& name : names) std::printf("  %-26s", name.c_str());
  std::printf("\n");
  std::map<int, std::vector<Take>> takes;
  for (const int fps : {30, 60}) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
      takes[fps].push_back(peers[i](fps));
      if (!takes[fps].back().ok) {
        std::printf("%s at %d fps: %s\n", names[i].c_str(), fps, takes[fps].back().problem.c_str());
      }
    }
  }
  const auto row = [&](const char* what, int fps, double Take::*field, double scale, const char* format) {
    std::vector<double> values;
    for (const Take& t : takes[fps]) values.push_back(t.ok && t.*field >= 0 ? t.*field * scale : -1);
    printRow(what, names, values, format);
  };
  row("bitrate at -f 30 (Mbit/s)", 30, &Take::bitRate, 1e-6, "%.2f");
  row("bitrate at -f 60 (Mbit/s)", 60, &Take::bitRate, 1e-6, "%.2f");
  row("CPU-s per recorded s, 30 fps", 30, &Take::cpuPerSecond, 1, "%.3f");
  row("CPU-s per recorded s, 60 fps", 60, &Take::cpuPerSecond, 1, "%.3f");
  for (const int fps : {30, 60}) {
    std::vector<double> lost;
    std::vector<double> rss;
    for (const Take& t : takes[fps]) {
      lost.push_back(t.ok ? static_cast<double>(t.framesLost) : -1);
      rss.push_back(t.ok ? static_cast<double>(t.peakRssKiB) / 1024 : -1);
    }
    printRow(fps == 30 ? "frames lost, 30 fps" : "frames lost, 60 fps", names, lost, "%.0f");
    printRow(fps == 30 ? "peak RSS, 30 fps (MB)" : "peak RSS, 60 fps (MB)", names, rss, "%.1f");
  }
  row("start to first frame, 30 fps (ms)", 30, &Take::startMilliseconds, 1, "%.0f");
  row("start to first frame, 60 fps (ms)", 60, &Take::startMilliseconds, 1, "%.0f");
  row("segment in file, 30 fps, median (ms)", 30, &Take::segmentMedianMilliseconds, 1, "%.0f");
  row("segment in file, 30 fps, max (ms)", 30, &Take::segmentMaxMilliseconds, 1, "%.0f");
  row("segment in file, 60 fps, median (ms)", 60, &Take::segmentMedianMilliseconds, 1, "%.0f");
  row("segment in file, 60 fps, max (ms)", 60, &Take::segmentMaxMilliseconds, 1, "%.0f");
  std::vector<double> idle(names.size(), -1);
  idle[0] = idleCpuPerSecond(folder, preload, options);
  printRow("idle, camera open 60 fps (CPU-s/s)", names, idle, "%.3f");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
