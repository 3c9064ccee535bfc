/*
 * Checks buildUserData, buildHandlerBox and the key-entry appenders two ways: against exact byte
 * images and against an independent parse. BoxReader moves one cursor through a buffer, reading
 * headers with boxAt and fields with a bounds-checked readUint32, and throws as soon as a declared
 * size disagrees with the bytes inside it. parseUserData uses it to walk udta, meta, hdlr, keys
 * and ilst strictly in that order, collecting the key table and the (key index, value) items.
 * expectPairedWithMap then ties each item back to the map. The tests cover fixed images, size
 * arithmetic per key and value length, key order, appending, and refusal of text outside 7-bit
 * ASCII.
 */
#include "capture/user_data_box.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/iso_bmff/big_endian.h"
#include "platform/media/iso_bmff/box_reader.h"

namespace lensmoor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// clang-format off
// The one-entry box for "title" -> "abc", field by field.
const Bytes kTitleAbcBox = {
    0x00, 0x00, 0x00, 0x75, 'u',  'd',  't',  'a',                          // udta 117
    0x00, 0x00, 0x00, 0x6D, 'm',  'e',  't',  'a',  0x00, 0x00, 0x00, 0x00,  // meta 109
    0x00, 0x00, 0x00, 0x21, 'h',  'd',  'l',  'r',  0x00, 0x00, 0x00, 0x00,  // hdlr 33
    0x00, 0x00, 0x00, 0x00, 'm',  'd',  't',  'a',                          // pre-defined, handler
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
    0x00,                                                                    // empty name
    0x00, 0x00, 0x00, 0x1D, 'k',  'e',  'y',  's',  0x00, 0x00, 0x00, 0x00,  // keys 29
    0x00, 0x00, 0x00, 0x01,                                                  // entry count
    0x00, 0x00, 0x00, 0x0D, 'm',  'd',  't',  'a',  't',  'i',  't',  'l',  'e',
    0x00, 0x00, 0x00, 0x23, 'i',  'l',  's',  't',                          // ilst 35
    0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x01,                          // item 27, key 1
    0x00, 0x00, 0x00, 0x13, 'd',  'a',  't',  'a',                          // data 19
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 'a',  'b',  'c',        // UTF-8, locale
};

// 40 bytes shorter than the 117-byte title box: the 13-byte key entry plus the 27-byte item for
// "title" -> "abc" are gone, and everything else matches byte for byte.
const Bytes kEmptyMapBox = {
    0x00, 0x00, 0x00, 0x4D, 'u',  'd',  't',  'a',                          // udta 77
    0x00, 0x00, 0x00, 0x45, 'm',  'e',  't',  'a',  0x00, 0x00, 0x00, 0x00,  // meta 69
    0x00, 0x00, 0x00, 0x21, 'h',  'd',  'l',  'r',  0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 'm',  'd',  't',  'a',
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00,
    0x00, 0x00, 0x00, 0x10, 'k',  'e',  'y',  's',  0x00, 0x00, 0x00, 0x00,  // keys 16
    0x00, 0x00, 0x00, 0x00,                                                  // no entries
    0x00, 0x00, 0x00, 0x08, 'i',  'l',  's',  't',                          // ilst 8
};
// clang-format on

// Checked: a broken size may send the reader past the end.
std::uint32_t readUint32(const Bytes& bytes, std::size_t offset) {
  // Compares offset with the size before subtracting, so size - offset cannot wrap around; with a
  // 10-byte buffer, offset 8 leaves 2 < 4 and throws, and offset 12 throws on the first test.
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    throw std::out_of_range("field runs past the end at " + std::to_string(offset));
  }
  return platform::iso_bmff::readUint32(bytes, offset);
}

// Reads a box back the way a reader would, and throws on any size field that
// disagrees with the bytes that follow it.
class BoxReader {
 public:
  // Keeps a reference, not a copy, so the buffer must outlive the reader.
  explicit BoxReader(const Bytes& bytes) : bytes_(bytes) {}

