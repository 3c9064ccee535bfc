/*
 * Test doubles for the recorder's asset writer. Inputs keep the sample buffers appended to them
 * and notify their writer, which counts the appends and records its configuration, calls and
 * delivered segments for the test to read back. A writer runs in one of two modes fixed at
 * construction: manual, where the test calls deliver and complete itself, or threaded, where
 * startWriting, every segmentEvery-th append and finishWriting post tasks that a worker runs one
 * at a time in posting order. The factory numbers writers by creation order, and that serial
 * appears in every segment's bytes, so a test can tell which writer produced a segment.
 */
#pragma once

// Asset-writer stand-ins for the recorder's tests. They record what the
// recorder asks of them. The manual writer delivers segments and runs its
// finish completion only when the test says so, on the test's thread; the
// threaded writer works like the real one: segments and the completion on a
// thread of its own, in order, one at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/writer/asset_writer.h"

namespace lensmoor::test {

using Bytes = std::vector<std::uint8_t>;

// Copies the string's characters one byte each, so "INIT#0" becomes six bytes.
inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class FakeAssetWriter;

// Thread-safe: appended to from capture threads, read by the test.
class FakeAssetWriterInput final : public platform::AssetWriterInput {
 public:
  FakeAssetWriterInput(platform::MediaType type, platform::Settings settings)
      : type_(type), settings_(std::move(settings)) {}

  platform::MediaType mediaType() const override { return type_; }
  void setExpectsMediaDataInRealTime(bool realTime) override { realTime_.store(realTime); }
  bool isReadyForMoreMediaData() const override { return ready.load(); }
  bool appendSampleBuffer(platform::SampleBufferRef buffer) override;

  const platform::Settings& settings() const { return settings_; }
  bool expectsRealTime() const { return realTime_.load(); }
  std::vector<platform::SampleBufferRef> appended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appended_;
  }

  // Read by isReadyForMoreMediaData; a test clears it to make the recorder see an input that is
  // not ready.
  std::atomic<bool> ready{true};
  std::atomic<bool> refuses{false};  // appendSampleBuffer takes nothing and says so

 private:
  friend class FakeAssetWriter;
  const platform::MediaType type_;
  const platform::Settings settings_;
  std::atomic<bool> realTime_{false};
  mutable std::mutex mutex_;
  std::vector<platform::SampleBufferRef> appended_;
  FakeAssetWriter* writer_ = nullptr;  // set by addInput, before any append
};

