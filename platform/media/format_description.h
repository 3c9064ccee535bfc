#pragma once

#include <cstdint>
#include <variant>

namespace platform {

enum class MediaType { video, audio };

struct VideoDimensions {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
};

// Pixel layouts that travel in sample buffers. Devices deliver raw pictures
// in the layout the camera sends them (converting costs, and most frames
// are dropped unseen while nobody records); the writer converts what its
// encoder does not take as it is. yuv420p: three planes; nv12: luma, then
// interleaved chroma; yuyv422: one plane of packed pairs.
enum class PixelFormat { yuv420p, nv12, yuyv422 };

struct VideoFormat {
  VideoDimensions dimensions;
  PixelFormat pixelFormat = PixelFormat::yuv420p;
  friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// Interleaved signed 16-bit PCM.
struct AudioFormat {
  std::int32_t sampleRate = 48000;
  std::int32_t channels = 1;
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// What a sample buffer holds. Value type.
class FormatDescription {
 public:
  FormatDescription() = default;
  explicit FormatDescription(VideoFormat v) : format_(v) {}
  explicit FormatDescription(AudioFormat a) : format_(a) {}

  MediaType mediaType() const {
    return std::holds_alternative<AudioFormat>(format_) ? MediaType::audio : MediaType::video;
  }
  // Zero dimensions for audio.
  VideoDimensions dimensions() const {
    const auto* v = std::get_if<VideoFormat>(&format_);
    return v ? v->dimensions : VideoDimensions{};
  }
  const VideoFormat* video() const { return std::get_if<VideoFormat>(&format_); }
  const AudioFormat* audio() const { return std::get_if<AudioFormat>(&format_); }

  friend bool operator==(const FormatDescription&, const FormatDescription&) = default;

 private:
  std::variant<VideoFormat, AudioFormat> format_;
};

}  // namespace platform
