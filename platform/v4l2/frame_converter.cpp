/*
 * Converts the bytes of one dequeued V4L2 buffer into shared picture data for a sample buffer.
 * FrameConverter::create checks the size and picks RawConverter for YUYV and NV12, which copies
 * the driver's rows unchanged, or MjpegConverter for MJPEG, which decodes with libavcodec and
 * converts to yuv420p with libswscale. Both take their MediaData from a FramePool they own, and
 * each result carries the picture's pixel format or why there is none. A converter holds mutable
 * state (decoder, scale context, padded buffer) that each convert call reuses.
 */
#include "platform/v4l2/frame_converter.h"

#include <linux/videodev2.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/capture/frame_pool.h"
#include "platform/v4l2/yuv420p_layout.h"

namespace platform::v4l2 {
namespace {

// A damaged frame is counted as a drop; the decoder's own complaint about it
// would only clutter the recorder's standard error: its messages are moved
// from error down to debug level, below what FFmpeg prints by default.
constexpr int kDecoderLogLevelOffset = AV_LOG_DEBUG - AV_LOG_ERROR;

// Same size in and out: the filter only matters for the chroma rows that
// 4:2:2 and 4:4:4 sources lose, where bilinear is smooth and cheap.
constexpr int kScaleFlags = SWS_BILINEAR;

// Lets unique_ptr free the scale context with sws_freeContext.
struct SwsDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPointer = std::unique_ptr<SwsContext, SwsDeleter>;

// Converts one picture into a yuv420p picture from the pool.
std::shared_ptr<const MediaData> scale(SwsContext* context, const std::uint8_t* const source[],
                                       const int sourceStride[], VideoDimensions size, FramePool& pool) {
  // The pool's picture gets yuv420p planes for the size before the plane pointers are taken from
  // its offsets and strides.
  std::shared_ptr<MediaData> picture = pool.acquire();
  layOutYuv420p(*picture, size);
  std::uint8_t* destination[4] = {picture->bytes.data() + picture->planeOffset[0],
                                  picture->bytes.data() + picture->planeOffset[1],
                                  picture->bytes.data() + picture->planeOffset[2], nullptr};
  const int destinationStride[4] = {picture->planeStride[0], picture->planeStride[1], picture->planeStride[2], 0};
  const int rows = sws_scale(context, source, sourceStride, 0, size.height, destination, destinationStride);
  // Fewer rows than the height means the picture was not finished; it is discarded, and the MJPEG
  // path then reports undecodable.
  if (rows != size.height) return nullptr;
  return picture;
}

// YUYV and NV12: rows of `bytesPerLine` bytes straight from the driver,
// copied whole with the driver's row length.
class RawConverter final : public FrameConverter {
 public:
  RawConverter(std::uint32_t fourcc, VideoDimensions size, std::uint32_t bytesPerLine)
      : nv12_(fourcc == V4L2_PIX_FMT_NV12), bytesPerLine_(bytesPerLine) {
    const std::size_t rows = static_cast<std::size_t>(size.height);
    // E.g. NV12 640x480 at 640 bytes a line: 307200 luma bytes plus 640 * 240 = 153600 of
    // interleaved chroma, 460800 in all; (rows + 1) / 2 gives 241 chroma rows for 481 rows. YUYV
    // has only the one packed plane.
    lumaBytes_ = std::size_t{bytesPerLine} * rows;
    frameBytes_ = nv12_ ? lumaBytes_ + std::size_t{bytesPerLine} * ((rows + 1) / 2) : lumaBytes_;
  }

  ConversionResult convert(const std::uint8_t* bytes, std::size_t length) override {
    // A short buffer counts as incomplete; a longer one is accepted and only frameBytes_ of it is
    // copied.
    if (length < frameBytes_) return {nullptr, PixelFormat::yuv420p, ConversionFailure::incomplete};
    std::shared_ptr<MediaData> picture = pool_.acquire();
    picture->bytes.resize(frameBytes_);
    std::memcpy(picture->bytes.data(), bytes, frameBytes_);
    const auto stride = static_cast<std::int32_t>(bytesPerLine_);
    // A second plane only for NV12; YUYV keeps one packed plane, and the third entry stays unused
    // for both.
    picture->planeOffset = {0, nv12_ ? lumaBytes_ : 0, 0};
    picture->planeStride = {stride, nv12_ ? stride : 0, 0};
    return {picture, nv12_ ? PixelFormat::nv12 : PixelFormat::yuyv422, ConversionFailure::none};
  }

 private:
  bool nv12_;
  std::uint32_t bytesPerLine_;
  std::size_t lumaBytes_ = 0;
  std::size_t frameBytes_ = 0;
  FramePool pool_;
};

// The JPEG layouts carry full range in their name; the decoder may also mark
// a plain layout as full range.
struct SourceLayout {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool fullRange = false;
};

SourceLayout sourceLayout(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Consulted only for layouts whose name does not already say full range.
  const bool marked = frame.color_range == AVCOL_RANGE_JPEG;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return {AV_PIX_FMT_YUV420P, true};
    case AV_PIX_FMT_YUVJ422P:
      return {AV_PIX_FMT_YUV422P, true};
    case AV_PIX_FMT_YUVJ444P:
      return {AV_PIX_FMT_YUV444P, true};
    case AV_PIX_FMT_YUVJ440P:
      return {AV_PIX_FMT_YUV440P, true};
    default:
      return {format, marked};
  }
}

class MjpegConverter final : public FrameConverter {
 public:
  MjpegConverter(VideoDimensions size, AVCodecContext* decoder) : size_(size), decoder_(decoder) {
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~MjpegConverter() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
  }
  MjpegConverter(const MjpegConverter&) = delete;
  MjpegConverter& operator=(const MjpegConverter&) = delete;

