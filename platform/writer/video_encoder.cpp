#include "platform/writer/video_encoder.h"

#include <string>

#include "platform/writer/ffmpeg_error.h"
#include "platform/writer/x264_preset.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace platform {
namespace {

void releaseMediaData(void* opaque, std::uint8_t* /*data*/) {
  delete static_cast<std::shared_ptr<const MediaData>*>(opaque);
}

// The planes of a layout: how many, and each one's row bytes and rows.
struct PlaneShape {
  int rowBytes = 0;
  int rows = 0;
};
int planeCount(PixelFormat format) {
  switch (format) {
    case PixelFormat::yuv420p:
      return 3;
    case PixelFormat::nv12:
      return 2;
    case PixelFormat::yuyv422:
      return 1;
  }
  return 0;
}
PlaneShape planeShape(PixelFormat format, int plane, int width, int height) {
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  switch (format) {
    case PixelFormat::yuv420p:
      return plane == 0 ? PlaneShape{width, height} : PlaneShape{chromaWidth, chromaHeight};
    case PixelFormat::nv12:
      return plane == 0 ? PlaneShape{width, height} : PlaneShape{chromaWidth * 2, chromaHeight};
    case PixelFormat::yuyv422:
      return PlaneShape{chromaWidth * 4, height};
  }
  return {};
}

AVPixelFormat avPixelFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::yuv420p:
      return AV_PIX_FMT_YUV420P;
    case PixelFormat::nv12:
      return AV_PIX_FMT_NV12;
    case PixelFormat::yuyv422:
      return AV_PIX_FMT_YUYV422;
  }
  return AV_PIX_FMT_NONE;
}

// x264 works on nv12 inside: nv12 frames go in as they come, every other
// layout is converted once, to yuv420p.
AVPixelFormat encoderPixelFormat(PixelFormat input) {
  return input == PixelFormat::nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
}

}  // namespace

VideoEncoder::VideoEncoder(CodecContextPtr context) : context_(std::move(context)) {}

Result<std::unique_ptr<VideoEncoder>> VideoEncoder::open(const VideoEncoderConfig& config,
                                                         std::int64_t keyFrameIntervalTicks, MediaTime frameDuration,
                                                         PixelFormat inputFormat) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return Error{"video encoder libx264 is not available"};
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return Error{"video encoder libx264: out of memory"};

  context->width = config.width;
  context->height = config.height;
  context->pix_fmt = encoderPixelFormat(inputFormat);
  context->time_base = AVRational{1, kTimescale};
  // x264 spends the average bit rate as bits per frame at this rate: it must
  // be the rate the frames come at, not the one the settings expected.
  const double fps = budgetedFrameRate(config, frameDuration);
  context->framerate = av_d2q(fps, 100000);
  if (config.averageBitRate) context->bit_rate = *config.averageBitRate;
  // The grid forces the key frames; x264's own limit lies beyond it (twice
  // the grid interval) so that it never adds one just before a grid line,
  // unless the settings ask for key frames more often than the grid.
  const double gridFrames = static_cast<double>(keyFrameIntervalTicks) / kTimescale * fps;
  int keyInterval = static_cast<int>(gridFrames * 2 + 1);
  if (config.maxKeyFrameIntervalSeconds &&
      *config.maxKeyFrameIntervalSeconds * kTimescale < static_cast<double>(keyFrameIntervalTicks)) {
    keyInterval = static_cast<int>(*config.maxKeyFrameIntervalSeconds * fps);
  }
  context->gop_size = keyInterval > 0 ? keyInterval : 1;
  context->max_b_frames = 0;
  // Without it the initialization segment gets an empty avcC and no error.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  const double pixelRate = static_cast<double>(config.width) * config.height * fps;
  av_opt_set(context->priv_data, "preset", x264PresetForPixelRate(pixelRate), 0);
  // No lookahead and no frame threads: each frame's packet comes out as the
  // frame goes in. A segment is cut when the next one's first frame has been
  // encoded, so it reaches the file one frame interval after its last frame
  // plus that next frame's way from the camera through the encoder (its
  // key-frame encoding is most of it): two to three frame intervals at
  // 30 fps, three to four at 60 on two busy cores.
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context->priv_data, "forced-idr", "1", 0);
  // Scene cuts would add key frames off the grid.
  av_opt_set_int(context->priv_data, "sc_threshold", 0, 0);

  clearFfmpegLoggedError();
  const int status = avcodec_open2(context.get(), codec, nullptr);
  if (status < 0) {
    return ffmpegError("video encoder libx264 could not be opened for " + std::to_string(config.width) + "x" +
                           std::to_string(config.height),
                       status);
  }
  if (context->extradata_size <= 0) {
    return Error{"video encoder libx264 gave no stream header"};
  }
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(context)));
}