// Thread-safe. In threaded mode a worker thread delivers an initialization
// segment after startWriting, a media segment after every `segmentEvery`
// appended buffers, and a last one followed by the completion on finish.
class FakeAssetWriter final : public platform::AssetWriter {
 public:
  // The serial only goes into segment bytes; with segmentEvery zero or less, threaded mode emits
  // no media segments between the initialization segment and the last one.
  FakeAssetWriter(std::string contentType, bool threaded, int segmentEvery, int serial)
      : contentType_(std::move(contentType)), threaded_(threaded), segmentEvery_(segmentEvery), serial_(serial) {
    if (threaded_) worker_ = std::thread([this] { work(); });
  }
  // Stopping is set under the task lock before the worker is woken, and work returns only once the
  // queue is empty, so tasks already posted, such as a pending finish, still run before the join.
  ~FakeAssetWriter() override {
    if (!threaded_) return;
    {
      std::lock_guard<std::mutex> lock(taskMutex_);
      stopping_ = true;
    }
    taskReady_.notify_all();
    // A thread cannot join itself, so if the last owner lets go from inside a task on the worker,
    // the thread is detached instead.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }

  void addInput(std::shared_ptr<platform::AssetWriterInput> input) override {
    // Only inputs of the fake type get the back-pointer; any other input is still kept, but its
    // appends are not counted.
    auto* fake = dynamic_cast<FakeAssetWriterInput*>(input.get());
    if (fake != nullptr) fake->writer_ = this;
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(std::move(input));
  }
  void setOutputFileTypeProfile(platform::FileTypeProfile profile) override {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_ = profile;
  }
  void setPreferredOutputSegmentInterval(platform::MediaTime interval) override {
    std::lock_guard<std::mutex> lock(mutex_);
    segmentInterval_ = interval;
  }
  void setInitialSegmentStartTime(platform::MediaTime time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    initialSegmentStartTime_ = time;
  }
  void setDelegate(platform::AssetWriterDelegate* delegate) override {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
  }
  bool startWriting() override {
    startWritingCalls.fetch_add(1);
    // Queued before the status lets appends in, so it is delivered first.
    if (threaded_) post([this] { deliver(bytesOf("INIT#" + std::to_string(serial_)), 1); });
    // Only an unknown status moves to writing; a writer already failed or completed keeps its
    // status, and the call still returns true.
    platform::AssetWriterStatus expected = platform::AssetWriterStatus::unknown;
    status_.compare_exchange_strong(expected, platform::AssetWriterStatus::writing);
    return true;
  }
  void startSessionAtSourceTime(platform::MediaTime time) override {
    startSessionCalls.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    sessionStartTime_ = time;
  }
  platform::AssetWriterStatus status() const override { return status_.load(); }
  std::optional<platform::Error> error() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  void finishWriting(std::function<void()> completion) override {
    finishCalls.fetch_add(1);
    // Set before the completion is stored or posted, so any append from here on counts in
    // appendsAfterFinish.
    finishRequested_.store(true);
    if (!threaded_) {
      std::lock_guard<std::mutex> lock(mutex_);
      completion_ = std::move(completion);
      return;
    }
    // The last segment and the completed status come before the completion, all on the worker
    // after every task posted earlier, so the recorder receives every segment before it learns
    // writing ended.
    post([this, completion = std::move(completion)] {
      deliver(bytesOf("LAST#" + std::to_string(serial_)), 2);
      status_.store(platform::AssetWriterStatus::completed);
      completion();
    });
  }

  // --- Test side. ---
  void fail(std::string reason) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The error is stored before the status turns failed, so a caller that sees failed and then
      // reads error finds the reason.
      error_ = platform::Error{std::move(reason)};
    }
    status_.store(platform::AssetWriterStatus::failed);
  }
  void setStatus(platform::AssetWriterStatus status) { status_.store(status); }
  // Manual mode: hands a segment to the delegate on the caller's thread.
  void deliver(const Bytes& bytes, int segmentType) {
    // The bytes are recorded and the delegate read under the lock, but the delegate is called
    // after the lock is released, so it may call back into this writer without deadlocking;
    // threaded mode uses this same path from the worker.
    platform::AssetWriterDelegate* delegate = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delegate = delegate_;
      delivered_.push_back(bytes);
    }
    delegate->assetWriter(*this, bytes, segmentType);
  }
  // Manual mode: runs the finish completion the recorder gave.
  void complete() {
    // The completion is moved out, leaving none stored, so hasCompletion turns false, and it runs
    // outside the lock so it may call back into the writer.
    std::function<void()> completion;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      completion = std::move(completion_);
    }
    completion();
  }
  bool hasCompletion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(completion_);
  }

  const std::string& contentType() const { return contentType_; }
  std::vector<std::shared_ptr<platform::AssetWriterInput>> inputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
  }
  platform::FileTypeProfile profile() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_;
  }
  platform::MediaTime segmentInterval() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return segmentInterval_;
  }
  platform::MediaTime initialSegmentStartTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return initialSegmentStartTime_;
  }
  platform::MediaTime sessionStartTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionStartTime_;
  }
  platform::AssetWriterDelegate* delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
  }
  std::vector<Bytes> delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
  }
  int serial() const { return serial_; }

  // Counters the test reads directly; each is bumped at the start of its call, whatever the
  // writer's status.
  std::atomic<int> startWritingCalls{0};
  std::atomic<int> startSessionCalls{0};
  std::atomic<int> finishCalls{0};
  std::atomic<int> appendsAfterFinish{0};
  std::atomic<int> appends{0};

 private:
  friend class FakeAssetWriterInput;

  // Called by an input after it stored a buffer. With segmentEvery 3, appends 3, 6 and 9 each post
  // a media segment named after the serial and that count, such as SEG#0.3; the atomic increment
  // gives each concurrent append its own count.
  void appended() {
    if (finishRequested_.load()) appendsAfterFinish.fetch_add(1);
    const int count = appends.fetch_add(1) + 1;
    if (threaded_ && segmentEvery_ > 0 && count % segmentEvery_ == 0) {
      post([this, count] { deliver(bytesOf("SEG#" + std::to_string(serial_) + "." + std::to_string(count)), 2); });
    }
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(taskMutex_);
      tasks_.push_back(std::move(task));
    }
    taskReady_.notify_one();
  }

  // Waits until a task is queued or stopping is set, takes the front task under the lock and runs
  // it outside the lock, so a task may post further tasks without deadlocking.
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(taskMutex_);
        taskReady_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  const std::string contentType_;
  const bool threaded_;
  const int segmentEvery_;
  const int serial_;
  // Atomic so status can be polled from capture threads and the worker without taking mutex_.
  std::atomic<platform::AssetWriterStatus> status_{platform::AssetWriterStatus::unknown};
  std::atomic<bool> finishRequested_{false};

  // Guards the configuration, delegate, error, completion and delivered segments; the task queue
  // has its own lock.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<platform::AssetWriterInput>> inputs_;
  platform::FileTypeProfile profile_ = platform::FileTypeProfile::none;
  platform::MediaTime segmentInterval_;
  platform::MediaTime initialSegmentStartTime_;
  platform::MediaTime sessionStartTime_;
  platform::AssetWriterDelegate* delegate_ = nullptr;
  std::optional<platform::Error> error_;
  std::function<void()> completion_;
  std::vector<Bytes> delivered_;

  std::mutex taskMutex_;
  std::condition_variable taskReady_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

