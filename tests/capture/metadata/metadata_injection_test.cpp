/*
 * Builds ISO BMFF segments from box headers and position-patterned payloads, runs injectMetadata
 * and findMovieBoxGrowth on them, and compares against an independently built layout. In that
 * layout only the first top-level moov's size field grows, by the user-data box length, and the
 * box is appended at the segment's end. Other cases cover look-alike types, nested moov headers,
 * malformed sizes and metadata outside ASCII, all of which must leave the segment unchanged. A
 * last test covers the limit on the grown size.
 */
#include "capture/metadata_injection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/user_data_box.h"
#include "platform/foundation/gcc_false_positive.h"
#include "platform/media/iso_bmff/big_endian.h"
#include "platform/media/iso_bmff/box_writer.h"

namespace lensmoor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

using platform::iso_bmff::readUint32;

// GCC 12 -O3 false positive: -Wstringop-overflow inside libstdc++'s
// vector<uint8_t>::resize after push_back.
LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wstringop-overflow")
// A header that states `size`, whatever follows it.
Bytes header(std::uint32_t size, const std::string& type) {
  // BoxWriter appends the 4-byte big-endian size and then the four type bytes, so the result is
  // always 8 bytes whatever `size` states.
  Bytes out;
  platform::iso_bmff::BoxWriter(out).boxHeader(size, type);
  return out;
}

// A whole box of `size` bytes whose payload is a pattern that shows any shift.
Bytes box(const std::string& type, std::uint32_t size, Bytes payloadStart = {}) {
  // Each payload byte comes from its index in the box (i*7+3, truncated to 8 bits), so a byte
  // moved to another position almost always compares unequal. When header plus `payloadStart`
  // already reach `size`, nothing is added.
  Bytes out = header(size, type);
  out.insert(out.end(), payloadStart.begin(), payloadStart.end());
  for (std::size_t i = out.size(); i < size; ++i) {
    out.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

LENSMOOR_GCC_FALSE_POSITIVE_END

const MetadataMap kThreeEntries = {{"camera", "front"}, {"location", "north pier"}, {"take", "7"}};

// The segment with moov's size at `moovOffset` grown by the box and the box at the end.
Bytes expectedGrown(const Bytes& segment, std::size_t moovOffset, const Bytes& userData) {
  // Rebuilds the expected result by hand: the bytes before moov are copied, moov's size is
  // rewritten as old plus the box length, everything after that size field is copied unchanged,
  // and the box is appended.
  Bytes out(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(moovOffset));
  platform::iso_bmff::BoxWriter writer(out);
  writer.uint32(readUint32(segment, moovOffset) + static_cast<std::uint32_t>(userData.size()));
  writer.bytes(std::span(segment).subspan(moovOffset + 4));
  writer.bytes(userData);
  return out;
}

TEST(MetadataInjectionTest, FileTypeAndMovieBoxExample) {
  const MetadataMap metadata = {{"title", "abc"}};
  const Bytes segment = concat({box("ftyp", 32), box("moov", 1000)});
  const Bytes userData = buildUserData(metadata);
  ASSERT_EQ(userData.size(), 117U);

  const Bytes result = injectMetadata(metadata, segment);

  // 1149 = 32 + 1000 + 117. The new moov size 1000 + 117 = 1117 is 0x45D, hence 00 00 04 5D, and
  // bytes 36 to 1032 are the rest of the original moov.
  ASSERT_EQ(result.size(), 1149U);
  EXPECT_EQ(Bytes(result.begin(), result.begin() + 32), Bytes(segment.begin(), segment.begin() + 32));
  EXPECT_EQ(Bytes(result.begin() + 32, result.begin() + 36), (Bytes{0x00, 0x00, 0x04, 0x5D}));
  EXPECT_EQ(Bytes(result.begin() + 36, result.begin() + 1032), Bytes(segment.begin() + 36, segment.end()));
  EXPECT_EQ(Bytes(result.begin() + 1032, result.end()), userData);
}

// One case: a segment, and the offset at which its first top-level moov begins.
struct GrowCase {
  const char* name;
  Bytes segment;
  std::size_t moovOffset;
};

TEST(MetadataInjectionTest, GrowsTheFirstTopLevelMovieBox) {
  const Bytes ftyp = box("ftyp", 24);
  const Bytes moov = box("moov", 200);
  const Bytes moovChildren = concat({box("mvhd", 108), buildUserData({{"old", "x"}})});
  // A 40-byte decoy after the 24-byte ftyp puts moov at 64, and the 48-byte free box holding a
  // moov header puts the real one at 72. The decoys show the type must match byte for byte, and
  // the nested header shows only top-level boxes are walked.
  const std::vector<GrowCase> cases = {
      {"moov at offset 0", moov, 0},
      {"upper-case decoy", concat({ftyp, box("MOOV", 40), moov}), 64},
      {"decoy differing in the last letter", concat({ftyp, box("mooV", 40), moov}), 64},
      {"decoy with a byte above 0x7F", concat({ftyp, box("\xEDoov", 40), moov}), 64},
      {"moov nested in another box is not entered", concat({ftyp, box("free", 48, header(40, "moov")), moov}), 72},
      {"existing user-data box is kept, the new one follows it",
       concat({ftyp, box("moov", static_cast<std::uint32_t>(8 + moovChildren.size()), moovChildren)}), 24},
  };
  const Bytes userData = buildUserData(kThreeEntries);
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.name);

    const Bytes result = injectMetadata(kThreeEntries, c.segment);

    ASSERT_EQ(result.size(), c.segment.size() + userData.size());
    EXPECT_EQ(readUint32(result, c.moovOffset), readUint32(c.segment, c.moovOffset) + userData.size());
    EXPECT_EQ(result, expectedGrown(c.segment, c.moovOffset, userData));
  }
}

