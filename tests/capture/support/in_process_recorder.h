#pragma once

// One capture controller inside the test process, on fake devices and a fake
// asset writer (or a backend and a writer factory of the test's), steered the way the tool is: its standard input
// becomes a pipe the test writes command lines to, and its standard error a pipe whose lines the test waits for (they
// are passed on to the real standard error too, so a sanitizer report still shows). Like the tool's, the controller is
// made once per process, idle, and never destroyed. Test thread only, except the
// reader thread it runs.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/lensmoor.h"
#include "tests/capture/support/fake_asset_writer.h"
#include "tests/capture/support/fake_capture_backend.h"
#include "tests/support/fake_capture_device.h"

namespace lensmoor::test {

using namespace std::chrono_literals;

class InProcessRecorder {
 public:
  struct Setup {
    std::vector<std::shared_ptr<FakeCaptureDevice>> devices;
    std::string videoDeviceName;
    std::optional<std::string> audioDeviceName;
    std::shared_ptr<FakeAssetWriterFactory> writers;
    // In place of `devices` and `writers`, when set.
    std::shared_ptr<platform::CaptureBackend> backend;
    std::shared_ptr<platform::AssetWriterFactory> writerFactory;
    double frameRate = 30.0;
  };

  // The first call makes the controller; later calls return the same one.
  static InProcessRecorder& shared(const std::function<Setup()>& makeSetup) {
    static InProcessRecorder* const instance = new InProcessRecorder(makeSetup());
    return *instance;
  }

  Lensmoor& controller() { return *controller_; }
  FakeAssetWriterFactory& writers() { return *setup_.writers; }
  FakeCaptureDevice& device(std::size_t index) { return *setup_.devices.at(index); }

  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void closeInput() {
    ::close(input_);
    input_ = -1;
  }

  // Lines that arrive from now on (earlier ones are dropped).
  void forgetLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !lines_.empty(); })) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  std::optional<std::string> waitForLine(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<std::string> line = nextLine(left);
      if (!line || *line == text) return line;
    }
  }
  // True once `condition` holds; false after `timeout`.
  static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  explicit InProcessRecorder(Setup setup) : setup_(std::move(setup)) {
    int in[2];
    int err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[0]);
    input_ = in[1];
    realStderr_ = ::dup(STDERR_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[1]);
    const int readEnd = err[0];
    std::thread([this, readEnd] { readLines(readEnd); }).detach();

    std::vector<platform::CaptureDeviceRef> devices(setup_.devices.begin(), setup_.devices.end());
    platform::setCaptureBackendForTesting(setup_.backend ? setup_.backend
                                                         : std::make_shared<test::FakeCaptureBackend>(devices));
    platform::setAssetWriterFactoryForTesting(setup_.writerFactory ? setup_.writerFactory : setup_.writers);
    controller_ = new Lensmoor(setup_.videoDeviceName, setup_.audioDeviceName, std::nullopt, setup_.frameRate,
                               std::nullopt, std::nullopt);
    // Set-up ends with the ready prompt; tests begin after it.
    if (!waitForLine("Ready. Enter '-o <output_path>' to start recording")) std::abort();
  }

  void readLines(int fd) {
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      (void)!::write(realStderr_, chunk, static_cast<std::size_t>(n));
      pending.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(pending.substr(0, end));
        }
        arrived_.notify_all();
        pending.erase(0, end + 1);
      }
    }
  }

  Setup setup_;
  Lensmoor* controller_ = nullptr;
  int input_ = -1;
  int realStderr_ = -1;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
};

}  // namespace lensmoor::test
