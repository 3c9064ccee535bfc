// injectMetadata on an initialization segment of the recorder's shape and
// size (file-type box, then a ~1.2 KB movie box with two tracks) with a map
// of 20 entries.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/metadata_injection.h"
#include "capture/user_data_box.h"
#include "platform/media/iso_bmff/box_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Nested boxes as in a real movie box; only their headers carry meaning here.
Bytes box(const std::string& type, const std::vector<Bytes>& children, std::size_t payload = 0) {
  Bytes body;
  for (const Bytes& child : children) {
    body.insert(body.end(), child.begin(), child.end());
  }
  // Filler bytes whose value wraps modulo 256; only the payload's length matters to the segment's
  // shape.
  for (std::size_t i = 0; i < payload; ++i) {
    body.push_back(static_cast<std::uint8_t>(i * 31));
  }
  Bytes out;
  out.reserve(8 + body.size());
  platform::iso_bmff::BoxWriter writer(out);
  // The size field counts the 8-byte header plus the body, so box("stts", {}, 8) comes out as 16
  // bytes.
  writer.boxHeader(static_cast<std::uint32_t>(8 + body.size()), type);
  writer.bytes(body);
  return out;
}

// The sample description's payload is the only size that differs between the two tracks built
// below.
Bytes track(std::size_t sampleDescription) {
  return box(
      "trak",
      {box("tkhd", {}, 84),
       box("mdia", {box("mdhd", {}, 24), box("hdlr", {}, 37),
                    box("minf", {box("dinf", {}, 28),
                                 box("stbl", {box("stsd", {}, sampleDescription), box("stts", {}, 8),
                                              box("stsc", {}, 8), box("stsz", {}, 12), box("stco", {}, 8)})})})});
}

Bytes initializationSegment() {
  Bytes segment = box("ftyp", {}, 20);
  const Bytes moov = box(
      "moov", {box("mvhd", {}, 100), track(180), track(100), box("mvex", {box("trex", {}, 24), box("trex", {}, 24)})});
  segment.insert(segment.end(), moov.begin(), moov.end());
  return segment;
}

lensmoor::MetadataMap twentyEntries() {
  lensmoor::MetadataMap metadata;
  for (int i = 0; i < 20; ++i) {
    // Keys differ by index, so the map holds 20 distinct entries, and each value carries i * 7919.
    metadata.emplace("com.lensmoor.field" + std::to_string(i), "value number " + std::to_string(i * 7919));
  }
  return metadata;
}

void BM_InjectMetadata(benchmark::State& state) {
  // Inputs are built once, before the timed loop, so the iterations measure injectMetadata alone.
  const Bytes segment = initializationSegment();
  const lensmoor::MetadataMap metadata = twentyEntries();
  for (auto _ : state) {
    Bytes result = lensmoor::injectMetadata(metadata, segment);
    // Keeps the result observable so that the call is not optimized away.
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["segment_bytes"] = static_cast<double>(segment.size());
  // One more call, outside the timed loop, only to report the output's size next to the input's.
  state.counters["result_bytes"] = static_cast<double>(lensmoor::injectMetadata(metadata, segment).size());
}
BENCHMARK(BM_InjectMetadata);

void BM_BuildUserData(benchmark::State& state) {
  const lensmoor::MetadataMap metadata = twentyEntries();
  for (auto _ : state) {
    // Times buildUserData alone on the same 20 entries, with no segment involved.
    Bytes box = lensmoor::buildUserData(metadata);
    benchmark::DoNotOptimize(box.data());
  }
}
BENCHMARK(BM_BuildUserData);

}  // namespace

BENCHMARK_MAIN();
