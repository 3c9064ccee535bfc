// Feeds injectMetadata arbitrary segments with a map taken from the same
// input, and checks the result against what the injection promises.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capture/metadata_injection.h"
#include "capture/user_data_box.h"
#include "platform/media/iso_bmff/big_endian.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Small enough that most of each input is segment, large enough for maps
// with several entries and values past one length byte.
constexpr int kMaxEntries = 6;
constexpr std::size_t kMaxKeyLength = 32;
constexpr std::size_t kMaxValueLength = 300;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

using platform::iso_bmff::readUint32;

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x7F; });
}

// Random bytes seldom hold a moov whose size runs exactly to the end, so in
// half the inputs the size before the first "moov" is patched to do so; the
// boxes before it are still the fuzzer's own.
void anchorFirstMoov(Bytes& segment) {
  static constexpr std::uint8_t kMoov[] = {'m', 'o', 'o', 'v'};
  if (segment.size() < 8) {
    return;
  }
  const auto found = std::search(segment.begin() + 4, segment.end(), std::begin(kMoov), std::end(kMoov));
  if (found == segment.end()) {
    return;
  }
  const auto sizeAt = static_cast<std::size_t>(found - segment.begin()) - 4;
  const std::size_t length = segment.size() - sizeAt;
  platform::iso_bmff::writeUint32(segment, sizeAt, static_cast<std::uint32_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  lensmoor::MetadataMap metadata;
  const int entries = input.ConsumeIntegralInRange(0, kMaxEntries);
  for (int i = 0; i < entries; ++i) {
    std::string key = input.ConsumeRandomLengthString(kMaxKeyLength);
    metadata[std::move(key)] = input.ConsumeRandomLengthString(kMaxValueLength);
  }
  const bool anchorMoov = input.ConsumeBool();
  Bytes segment = input.ConsumeRemainingBytes<std::uint8_t>();
  if (anchorMoov) {
    anchorFirstMoov(segment);
  }

  const Bytes box = lensmoor::buildUserData(metadata);
  const Bytes result = lensmoor::injectMetadata(metadata, segment);

  // The box: built exactly for ASCII maps, its size field its own length.
  bool ascii = true;
  std::size_t expectedBoxLength = 77;
  for (const auto& [key, value] : metadata) {
    ascii = ascii && isAscii(key) && isAscii(value);
    expectedBoxLength += 32 + key.size() + value.size();
  }
  check(box.size() == (ascii ? expectedBoxLength : 0), "box length");
  check(box.empty() || readUint32(box, 0) == box.size(), "box size field");

  const std::optional<lensmoor::MovieBoxGrowth> growth = lensmoor::findMovieBoxGrowth(segment, box.size());
  if (!growth) {
    check(result == segment, "unchanged segment");
    return 0;
  }
  // Grown: moov's size field is old + L, everything else is the segment's,
  // then the box; moov ran to the segment's end and now covers the box.
  const std::size_t at = growth->offset;
  check(result.size() == segment.size() + box.size(), "grown length");
  check(readUint32(result, at) == readUint32(segment, at) + box.size(), "moov size grown by L");
  check(readUint32(result, at) == result.size() - at, "moov ends at the result's end");
  check(std::equal(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(at), result.begin()),
        "bytes before moov");
  check(std::equal(segment.begin() + static_cast<std::ptrdiff_t>(at) + 4, segment.end(),
                   result.begin() + static_cast<std::ptrdiff_t>(at) + 4),
        "moov and what follows its size");
  check(std::equal(box.begin(), box.end(), result.end() - static_cast<std::ptrdiff_t>(box.size())), "box at the end");
  return 0;
}
