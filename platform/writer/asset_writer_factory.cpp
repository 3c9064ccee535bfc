/*
 * Keeps the process-wide writer factory behind a mutex. The first call to assetWriterFactory
 * installs the FFmpeg factory when none is set, and tests may put another in its place. The FFmpeg
 * factory makes inputs and writers directly, and installs FFmpeg log capture before each writer.
 */
#include "platform/foundation/mutex.h"
#include "platform/writer/asset_writer.h"
#include "platform/writer/ffmpeg_asset_writer.h"
#include "platform/writer/ffmpeg_asset_writer_input.h"
#include "platform/writer/ffmpeg_error.h"

namespace platform {
namespace {

// Makes the FFmpeg writers and their inputs.
// Thread-safe (stateless).
class FfmpegAssetWriterFactory final : public AssetWriterFactory {
 public:
  std::shared_ptr<AssetWriterInput> makeInput(MediaType mediaType, const Settings& outputSettings) override {
    return std::make_shared<FfmpegAssetWriterInput>(mediaType, outputSettings);
  }
  std::shared_ptr<AssetWriter> makeWriter(const std::string& contentType) override {
    installFfmpegLogCapture();
    return std::make_shared<FfmpegAssetWriter>(contentType);
  }
};

Mutex factoryMutex;
std::shared_ptr<AssetWriterFactory>& installedFactory() LENSMOOR_REQUIRES(factoryMutex) {
  // A function-local static, reached only with factoryMutex held.
  static std::shared_ptr<AssetWriterFactory> factory;
  return factory;
}

}  // namespace

AssetWriterFactory& assetWriterFactory() {
  MutexLock lock(factoryMutex);
  auto& factory = installedFactory();
  if (!factory) factory = std::make_shared<FfmpegAssetWriterFactory>();
  return *factory;
}

void setAssetWriterFactoryForTesting(std::shared_ptr<AssetWriterFactory> factory) {
  MutexLock lock(factoryMutex);
  // Installing a null factory makes the next assetWriterFactory call fall back to a fresh FFmpeg
  // factory.
  installedFactory() = std::move(factory);
}

}  // namespace platform
