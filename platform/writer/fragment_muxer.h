#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/writer/ffmpeg_handles.h"

namespace platform {

// libavformat's MPEG-4 muxer in fragmented mode, writing into memory through
// a non-seekable I/O context: the header gives the initialization segment
// (ftyp, then a moov with mvex and no samples, and an edit list on the audio
// track that skips the encoder's priming); each cut gives one media segment
// (moof + mdat) with what was written since the last cut. Audio packets
// therefore carry their presentation time plus the priming.
// Owner: the writer's thread (opened by its creator before that thread runs).
class FragmentMuxer {
 public:
  // Either codec may be absent; the video track comes first.
  static Result<std::unique_ptr<FragmentMuxer>> open(const AVCodecContext* video, const AVCodecContext* audio);
  ~FragmentMuxer();
  FragmentMuxer(const FragmentMuxer&) = delete;
  FragmentMuxer& operator=(const FragmentMuxer&) = delete;

  int videoStream() const { return videoStream_; }
  int audioStream() const { return audioStream_; }

  // The ftyp and moov, as written by the header.
  const std::vector<std::uint8_t>& initializationSegment() const { return init_; }

  // Writes one packet whose times are in `timeBase`.
  Status write(AVPacket& packet, int stream, AVRational timeBase);
  bool hasMediaSinceCut() const { return packetsSinceCut_ > 0; }
  // Ends the fragment; the returned bytes stay valid until the next write.
  Result<const std::vector<std::uint8_t>*> cut();
  // Ends the file (no index: the file is a stream of fragments); returns what
  // the muxer still had, empty when the last cut took everything.
  Result<const std::vector<std::uint8_t>*> finish();

 private:
  FragmentMuxer() = default;
  // Forgets the bytes the last cut handed out.
  void discardHandedOut();
  static int writeBytes(void* opaque, const std::uint8_t* data, int size);
#if LIBAVFORMAT_VERSION_MAJOR < 61
  static int writeBytesMutable(void* opaque, std::uint8_t* data, int size) { return writeBytes(opaque, data, size); }
#endif

  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  int videoStream_ = -1;
  int audioStream_ = -1;
  std::vector<std::uint8_t> init_;
  std::vector<std::uint8_t> pending_;
  std::int64_t packetsSinceCut_ = 0;
  bool handedOut_ = false;
  bool trailerWritten_ = false;
};

}  // namespace platform
