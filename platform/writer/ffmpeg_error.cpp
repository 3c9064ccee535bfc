/*
 * Builds Error values from FFmpeg failures. Once installFfmpegLogCapture routes FFmpeg's log to
 * captureLog, each error-level line is kept per thread. The next ffmpegError on that thread adds
 * the line to its message and then forgets it. clearFfmpegLoggedError drops a stale line before a
 * new call.
 */
#include "platform/writer/ffmpeg_error.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform {
namespace {

thread_local std::string loggedError;

// System errors come from FFmpeg as negated errno values, which the kernel
// keeps below 4096; FFmpeg's own codes are four-character tags, far larger.
constexpr int kLargestErrno = 4095;

void captureLog(void* /*avcl*/, int level, const char* format, va_list args) {
  // AV_LOG_ERROR and more severe levels have smaller numbers, so warnings and info lines are
  // dropped.
  if (level > AV_LOG_ERROR) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) loggedError = std::move(text);
}

Error withLoggedError(std::string message, std::error_code code = {}) {
  if (!loggedError.empty()) {
    message += " (" + loggedError + ")";
    loggedError.clear();
  }
  return Error{std::move(message), code};
}

}  // namespace

Error ffmpegError(std::string_view what, int averror) {
  char reason[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, reason, sizeof reason);
  std::error_code code;
  // Example: AVERROR(ENOENT) is -2 and gives code 2 in the generic category; a tag code lies far
  // below -4095 and leaves the code empty.
  if (averror < 0 && averror >= -kLargestErrno) code = std::error_code(-averror, std::generic_category());
  return withLoggedError(std::string(what) + ": " + reason, code);
}

Error ffmpegError(std::string_view what) { return withLoggedError(std::string(what)); }

void installFfmpegLogCapture() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(captureLog); });
}

void clearFfmpegLoggedError() { loggedError.clear(); }

}  // namespace platform