Status VideoEncoder::wrapFrame(const SampleBuffer& buffer, AVFrame& frame) {
  const VideoFormat* format = buffer.formatDescription().video();
  if (format == nullptr) return Error{"video sample buffer is not video"};
  const int width = format->dimensions.width;
  const int height = format->dimensions.height;
  const MediaData& data = buffer.data();
  if (width <= 0 || height <= 0) return Error{"video sample buffer has no dimensions"};
  // Every row of every plane must lie inside the bytes.
  const int planes = planeCount(format->pixelFormat);
  for (int plane = 0; plane < planes; ++plane) {
    const PlaneShape shape = planeShape(format->pixelFormat, plane, width, height);
    const auto stride = static_cast<std::size_t>(data.planeStride[plane]);
    const auto rows = static_cast<std::size_t>(shape.rows);
    const auto rowBytes = static_cast<std::size_t>(shape.rowBytes);
    if (data.planeStride[plane] < shape.rowBytes || data.planeOffset[plane] > data.bytes.size() ||
        (data.bytes.size() - data.planeOffset[plane]) < stride * (rows - 1) + rowBytes) {
      return Error{"video sample buffer is shorter than its " + std::to_string(width) + "x" + std::to_string(height) +
                   " planes"};
    }
  }
  // The frame borrows the buffer's bytes (no copy) and keeps them alive for
  // as long as the encoder holds the frame.
  auto* keep = new std::shared_ptr<const MediaData>(buffer.dataRef());
  frame.buf[0] = av_buffer_create(const_cast<std::uint8_t*>(data.bytes.data()), data.bytes.size(), releaseMediaData,
                                  keep, AV_BUFFER_FLAG_READONLY);
  if (frame.buf[0] == nullptr) {
    delete keep;
    return Error{"video encoder: out of memory"};
  }
  for (int plane = 0; plane < planes; ++plane) {
    frame.data[plane] = const_cast<std::uint8_t*>(data.bytes.data()) + data.planeOffset[plane];
    frame.linesize[plane] = data.planeStride[plane];
  }
  frame.width = width;
  frame.height = height;
  frame.format = avPixelFormat(format->pixelFormat);
  return {};
}

Status VideoEncoder::convertFrame(const AVFrame& source) {
  const auto sourceFormat = static_cast<AVPixelFormat>(source.format);
  if (!scaler_ || scalerWidth_ != source.width || scalerHeight_ != source.height || scalerFormat_ != sourceFormat) {
    scaler_.reset(sws_getContext(source.width, source.height, sourceFormat, context_->width, context_->height,
                                 context_->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) return ffmpegError("video scaler could not be made");
    scalerWidth_ = source.width;
    scalerHeight_ = source.height;
    scalerFormat_ = sourceFormat;
  }
  // One picture serves every frame: x264 copies a frame in as it takes it,
  // so the picture is free again once the frame has been sent.
  if (!converted_) {
    converted_.reset(av_frame_alloc());
    if (!converted_) return Error{"video encoder: out of memory"};
    converted_->width = context_->width;
    converted_->height = context_->height;
    converted_->format = context_->pix_fmt;
    if (const int status = av_frame_get_buffer(converted_.get(), 0); status < 0) {
      converted_.reset();
      return ffmpegError("video scaler", status);
    }
  }
  if (const int status = av_frame_make_writable(converted_.get()); status < 0) {
    return ffmpegError("video scaler", status);
  }
  sws_scale(scaler_.get(), source.data, source.linesize, 0, source.height, converted_->data, converted_->linesize);
  return {};
}

Status VideoEncoder::encode(const SampleBuffer& buffer, std::int64_t pts, bool forceKeyFrame,
                            std::vector<PacketPtr>& out) {
  FramePtr wrapped(av_frame_alloc());
  if (!wrapped) return Error{"video encoder: out of memory"};
  if (Status step = wrapFrame(buffer, *wrapped); !step) return step;
  AVFrame* frame = wrapped.get();
  if (frame->width != context_->width || frame->height != context_->height || frame->format != context_->pix_fmt) {
    if (Status step = convertFrame(*frame); !step) return step;
    frame = converted_.get();
  }
  frame->pts = pts;
  frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;

  if (lastPts_) {
    lastDuration_ = pts - *lastPts_;
    durations_[*lastPts_] = lastDuration_;
  }
  lastPts_ = pts;
  const MediaTime ownDuration = buffer.duration();
  lastFrameBufferDuration_ = ownDuration.isValid() && ownDuration.value > 0
                                 ? av_rescale_q(ownDuration.value, AVRational{1, ownDuration.timescale}, timeBase())
                                 : 0;

  clearFfmpegLoggedError();
  if (const int status = avcodec_send_frame(context_.get(), frame); status < 0) {
    return ffmpegError("video encoder libx264 failed on a frame", status);
  }
  if (Status step = receive(); !step) return step;
  release(out);
  return {};
}

Status VideoEncoder::flush(std::vector<PacketPtr>& out) {
  if (lastPts_) {
    std::int64_t duration = lastFrameBufferDuration_ > 0 ? lastFrameBufferDuration_ : lastDuration_;
    if (duration <= 0) {
      duration = av_rescale_q(1, av_inv_q(context_->framerate), timeBase());
    }
    durations_[*lastPts_] = duration > 0 ? duration : 1;
  }
  clearFfmpegLoggedError();
  if (const int status = avcodec_send_frame(context_.get(), nullptr); status < 0) {
    return ffmpegError("video encoder libx264 could not be flushed", status);
  }
  if (Status step = receive(); !step) return step;
  release(out);
  return {};
}

Status VideoEncoder::receive() {
  for (;;) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return Error{"video encoder: out of memory"};
    const int status = avcodec_receive_packet(context_.get(), packet.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
    if (status < 0) return ffmpegError("video encoder libx264 failed", status);
    held_.push_back(std::move(packet));
  }
}

void VideoEncoder::release(std::vector<PacketPtr>& out) {
  while (!held_.empty()) {
    const auto found = durations_.find(held_.front()->pts);
    if (found == durations_.end()) return;
    held_.front()->duration = found->second;
    durations_.erase(found);
    out.push_back(std::move(held_.front()));
    held_.pop_front();
  }
}

}  // namespace platform