  bool ready() const { return packet_ != nullptr && frame_ != nullptr; }

  ConversionResult convert(const std::uint8_t* bytes, std::size_t length) override {
    // An empty buffer counts as incomplete; a short nonempty one goes to the decoder and is
    // reported undecodable if it fails.
    if (length == 0) return {nullptr, PixelFormat::yuv420p, ConversionFailure::incomplete};
    // The decoder reads past the end of its input in wide steps: it gets a
    // padded copy, never the driver's buffer itself.
    padded_.assign(bytes, bytes + length);
    // Zero-fills AV_INPUT_BUFFER_PADDING_SIZE bytes past the data, as libavcodec requires of its
    // input; the packet size stays the real length.
    padded_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(decoder_, packet_);
    // The packet only borrowed padded_; clearing it leaves it pointing at nothing between calls.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return {nullptr, PixelFormat::yuv420p, ConversionFailure::undecodable};
    // A frame is taken right after each packet; any failure to get one counts as undecodable.
    if (avcodec_receive_frame(decoder_, frame_) < 0)
      return {nullptr, PixelFormat::yuv420p, ConversionFailure::undecodable};
    ConversionResult result{nullptr, PixelFormat::yuv420p, ConversionFailure::undecodable};
    // A frame of another size than the stream's is rejected as undecodable, not scaled.
    if (frame_->width == size_.width && frame_->height == size_.height) {
      if (SwsContext* context = contextFor(sourceLayout(*frame_))) {
        const std::uint8_t* source[4] = {frame_->data[0], frame_->data[1], frame_->data[2], frame_->data[3]};
        result.picture = scale(context, source, frame_->linesize, size_, pool_);
        if (result.picture) result.failure = ConversionFailure::none;
      }
    }
    // Drops the decoder's frame references before the next call; the picture is already a copy in
    // pool memory.
    av_frame_unref(frame_);
    return result;
  }

 private:
  SwsContext* contextFor(const SourceLayout& layout) {
    // The scale context is reused while the source format and range stay the same, and rebuilt
    // when either changes.
    if (context_ && layout.format == layout_.format && layout.fullRange == layout_.fullRange) return context_.get();
    context_.reset(sws_getContext(size_.width, size_.height, layout.format, size_.width, size_.height,
                                  AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr));
    if (!context_) return nullptr;
    // BT.601 on both sides; the source range follows the layout and the destination is limited
    // range (0), so full-range input is mapped to video range.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    constexpr int kNeutral = 1 << 16;  // brightness 0, contrast and saturation 1
    sws_setColorspaceDetails(context_.get(), coefficients, layout.fullRange ? 1 : 0, coefficients, 0, 0, kNeutral,
                             kNeutral);
    layout_ = layout;
    return context_.get();
  }

  VideoDimensions size_;
  AVCodecContext* decoder_;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<std::uint8_t> padded_;
  SwsPointer context_;
  SourceLayout layout_;
  FramePool pool_;
};

}  // namespace

std::unique_ptr<FrameConverter> FrameConverter::create(std::uint32_t fourcc, VideoDimensions size,
                                                       std::uint32_t bytesPerLine, Error* error) {
  const auto fail = [&](const std::string& text) -> std::unique_ptr<FrameConverter> {
    if (error != nullptr) *error = Error{text};
    return nullptr;
  };
  // Non-positive sizes are refused before any row arithmetic.
  if (size.width <= 0 || size.height <= 0) return fail("The camera reported an empty frame size.");
  if (fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_NV12) {
    const bool yuyv = fourcc == V4L2_PIX_FMT_YUYV;
    // A row length below the packed minimum (YUYV 2 bytes a pixel, NV12 luma 1) is raised to it,
    // e.g. YUYV 640 wide with bytesperline 0 becomes 1280.
    const std::uint32_t minimumLine = static_cast<std::uint32_t>(size.width) * (yuyv ? 2u : 1u);
    if (bytesPerLine < minimumLine) bytesPerLine = minimumLine;
    return std::make_unique<RawConverter>(fourcc, size, bytesPerLine);
  }
  if (fourcc == V4L2_PIX_FMT_MJPEG) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) return fail("This build of libavcodec has no MJPEG decoder.");
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    // Set before avcodec_open2 so the decoder's messages are lowered from the start.
    if (decoder != nullptr) decoder->log_level_offset = kDecoderLogLevelOffset;
    // avcodec_free_context accepts a null context, so one cleanup covers both failures.
    if (decoder == nullptr || avcodec_open2(decoder, codec, nullptr) < 0) {
      avcodec_free_context(&decoder);
      return fail("The MJPEG decoder could not be opened.");
    }
    auto converter = std::make_unique<MjpegConverter>(size, decoder);
    // Packet or frame allocation failed; destroying the converter on return frees the decoder it
    // already owns.
    if (!converter->ready()) return fail("Out of memory for the MJPEG decoder.");
    return converter;
  }
  // Any other fourcc has no converter.
  return fail("The camera's pixel format is not one of YUYV, NV12 or MJPEG.");
}

}  // namespace platform::v4l2
