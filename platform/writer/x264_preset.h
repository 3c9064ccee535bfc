#pragma once

namespace platform {

// The x264 preset for a pixel rate (width x height x frames per second): the
// slowest one that keeps encoding in real time, with room for capture and
// audio, on a two-core machine.
const char* x264PresetForPixelRate(double pixelsPerSecond);

}  // namespace platform
