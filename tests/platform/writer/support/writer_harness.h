#pragma once

// A writer configured the way the recorder sets one up, and feeding that
// waits while an input is not ready, as fast as the writer takes buffers.

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/capture/recommended_settings.h"
#include "platform/media/settings.h"
#include "platform/writer/asset_writer.h"
#include "tests/platform/writer/support/segment_collector.h"

namespace lensmoor::test {

inline platform::Settings videoSettings(int width, int height, int bitRate = 1'000'000) {
  return platform::Settings{
      {platform::kVideoCodecKey, platform::kVideoCodecTypeH264},
      {platform::kVideoWidthKey, width},
      {platform::kVideoHeightKey, height},
      {platform::kVideoCompressionPropertiesKey,
       {{platform::kVideoAverageBitRateKey, bitRate}, {platform::kVideoExpectedSourceFrameRateKey, 30}}}};
}

// AAC at `sampleRate`, taken as given, at the bit rate the recorder asks for.
inline platform::Settings audioSettings(int sampleRate = 48000, int channels = 1) {
  return platform::Settings{{platform::kFormatIDKey, platform::kAudioFormatMPEG4AAC},
                            {platform::kSampleRateKey, sampleRate},
                            {platform::kNumberOfChannelsKey, channels},
                            {platform::kEncoderBitRateKey, platform::recommendedAudioSettings(platform::AudioFormat{
                                                               sampleRate, channels})[platform::kEncoderBitRateKey]}};
}

struct WriterUnderTest {
  std::shared_ptr<platform::AssetWriter> writer;
  std::shared_ptr<platform::AssetWriterInput> video;
  std::shared_ptr<platform::AssetWriterInput> audio;
};

// Made and configured; started (startWriting, session at zero) when `start`.
inline WriterUnderTest makeWriter(SegmentCollector& delegate, const platform::Settings& video,
                                  const std::optional<platform::Settings>& audio, bool start = true) {
  auto& factory = platform::assetWriterFactory();
  WriterUnderTest w;
  w.video = factory.makeInput(platform::MediaType::video, video);
  w.video->setExpectsMediaDataInRealTime(true);
  w.writer = factory.makeWriter(platform::kFileTypeMPEG4);
  w.writer->addInput(w.video);
  if (audio) {
    w.audio = factory.makeInput(platform::MediaType::audio, *audio);
    w.audio->setExpectsMediaDataInRealTime(true);
    w.writer->addInput(w.audio);
  }
  w.writer->setOutputFileTypeProfile(platform::FileTypeProfile::mpeg4AppleHLS);
  w.writer->setPreferredOutputSegmentInterval(platform::MediaTime::make(1, 1));
  w.writer->setInitialSegmentStartTime(platform::MediaTime::zero());
  w.writer->setDelegate(&delegate);
  if (start) {
    w.writer->startWriting();
    w.writer->startSessionAtSourceTime(platform::MediaTime::zero());
  }
  return w;
}

// Waits while the input is not ready (the writer has a full backlog), then
// appends. False when it stays not ready for seconds or refuses.
inline bool feed(platform::AssetWriterInput& input, platform::SampleBufferRef buffer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!input.isReadyForMoreMediaData()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return input.appendSampleBuffer(std::move(buffer));
}

}  // namespace lensmoor::test
