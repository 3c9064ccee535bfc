/*
 * Builds the bytes a fake camera delivers for its quadrant picture. YUYV and NV12 are laid out at
 * a given row stride, and MJPEG is encoded once through libavcodec from full-range planes. Every
 * pixel comes from fakePicturePixel, so a reader that decodes any of the three formats can check
 * the same quadrant values.
 */
#include "platform/v4l2/testing/fake_frame_encoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "platform/v4l2/testing/fake_camera.h"

namespace platform::v4l2 {
namespace {

// JPEG spans 0-255 where video spans 16-235 (luma) and 16-240 (chroma).
std::uint8_t toFullRange(std::uint8_t value, int span) {
  // Example: luma 64 gives (48*255+109)/219 = 56, and 235 gives 255. Values below 16 come out
  // negative and are clamped to 0.
  const int full = ((value - 16) * 255 + span / 2) / span;
  return static_cast<std::uint8_t>(std::clamp(full, 0, 255));
}

// Near-lossless, so that tests can compare decoded pixels closely.
constexpr int kJpegQuantiser = 2;

}  // namespace

std::vector<std::uint8_t> fakeYuyvFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerLine) {
  // The stride grows to at least one row of pixel pairs, so a stride of 0 still works: width 5
  // needs 3 pairs, which is 12 bytes. Padding bytes stay zero.
  bytesPerLine = std::max(bytesPerLine, (width + 1) / 2 * 4);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bytesPerLine) * height, 0);
  for (std::uint32_t row = 0; row < height; ++row) {
    std::uint8_t* line = bytes.data() + static_cast<std::size_t>(row) * bytesPerLine;
    // Pairs of pixels share their chroma: Y0 U Y1 V.
    for (std::uint32_t x = 0; x < width; x += 2) {
      const FakePixel a = fakePicturePixel(x, row, width, height);
      // When the width is odd, the last pixel is repeated as its own missing partner.
      const FakePixel b = fakePicturePixel(std::min(x + 1, width - 1), row, width, height);
      line[2 * x + 0] = a.y;
      line[2 * x + 1] = a.u;
      line[2 * x + 2] = b.y;
      // V is taken from the left pixel of the pair, as U is.
      line[2 * x + 3] = a.v;
    }
  }
  return bytes;
}

std::vector<std::uint8_t> fakeNv12Frame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerLine) {
  const std::size_t lumaBytes = static_cast<std::size_t>(bytesPerLine) * height;
  // The chroma plane has half as many rows as luma, rounded up, at the same stride.
  std::vector<std::uint8_t> bytes(lumaBytes + static_cast<std::size_t>(bytesPerLine) * ((height + 1) / 2), 0);
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bytes[static_cast<std::size_t>(row) * bytesPerLine + x] = fakePicturePixel(x, row, width, height).y;
    }
  }
  for (std::uint32_t row = 0; row < (height + 1) / 2; ++row) {
    std::uint8_t* line = bytes.data() + lumaBytes + static_cast<std::size_t>(row) * bytesPerLine;
    for (std::uint32_t x = 0; x < (width + 1) / 2; ++x) {
      // Each interleaved U V pair takes its values from the top-left pixel of its 2x2 block.
      const FakePixel pixel = fakePicturePixel(2 * x, 2 * row, width, height);
      line[2 * x] = pixel.u;
      line[2 * x + 1] = pixel.v;
    }
  }
  return bytes;
}

std::vector<std::uint8_t> fakeJpegFrame(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> jpeg;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (codec == nullptr) return jpeg;
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (encoder != nullptr && frame != nullptr && packet != nullptr) {
    encoder->width = static_cast<int>(width);
    encoder->height = static_cast<int>(height);
    encoder->pix_fmt = AV_PIX_FMT_YUVJ422P;  // what most cameras send
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->time_base = AVRational{1, 30};
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // Fixed-quantiser mode: global_quality is measured in lambda units, hence the FF_QP2LAMBDA
    // factor.
    encoder->global_quality = FF_QP2LAMBDA * kJpegQuantiser;
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    frame->quality = encoder->global_quality;
    if (avcodec_open2(encoder, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
      for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t x = 0; x < width; ++x) {
          const FakePixel pixel = fakePicturePixel(x, row, width, height);
          frame->data[0][static_cast<std::size_t>(row) * frame->linesize[0] + x] = toFullRange(pixel.y, 219);
          // In 4:2:2 the chroma planes are half width but full height, so every row gets one
          // chroma sample for each even pixel.
          if (x % 2 == 0) {
            frame->data[1][static_cast<std::size_t>(row) * frame->linesize[1] + x / 2] = toFullRange(pixel.u, 224);
            frame->data[2][static_cast<std::size_t>(row) * frame->linesize[2] + x / 2] = toFullRange(pixel.v, 224);
          }
        }
      }
      // Sending a null frame flushes the encoder, so the single packet is ready to be received.
      if (avcodec_send_frame(encoder, frame) >= 0 && avcodec_send_frame(encoder, nullptr) >= 0 &&
          avcodec_receive_packet(encoder, packet) >= 0) {
        jpeg.assign(packet->data, packet->data + packet->size);
      }
    }
  }
  // Reached on every path. These free functions accept a null pointer, so a partial allocation is
  // cleaned up as well.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  return jpeg;
}

}  // namespace platform::v4l2
