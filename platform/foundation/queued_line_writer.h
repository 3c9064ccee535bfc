#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/foundation/mutex.h"

namespace platform {

// Lines for one descriptor (a console), written by a thread of its own so
// that no caller ever waits for the reader: a terminal suspended with Ctrl-S
// or a pipe nobody reads holds up this thread alone. Each line goes out whole
// (its line break included, partial writes continued) and in the order the
// lines were given, so lines never interleave. A line that finds the backlog
// full is dropped, like a write that failed; so is a line the descriptor
// refuses (a reader that has gone, a closed descriptor).
// Contexts: writeLine and flush from any thread; the descriptor is written by
// the writer's own thread only. Survives fork: the child starts afresh with
// an empty backlog.
class QueuedLineWriter {
 public:
  explicit QueuedLineWriter(int fd);
  // Stops the thread once the backlog is written; the descriptor must still
  // be taking lines or be gone (tests only: the process-wide one lives on).
  ~QueuedLineWriter();
  QueuedLineWriter(const QueuedLineWriter&) = delete;
  QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;

  // The one for standard error, made on first use and never destroyed.
  static QueuedLineWriter& standardError();

  // Queues `text` and one line break; never waits for the descriptor.
  void writeLine(std::string_view text);

  // Waits until every queued line has been handed to the descriptor, or
  // until the descriptor has taken nothing for `patience`. True when the
  // backlog is empty.
  bool flush(std::chrono::milliseconds patience);

  // Lines dropped because the backlog was full.
  std::uint64_t droppedLines() const;

 private:
  void run();
  // Starts the writer thread unless it runs; false when it cannot.
  bool startThreadLocked() LENSMOOR_REQUIRES(mutex_);
  void resetAfterFork() LENSMOOR_REQUIRES(mutex_);
  static void registerForkHandlers();
  // Writes all of `line`; false when the descriptor refused it.
  bool writeWhole(const std::string& line) LENSMOOR_EXCLUDES(mutex_);

  const int fd_;
  mutable Mutex mutex_;
  std::condition_variable changed_;  // a line queued, written, or a stop
  std::deque<std::string> backlog_ LENSMOOR_GUARDED_BY(mutex_);
  std::size_t backlogBytes_ LENSMOOR_GUARDED_BY(mutex_) = 0;
  bool writing_ LENSMOOR_GUARDED_BY(mutex_) = false;  // a line is with the descriptor
  bool stopping_ LENSMOOR_GUARDED_BY(mutex_) = false;
  bool threadRunning_ LENSMOOR_GUARDED_BY(mutex_) = false;  // started with the first line
  std::uint64_t dropped_ LENSMOOR_GUARDED_BY(mutex_) = 0;
  std::chrono::steady_clock::time_point lastProgress_ LENSMOOR_GUARDED_BY(mutex_);
};

// What the process exit does: hands the lines queued for standard error to a
// live reader, without waiting on a stalled one longer than `patience` after
// its last progress. Does nothing when no line was ever queued.
void flushStandardErrorLines(std::chrono::milliseconds patience);

}  // namespace platform
