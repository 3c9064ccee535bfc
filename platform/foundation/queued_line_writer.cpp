#include "platform/foundation/queued_line_writer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// How far the console may fall behind before later lines are dropped: days
// of progress lines, or a few long replies, while a terminal is suspended or
// a pipe goes unread; small next to what a recording holds in its encoder.
constexpr std::size_t kBacklogLimitBytes = std::size_t{8} * 1024 * 1024;

// The most one write call hands over, so that a long line shows progress to
// flush() while it goes out (one blocking write of it all would tell
// nothing until it was done).
constexpr std::size_t kWriteChunkBytes = std::size_t{64} * 1024;

std::atomic<QueuedLineWriter*> gStandardError{nullptr};

}  // namespace

QueuedLineWriter::QueuedLineWriter(int fd) : fd_(fd) {}

QueuedLineWriter::~QueuedLineWriter() {
  MutexLock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock.native(), [this] {
    mutex_.assertHeld();
    return !threadRunning_;
  });
}

QueuedLineWriter& QueuedLineWriter::standardError() {
  // Never destroyed: threads may still write while the process exits.
  static QueuedLineWriter* const instance = [] {
    auto* writer = new QueuedLineWriter(STDERR_FILENO);
    gStandardError.store(writer);
    registerForkHandlers();
    return writer;
  }();
  return *instance;
}

void QueuedLineWriter::registerForkHandlers() {
  // A forked child (a death test, say) has no writer thread: it gets an
  // empty backlog, since the parent writes what was queued, and starts its
  // own thread with its first line. Holding the lock across fork keeps the
  // child's copy of the backlog consistent. (The lock spans the handlers, so
  // it is taken on the native mutex, out of the analysis's sight.)
  (void)::pthread_atfork([] { gStandardError.load()->mutex_.native().lock(); },
                         [] { gStandardError.load()->mutex_.native().unlock(); },
                         [] {
                           QueuedLineWriter* writer = gStandardError.load();
                           writer->mutex_.assertHeld();
                           writer->resetAfterFork();
                           writer->mutex_.native().unlock();
                         });
}

void QueuedLineWriter::resetAfterFork() {
  backlog_.clear();
  backlogBytes_ = 0;
  writing_ = false;
  threadRunning_ = false;
}

void QueuedLineWriter::writeLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  {
    MutexLock lock(mutex_);
    // A line that finds nothing waiting is always taken, however long, so
    // that a long reply still reaches a live console.
    if (!backlog_.empty() && backlogBytes_ + line.size() > kBacklogLimitBytes) {
      ++dropped_;
      return;
    }
    if (!startThreadLocked()) {
      ++dropped_;
      return;
    }
    backlogBytes_ += line.size();
    backlog_.push_back(std::move(line));
  }
  changed_.notify_all();
}

bool QueuedLineWriter::startThreadLocked() {
  if (threadRunning_) return true;
  // The thread takes no signal: a program that waits for its signals in one
  // thread of its own has them blocked everywhere else.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([this] { run(); }).detach();
    threadRunning_ = true;
  } catch (const std::system_error&) {
    // No thread, no console: the line is lost like a failed write.
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return threadRunning_;
}

void QueuedLineWriter::run() {
  // Named so that top -H, gdb and sanitizer reports say whose thread it is.
  (void)::pthread_setname_np(::pthread_self(), "console");
  MutexLock lock(mutex_);
  for (;;) {
    changed_.wait(lock.native(), [this] {
      mutex_.assertHeld();
      return !backlog_.empty() || stopping_;
    });
    if (backlog_.empty()) break;
    std::string line = std::move(backlog_.front());
    backlog_.pop_front();
    backlogBytes_ -= line.size();
    writing_ = true;
    lastProgress_ = std::chrono::steady_clock::now();
    lock.unlock();
    // A refused line is lost, as a failed write is; the next one is tried.
    (void)writeWhole(line);
    line = std::string();  // a long line's memory goes back now
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
  threadRunning_ = false;
  changed_.notify_all();
}

bool QueuedLineWriter::writeWhole(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const std::size_t size = std::min(kWriteChunkBytes, line.size() - done);
    const ssize_t written = ::write(fd_, line.data() + done, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor someone made non-blocking: wait here, as a blocking
        // one would, instead of losing the line.
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
        if ((ready.revents & (POLLERR | POLLNVAL)) != 0) return false;
        continue;
      }
      return false;  // a reader that has gone, a closed descriptor, a full disk
    }
    done += static_cast<std::size_t>(written);
    MutexLock lock(mutex_);
    lastProgress_ = std::chrono::steady_clock::now();
  }
  return true;
}

bool QueuedLineWriter::flush(std::chrono::milliseconds patience) {
  const auto start = std::chrono::steady_clock::now();
  MutexLock lock(mutex_);
  while (writing_ || !backlog_.empty()) {
    const auto deadline = std::max(start, lastProgress_) + patience;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed_.wait_until(lock.native(), deadline);
  }
  return true;
}

std::uint64_t QueuedLineWriter::droppedLines() const {
  MutexLock lock(mutex_);
  return dropped_;
}

void flushStandardErrorLines(std::chrono::milliseconds patience) {
  if (QueuedLineWriter* writer = gStandardError.load()) (void)writer->flush(patience);
}

}  // namespace platform
