#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Why a frame or a run of sound was lost on purpose. One vocabulary for the
// whole capture path, device to file.
enum class DropReason {
  lateAtOutput,      // a video output's delegate was still busy with the previous frame
  noDelegate,        // an output had nobody to deliver to
  driverSkipped,     // the camera driver had no free buffer and skipped the frame
  corrupt,           // the driver flagged the buffer as erroneous
  incomplete,        // fewer bytes than a whole frame
  undecodable,       // a compressed frame that did not decode to a picture
  audioOverrun,      // the sound card overran: samples were lost (counted per overrun)
  writerNotWriting,  // the writer was not (or no longer) writing
  writerFailed,      // the writer had failed
  writerNotReady,    // the writer input's backlog was full
  noWriterInput,     // the recording has no writer input for the medium
  retimeFailed,      // no retimed copy could be made
  writerRefused,     // the writer input refused the append
  notPlaceable,      // the writer could not place it: no time, before the session, not after the previous frame
  beforeFirstVideo,  // audio too long before the first video frame to be kept
};

inline constexpr std::size_t kDropReasonCount = static_cast<std::size_t>(DropReason::beforeFirstVideo) + 1;

// The reason's name as tests and benchmarks print it.
constexpr std::string_view dropReasonName(DropReason reason) {
  switch (reason) {
    case DropReason::lateAtOutput:
      return "late at output";
    case DropReason::noDelegate:
      return "no delegate";
    case DropReason::driverSkipped:
      return "driver skipped";
    case DropReason::corrupt:
      return "corrupt";
    case DropReason::incomplete:
      return "incomplete";
    case DropReason::undecodable:
      return "undecodable";
    case DropReason::audioOverrun:
      return "audio overrun";
    case DropReason::writerNotWriting:
      return "writer not writing";
    case DropReason::writerFailed:
      return "writer failed";
    case DropReason::writerNotReady:
      return "writer not ready";
    case DropReason::noWriterInput:
      return "no writer input";
    case DropReason::retimeFailed:
      return "retime failed";
    case DropReason::writerRefused:
      return "writer refused";
    case DropReason::notPlaceable:
      return "not placeable";
    case DropReason::beforeFirstVideo:
      return "before first video";
  }
  return "?";
}

}  // namespace platform