  // Big-endian 32-bit field at the cursor; the cursor moves past it only when the read succeeds.
  std::uint32_t u32() {
    const std::uint32_t value = readUint32(bytes_, position_);
    position_ += 4;
    return value;
  }
  // Returns the raw bytes, NUL included, so a key or value holding "\0" survives the round trip.
  std::string text(std::size_t length) {
    if (position_ + length > bytes_.size()) {
      throw std::runtime_error("text runs past the end at " + std::to_string(position_));
    }
    std::string result(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + length));
    position_ += length;
    return result;
  }
  // Reads a header and returns where the box ends.
  std::size_t box(const std::string& type) {
    const auto found = platform::iso_bmff::boxAt(bytes_, position_, bytes_.size());
    expect(found.has_value(), type + " size runs past its parent");
    expect(found->type == type, "type " + type);
    position_ = found->payloadOffset();
    return found->end();
  }
  // Catches a size that is too large as well as one that is too small, because the cursor must
  // land exactly on the declared end.
  void endsAt(std::size_t end, const std::string& what) {
    expect(position_ == end, what + " size disagrees with its contents");
  }
  std::size_t position() const { return position_; }
  static void expect(bool condition, const std::string& what) {
    if (!condition) {
      throw std::runtime_error(what);
    }
  }

 private:
  // Reference member: the reader is bound to one buffer for its whole life.
  const Bytes& bytes_;
  std::size_t position_ = 0;
};

struct ParsedUserData {
  std::vector<std::string> keys;                             // key-table order
  std::vector<std::pair<std::uint32_t, std::string>> items;  // key index, value
};

// Reads the boxes in the one order the builder writes them; any other order, or any extra or
// missing byte, throws rather than returning a partial result.
ParsedUserData parseUserData(const Bytes& box) {
  BoxReader reader(box);
  ParsedUserData parsed;
  const std::size_t udtaEnd = reader.box("udta");
  // The outer box must cover the whole buffer, so trailing bytes after udta are refused.
  BoxReader::expect(udtaEnd == box.size(), "udta size is not the buffer length");
  const std::size_t metaEnd = reader.box("meta");
  BoxReader::expect(reader.u32() == 0, "meta version and flags");
  const std::size_t hdlrEnd = reader.box("hdlr");
  // The handler payload is skipped as text; its exact bytes are checked in
  // OneEntryAndEmptyMapGiveTheExactBytes.
  reader.text(hdlrEnd - reader.position());
  const std::size_t keysEnd = reader.box("keys");
  BoxReader::expect(reader.u32() == 0, "keys version and flags");
  const std::uint32_t count = reader.u32();
  // Each key entry's size counts its own 4 size bytes and the 4 namespace bytes, so the key length
  // is what remains: an entry of 13 leaves 13 - 8 = 5 bytes for "title".
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entryEnd = reader.position() + reader.u32();
    BoxReader::expect(reader.text(4) == "mdta", "key namespace");
    parsed.keys.push_back(reader.text(entryEnd - reader.position()));
  }
  reader.endsAt(keysEnd, "keys");
  const std::size_t ilstEnd = reader.box("ilst");
  // Items repeat until the ilst end; each item header carries a key index where a box type would
  // be, so it is read as two plain fields and not through box().
  while (reader.position() < ilstEnd) {
    const std::size_t itemEnd = reader.position() + reader.u32();
    const std::uint32_t keyIndex = reader.u32();
    const std::size_t dataEnd = reader.box("data");
    BoxReader::expect(reader.u32() == 1, "type indicator");
    BoxReader::expect(reader.u32() == 0, "locale");
    // The value is whatever the data box holds after its two 4-byte fields, so an empty value
    // gives an empty string.
    parsed.items.emplace_back(keyIndex, reader.text(dataEnd - reader.position()));
    reader.endsAt(itemEnd, "item");
  }
  reader.endsAt(ilstEnd, "ilst");
  reader.endsAt(metaEnd, "meta");
  return parsed;
}

// Every item names a key entry, and that key maps to the item's value.
void expectPairedWithMap(const ParsedUserData& parsed, const MetadataMap& metadata) {
  ASSERT_EQ(parsed.keys.size(), metadata.size());
  ASSERT_EQ(parsed.items.size(), metadata.size());
  for (std::size_t j = 0; j < parsed.items.size(); ++j) {
    const auto& [keyIndex, value] = parsed.items[j];
    // Item j (counted from 0) must name key entry j + 1, because key indices start at 1 and items
    // follow key-table order; the range assertions below still guard the vector index when this
    // expectation fails.
    EXPECT_EQ(keyIndex, j + 1) << "item " << j;
    ASSERT_GE(keyIndex, 1U);
    ASSERT_LE(keyIndex, parsed.keys.size());
    const std::string& key = parsed.keys[keyIndex - 1];
    ASSERT_TRUE(metadata.contains(key)) << key;
    EXPECT_EQ(metadata.at(key), value) << "key " << key;
  }
}

TEST(UserDataBoxTest, OneEntryAndEmptyMapGiveTheExactBytes) {
  EXPECT_EQ(buildUserData({{"title", "abc"}}), kTitleAbcBox);
  EXPECT_EQ(buildUserData({}), kEmptyMapBox);
  // The handler box starts at offset 20, after the 8-byte udta header and the 12-byte meta header
  // with its version and flags, and runs 33 bytes to offset 53.
  EXPECT_EQ(buildHandlerBox(), Bytes(kTitleAbcBox.begin() + 20, kTitleAbcBox.begin() + 53));
}

