/*
 * Checks the ISO BMFF box writer and reader on byte vectors. BoxWriter appends big-endian fields
 * to a caller's buffer. beginBox and beginFullBox return an offset, which endBox later uses to
 * patch in the finished size. boxAt reads one box header within a range and refuses sizes it
 * cannot bound, and childBoxes splits a range into boxes that must fill it exactly. A GCC warning
 * is muted around all three tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/gcc_false_positive.h"
#include "platform/media/iso_bmff/box_reader.h"
#include "platform/media/iso_bmff/box_writer.h"

namespace platform::iso_bmff {
namespace {

using Bytes = std::vector<std::uint8_t>;

// GCC 12 -O3 false positive: -Wstringop-overflow inside libstdc++'s
// vector<uint8_t>::resize when the writer grows a buffer built just before.
LENSMOOR_GCC_FALSE_POSITIVE_BEGIN("-Wstringop-overflow")

TEST(BoxWriterTest, NestedBoxesGetTheSizesOfWhatTheyHold) {
  // Setup
  Bytes out = {0xEE};  // whatever the buffer held stays in front
  BoxWriter writer(out);

  // Exercise
  const std::size_t outer = writer.beginBox("moov");
  // A full box adds a version byte and a 24-bit flags field after the type, here 1 and then 00 02
  // 03.
  const std::size_t inner = writer.beginFullBox("elst", 1, 0x000203);
  writer.uint16(0x0102);
  // put writes the low 3 bytes of the value, most significant first: 03 04 05.
  writer.put(0x030405, 3);
  writer.endBox(inner);
  // boxHeader writes a fixed size at once, so no endBox follows. The 9 covers the 8-byte header
  // plus the one byte written after it.
  writer.boxHeader(9, "free");
  writer.uint8(0x7F);
  // elst is 8 header bytes, 4 for version and flags, then 2 and 3 value bytes, which makes 17.
  // moov is its own 8 bytes, plus 17 for elst and 9 for free, which makes 34.
  writer.endBox(outer);

  // Verification
  EXPECT_EQ(out, (Bytes{0xEE, 0, 0, 0,  34,  'm', 'o', 'o', 'v',                          //
                        0,    0, 0, 17, 'e', 'l', 's', 't', 1,   0, 2, 3, 1, 2, 3, 4, 5,  //
                        0,    0, 0, 9,  'f', 'r', 'e', 'e', 0x7F}));
}

TEST(BoxReaderTest, ReadsCompactAndLargeSizesAndRefusesWhatItCannotBound) {
  // Setup
  const auto header = [](std::uint32_t size, std::uint64_t large = 0) {
    Bytes out;
    BoxWriter writer(out);
    writer.boxHeader(size, "abcd");
    // A size field of 1 means the real size follows as a 64-bit value, which makes the header 16
    // bytes long.
    if (size == 1) writer.uint64(large);
    return out;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t end;
    std::optional<std::size_t> size;
    std::size_t headerLength;
  };
  // end is the end of the range. Size 0 is refused. A 64-bit size must lie between its 16-byte
  // header and the range end, so 15 and 17 both fail against an end of 16.
  const std::vector<Case> cases = {
      {"compact, to the end", header(8), 8, 8, 8},
      {"compact, shorter than the range", header(8), 20, 8, 8},
      {"64-bit size", header(1, 16), 16, 16, 16},
      {"64-bit size past the range", header(1, 17), 16, std::nullopt, 0},
      {"64-bit size below its header", header(1, 15), 16, std::nullopt, 0},
      {"64-bit size cut off", Bytes{0, 0, 0, 1, 'a', 'b', 'c', 'd', 0, 0}, 10, std::nullopt, 0},
      {"size 0: to the end of the file", header(0), 8, std::nullopt, 0},
      {"size below the header", header(7), 8, std::nullopt, 0},
      {"size past the range", header(9), 8, std::nullopt, 0},
      {"header cut off", Bytes{0, 0, 0, 8, 'a', 'b', 'c'}, 7, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    // Pads with zeros up to end, so that only the range, not the vector's length, bounds the
    // reader.
    bytes.resize(std::max(bytes.size(), c.end));

    // Exercise
    const std::optional<Box> box = boxAt(bytes, 0, c.end);

    // Verification
    ASSERT_EQ(box.has_value(), c.size.has_value());
    if (box) {
      EXPECT_EQ(box->size, *c.size);
      EXPECT_EQ(box->headerLength, c.headerLength);
      EXPECT_EQ(box->type, "abcd");
    }
  }
}

TEST(BoxReaderTest, ChildBoxesSplitTheRangeExactlyInCompactBoxes) {
  // Setup
  Bytes bytes;
  BoxWriter writer(bytes);
  writer.boxHeader(12, "mvhd");
  writer.uint32(0);
  writer.boxHeader(8, "trak");
  // split falls after mvhd (12 bytes) and trak (8 bytes), just before mdat.
  const std::size_t split = bytes.size();
  writer.boxHeader(1, "mdat");
  writer.uint64(16);

  // Exercise
  const auto children = childBoxes(bytes, 0, split);

  // Verification
  ASSERT_TRUE(children.has_value());
  ASSERT_EQ(children->size(), 2U);
  // trak starts at 12, right after the 12-byte mvhd.
  EXPECT_EQ((*children)[1].offset, 12U);
  EXPECT_EQ((*children)[1].type, "trak");
  EXPECT_FALSE(childBoxes(bytes, 0, split - 1).has_value()) << "a range that ends inside a box";
  // mdat's 64-bit size of 16 fits inside the 36-byte buffer, so this refusal comes from childBoxes
  // taking only compact sizes.
  EXPECT_FALSE(childBoxes(bytes, 0, bytes.size()).has_value()) << "a box with a 64-bit size";
}

LENSMOOR_GCC_FALSE_POSITIVE_END

}  // namespace
}  // namespace platform::iso_bmff