// A refusing input returns false without storing the buffer or telling the writer, so the writer's
// appends counts only accepted buffers; the writer is told after the input's lock is released.
inline bool FakeAssetWriterInput::appendSampleBuffer(platform::SampleBufferRef buffer) {
  if (refuses.load()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appended_.push_back(std::move(buffer));
  }
  if (writer_ != nullptr) writer_->appended();
  return true;
}

// Keeps every writer and input it made, in order, so tests can inspect them
// after the recorder has let go. Thread-safe.
class FakeAssetWriterFactory final : public platform::AssetWriterFactory {
 public:
  // By default writers are manual and emit no periodic segments; every writer made inherits both
  // settings.
  explicit FakeAssetWriterFactory(bool threaded = false, int segmentEvery = 0)
      : threaded_(threaded), segmentEvery_(segmentEvery) {}

  std::shared_ptr<platform::AssetWriterInput> makeInput(platform::MediaType type,
                                                        const platform::Settings& settings) override {
    auto input = std::make_shared<FakeAssetWriterInput>(type, settings);
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(input);
    return input;
  }
  std::shared_ptr<platform::AssetWriter> makeWriter(const std::string& contentType) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The serial is the number of writers made before this one, so the first is 0 and the next 1;
    // taking it under the lock keeps serials unique when writers are made concurrently.
    auto writer =
        std::make_shared<FakeAssetWriter>(contentType, threaded_, segmentEvery_, static_cast<int>(writers_.size()));
    writers_.push_back(writer);
    return writer;
  }

  std::vector<std::shared_ptr<FakeAssetWriter>> writers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writers_;
  }
  // Null before any writer is made.
  std::shared_ptr<FakeAssetWriter> lastWriter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writers_.empty() ? nullptr : writers_.back();
  }

 private:
  const bool threaded_;
  const int segmentEvery_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeAssetWriter>> writers_;
  std::vector<std::shared_ptr<FakeAssetWriterInput>> inputs_;
};

}  // namespace lensmoor::test