// Each field is an offset into the built box and the 32-bit big-endian value expected there.
struct SizeCase {
  const char* name;
  MetadataMap metadata;
  std::uint32_t udtaSize;
  std::vector<std::pair<std::size_t, std::uint32_t>> fields;  // offset, value
};

// All sizes follow from the 117-byte "title" -> "abc" box: a key entry is 8 + k bytes, an item 24
// + v and its data box 16 + v. So an empty key gives 117 - 5 = 112, an empty value 117 - 3 = 114,
// a 300-byte value 114 + 300 = 414, and a one-byte key with a three-byte value 117 - 5 + 1 - 3 + 3
// = 113.
TEST(UserDataBoxTest, SizesFollowTheLengthsOfKeysAndValues) {
  // Offsets for one entry with key length k: key entry at 69, item at 90 + k,
  // its data box 8 bytes further on.
  const std::vector<SizeCase> cases = {
      {"empty key", {{"", "abc"}}, 112, {{65, 1}, {69, 8}, {73, 0x6D647461}, {85, 27}, {89, 1}}},
      {"empty value", {{"title", ""}}, 114, {{90, 24}, {94, 1}, {98, 16}}},
      {"300-byte value", {{"title", std::string(300, 'v')}}, 414, {{90, 324}, {98, 316}}},
      {"NUL and DEL are ASCII", {{std::string("\x7F"), std::string("a\0b", 3)}}, 113, {{69, 9}}},
  };
  // SCOPED_TRACE names the case in every failure, and each box is also parsed back, so a wrong
  // size anywhere else fails in parseUserData as well.
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes box = buildUserData(c.metadata);

    ASSERT_EQ(box.size(), c.udtaSize);
    EXPECT_EQ(readUint32(box, 0), c.udtaSize);
    for (const auto& [offset, value] : c.fields) {
      EXPECT_EQ(readUint32(box, offset), value) << "at offset " << offset;
    }
    expectPairedWithMap(parseUserData(box), c.metadata);
  }
}

// Keys go in out of order; the expected key table is sorted, and each item must still carry its
// own key's value.
TEST(UserDataBoxTest, ItemJCarriesTheValueOfKeyEntryJ) {
  MetadataMap metadata;
  metadata.emplace("take", "7");
  metadata.emplace("camera", "front");
  metadata.emplace("location", "north pier");

  const Bytes box = buildUserData(metadata);
  const ParsedUserData parsed = parseUserData(box);

  EXPECT_EQ(readUint32(box, 65), 3U);  // entry count
  EXPECT_EQ(parsed.keys, (std::vector<std::string>{"camera", "location", "take"}));
  expectPairedWithMap(parsed, metadata);
}

// Both appenders keep whatever the buffer already holds (the 0xAA and 0xBB prefixes) and write
// after it.
TEST(UserDataBoxTest, KeyEntriesAppendAfterWhatTheBufferHolds) {
  Bytes one = {0xAA};
  appendKeyEntry("title", one);
  EXPECT_EQ(one, (Bytes{0xAA, 0, 0, 0, 13, 'm', 'd', 't', 'a', 't', 'i', 't', 'l', 'e'}));

  Bytes all = {0xBB};
  // Given "b" before "a", the entries come out "a" then "b"; a one-character key gives a 9-byte
  // entry, 8 + 1.
  appendKeyEntries({{"b", "2"}, {"a", "1"}}, all);
  EXPECT_EQ(all, (Bytes{0xBB, 0, 0, 0, 9, 'm', 'd', 't', 'a', 'a', 0, 0, 0, 9, 'm', 'd', 't', 'a', 'b'}));
}

// A single byte of 0x80 or above, in any key or value, makes the whole result empty, even with
// good entries beside it; 0x00 and 0x7F pass, as the size cases show.
TEST(UserDataBoxTest, TextOutsideSevenBitAsciiBuildsNoBox) {
  const std::vector<std::pair<const char*, MetadataMap>> cases = {
      {"accented key", {{"t\xC3\xAEtle", "abc"}}},
      {"accented value", {{"title", "caf\xC3\xA9"}}},
      {"lone high byte", {{"title", "\x80"}}},
      {"one bad entry among good ones", {{"a", "1"}, {"b", "\xFF"}, {"c", "3"}}},
  };
  for (const auto& [name, metadata] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(buildUserData(metadata).empty());
  }
}

}  // namespace
}  // namespace lensmoor::test
