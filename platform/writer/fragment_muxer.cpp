#include "platform/writer/fragment_muxer.h"

#include "platform/writer/edit_list.h"
#include "platform/writer/empty_user_data.h"
#include "platform/writer/ffmpeg_error.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace platform {
namespace {

// Size of the I/O context's own buffer; bytes pass through it to pending_.
constexpr int kIoBufferSize = 64 * 1024;

}  // namespace

int FragmentMuxer::writeBytes(void* opaque, const std::uint8_t* data, int size) {
  auto* self = static_cast<FragmentMuxer*>(opaque);
  self->pending_.insert(self->pending_.end(), data, data + size);
  return size;
}

FragmentMuxer::~FragmentMuxer() {
  if (format_ != nullptr) {
    format_->pb = nullptr;
    avformat_free_context(format_);
  }
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

Result<std::unique_ptr<FragmentMuxer>> FragmentMuxer::open(const AVCodecContext* video, const AVCodecContext* audio) {
  std::unique_ptr<FragmentMuxer> muxer(new FragmentMuxer());
  clearFfmpegLoggedError();
  if (const int status = avformat_alloc_output_context2(&muxer->format_, nullptr, "mp4", nullptr); status < 0) {
    return ffmpegError("MPEG-4 muxer could not be made", status);
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return Error{"MPEG-4 muxer: out of memory"};
#if LIBAVFORMAT_VERSION_MAJOR < 61
  muxer->io_ =
      avio_alloc_context(buffer, kIoBufferSize, 1, muxer.get(), nullptr, &FragmentMuxer::writeBytesMutable, nullptr);
#else
  muxer->io_ = avio_alloc_context(buffer, kIoBufferSize, 1, muxer.get(), nullptr, &FragmentMuxer::writeBytes, nullptr);
#endif
  if (muxer->io_ == nullptr) {
    av_free(buffer);
    return Error{"MPEG-4 muxer: out of memory"};
  }
  // Not seekable: the muxer then never goes back to patch what it has
  // handed out.
  muxer->io_->seekable = 0;
  muxer->format_->pb = muxer->io_;
  // Bit-exact: no encoder tag, so the user-data box the muxer writes stays
  // empty and can go (the recorder adds its own).
  muxer->format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

  for (const AVCodecContext* codec : {video, audio}) {
    if (codec == nullptr) continue;
    AVStream* stream = avformat_new_stream(muxer->format_, nullptr);
    if (stream == nullptr) return Error{"MPEG-4 muxer: out of memory"};
    if (const int status = avcodec_parameters_from_context(stream->codecpar, codec); status < 0) {
      return ffmpegError("MPEG-4 muxer could not take the codec parameters", status);
    }
    stream->time_base = codec->time_base;
    (codec == video ? muxer->videoStream_ : muxer->audioStream_) = stream->index;
  }

  // frag_custom: fragments end only where cut() says; empty_moov: the header
  // is the whole initialization segment, before any sample; default_base_moof:
  // no absolute offsets (Media Source Extensions refuse them); skip_trailer: no
  // index at the end of a stream of fragments.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof+skip_trailer", 0);
  clearFfmpegLoggedError();
  const int status = avformat_write_header(muxer->format_, &options);
  av_dict_free(&options);
  if (status < 0) return ffmpegError("MPEG-4 muxer could not write the header", status);
  avio_flush(muxer->io_);
  muxer->init_ = withoutEmptyUserData(muxer->pending_);
  muxer->pending_.clear();
  if (audio != nullptr && audio->initial_padding > 0) {
    // The encoder's priming samples lead the audio track; its edit list
    // takes them off so that players present the first real sample at its
    // time. The muxer numbers its tracks from 1 in stream order.
    const AVStream& stream = *muxer->format_->streams[muxer->audioStream_];
    const std::int64_t priming =
        av_rescale_q(audio->initial_padding, AVRational{1, audio->sample_rate}, stream.time_base);
    muxer->init_ = withEditList(muxer->init_, static_cast<std::uint32_t>(muxer->audioStream_ + 1), priming);
  }
  return muxer;
}

void FragmentMuxer::discardHandedOut() {
  if (handedOut_) pending_.clear();
  handedOut_ = false;
}

Status FragmentMuxer::write(AVPacket& packet, int stream, AVRational timeBase) {
  discardHandedOut();
  packet.stream_index = stream;
  av_packet_rescale_ts(&packet, timeBase, format_->streams[stream]->time_base);
  clearFfmpegLoggedError();
  if (const int status = av_write_frame(format_, &packet); status < 0) {
    return ffmpegError(stream == videoStream_ ? "MPEG-4 muxer could not write a video packet"
                                              : "MPEG-4 muxer could not write an audio packet",
                       status);
  }
  ++packetsSinceCut_;
  return {};
}

Result<const std::vector<std::uint8_t>*> FragmentMuxer::cut() {
  discardHandedOut();
  clearFfmpegLoggedError();
  if (const int status = av_write_frame(format_, nullptr); status < 0) {
    return ffmpegError("MPEG-4 muxer could not end a fragment", status);
  }
  avio_flush(io_);
  packetsSinceCut_ = 0;
  handedOut_ = true;
  return &pending_;
}

Result<const std::vector<std::uint8_t>*> FragmentMuxer::finish() {
  discardHandedOut();
  handedOut_ = true;
  if (trailerWritten_) return &pending_;
  trailerWritten_ = true;
  clearFfmpegLoggedError();
  if (const int status = av_write_trailer(format_); status < 0) {
    return ffmpegError("MPEG-4 muxer could not end the file", status);
  }
  avio_flush(io_);
  return &pending_;
}

}  // namespace platform
