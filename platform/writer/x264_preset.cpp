#include "platform/writer/x264_preset.h"

namespace platform {
namespace {

// Measured on a two-core machine (CPU-seconds per recorded second, tune
// zerolatency): 1280x720 at 30 fps costs about 1.0 with "veryfast", that is
// half of two cores. At 1920x1080 30 fps "veryfast" needs about 1.5 and falls
// behind once capture and audio take their share; "superfast" needs about
// 1.1 and "ultrafast" about 0.8. Above 1080p30 only "ultrafast" keeps up.
constexpr double kVeryfastLimit = 1280.0 * 720.0 * 30.0;
constexpr double kSuperfastLimit = 1920.0 * 1080.0 * 30.0;

}  // namespace

const char* x264PresetForPixelRate(double pixelsPerSecond) {
  if (pixelsPerSecond <= kVeryfastLimit) return "veryfast";
  if (pixelsPerSecond <= kSuperfastLimit) return "superfast";
  return "ultrafast";
}

}  // namespace platform