TEST(MetadataInjectionTest, LeavesUnusableSegmentsUnchanged) {
  const Bytes ftyp = box("ftyp", 24);
  const Bytes moov = box("moov", 200);
  // Each case must come back byte-identical. The walk over top-level boxes gives up on a size
  // below 8, on the sizes 0 and 1 that ISO BMFF uses for to-end and 64-bit sizes, on a top bit
  // set, on a size running past the end, and on fewer than 8 bytes left. It also gives up on a
  // moov that is not last or does not end exactly at the segment's end.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty segment", {}},
      {"one box spanning the segment", box("ftyp", 32)},
      {"no moov", concat({ftyp, box("free", 16), box("mdat", 40)})},
      {"box running past the end before moov", concat({header(500, "ftyp"), moov})},
      {"size 0 before moov", concat({header(0, "ftyp"), moov})},
      {"size 1 (64-bit size) before moov", concat({header(1, "ftyp"), moov})},
      {"size 7 before moov", concat({header(7, "ftyp"), moov})},
      {"top bit set before moov", concat({header(0x80000000, "ftyp"), moov})},
      {"size -1 before moov", concat({header(0xFFFFFFFF, "ftyp"), moov})},
      {"5 bytes left after a box", concat({ftyp, Bytes{0, 0, 0, 5, 'm'}})},
      {"moov header cut to 7 bytes", concat({ftyp, Bytes{0, 0, 0, 8, 'm', 'o', 'o'}})},
      {"moov not the last box", concat({ftyp, moov, box("free", 16)})},
      {"moov size short of the segment's end", concat({ftyp, header(100, "moov"), Bytes(120, 0)})},
      {"moov size past the segment's end", concat({ftyp, header(300, "moov"), Bytes(192, 0)})},
      {"moov size 0", concat({ftyp, header(0, "moov"), Bytes(192, 0)})},
      {"moov size with the top bit set", concat({ftyp, header(0x800000C8, "moov"), Bytes(192, 0)})},
  };
  for (const auto& [name, segment] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(injectMetadata(kThreeEntries, segment), segment);
  }
}

TEST(MetadataInjectionTest, TextOutsideSevenBitAsciiLeavesTheSegmentUnchanged) {
  const Bytes segment = concat({box("ftyp", 24), box("moov", 200)});
  // Keys or values with bytes above 0x7F, here UTF-8 text, leave the segment as it was.
  const std::vector<MetadataMap> cases = {
      {{"caf\xC3\xA9", "open"}},
      {{"camera", "front"}, {"note", "na\xC3\xAFve"}},
  };
  for (const MetadataMap& metadata : cases) {
    EXPECT_EQ(injectMetadata(metadata, segment), segment);
  }
}

TEST(MetadataInjectionTest, GrownMovieBoxSizeNeverLeavesSignedRange) {
  constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
  const Bytes segment = concat({box("ftyp", 24), box("moov", 1000)});
  // Box lengths are passed directly: boxes this large are not built in a test.
  const std::vector<std::pair<std::size_t, std::optional<std::uint32_t>>> cases = {
      {117, 1117},
      {kMax - 1000, kMax},
      {kMax - 999, std::nullopt},
      {kMax + 1, std::nullopt},
      {std::size_t{1} << 32, std::nullopt},          // 1000 + 2^32 would wrap to 1000
      {(std::size_t{1} << 32) + 117, std::nullopt},  // ... and this to 1117
      {0, std::nullopt},                             // no box
  };
  for (const auto& [boxLength, newSize] : cases) {
    SCOPED_TRACE(boxLength);

    // The grown size must fit a signed 32-bit value: 1000 + (kMax - 1000) is kMax and passes,
    // while one byte more fails. Lengths of 2^32 and above are rejected rather than wrapped into a
    // small 32-bit size, and a zero length, meaning no box, yields no growth.
    const std::optional<MovieBoxGrowth> growth = findMovieBoxGrowth(segment, boxLength);

    ASSERT_EQ(growth.has_value(), newSize.has_value());
    if (growth) {
      // 24 is the ftyp length, so moov starts right after it.
      EXPECT_EQ(growth->offset, 24U);
      EXPECT_EQ(growth->newSize, *newSize);
    }
  }
}

}  // namespace
}  // namespace lensmoor::test
