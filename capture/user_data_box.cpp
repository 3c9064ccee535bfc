#include "capture/user_data_box.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace lensmoor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every size field is unsigned 32-bit; a box of this length or more cannot
// state its own size.
constexpr std::uint64_t kSizeFieldLimit = std::uint64_t{1} << 32;

// Fixed parts of the boxes: header (size and type), plus version and flags
// for full boxes, plus the fixed fields before the variable data.
constexpr std::size_t kBoxHeaderLength = 8;
constexpr std::size_t kFullBoxHeaderLength = 12;
constexpr std::size_t kKeysFixedLength = kFullBoxHeaderLength + 4;  // entry count
constexpr std::size_t kDataFixedLength = kBoxHeaderLength + 8;      // type indicator, locale
constexpr std::size_t kKeyEntryFixedLength = 8;                     // key size, namespace

// The whole box without any entry, and what each entry adds besides its key
// and value bytes: 8 in the key table, 24 in the item list.
constexpr std::uint64_t kEmptyUserDataLength = 77;
constexpr std::uint64_t kPerEntryLength = 32;

// "data" type indicator 1: well-known type UTF-8 text, of which ASCII is a subset.
constexpr std::uint32_t kUtf8TextType = 1;
constexpr std::uint32_t kDefaultLocale = 0;

void appendUint32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void appendText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void appendBytes(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Callers have checked that the whole box stays below 2^32 bytes, so every
// size within it fits.
void appendSize(Bytes& out, std::size_t length) {
  appendUint32(out, static_cast<std::uint32_t>(length));
}

void appendBoxHeader(Bytes& out, std::size_t length, std::string_view type) {
  appendSize(out, length);
  appendText(out, type);
}

void appendFullBoxHeader(Bytes& out, std::size_t length, std::string_view type) {
  appendBoxHeader(out, length, type);
  appendUint32(out, 0);  // version 0, flags 0
}

bool isSevenBitAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 0x7F; });
}

bool isSevenBitAscii(const MetadataMap& metadata) {
  return std::all_of(metadata.begin(), metadata.end(), [](const auto& entry) {
    return isSevenBitAscii(entry.first) && isSevenBitAscii(entry.second);
  });
}

// The closed-form length of the box, from the text lengths alone, so an
// oversized map is refused before anything is copied. Stops counting once the
// limit is reached so the sum itself cannot wrap.
bool fitsSizeFields(const MetadataMap& metadata) {
  std::uint64_t length = kEmptyUserDataLength;
  for (const auto& [key, value] : metadata) {
    const std::uint64_t entry = kPerEntryLength + key.size() + value.size();
    if (entry >= kSizeFieldLimit - length) {
      return false;
    }
    length += entry;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> buildHandlerBox() {
  Bytes box;
  box.reserve(33);
  appendFullBoxHeader(box, 33, "hdlr");
  appendUint32(box, 0);  // pre-defined
  appendText(box, "mdta");
  appendUint32(box, 0);  // reserved
  appendUint32(box, 0);
  appendUint32(box, 0);
  box.push_back(0);  // empty name: its terminator only
  return box;
}

void appendKeyEntry(const std::string& key, std::vector<std::uint8_t>& out) {
  const std::uint64_t length = std::uint64_t{kKeyEntryFixedLength} + key.size();
  if (length >= kSizeFieldLimit) {
    return;
  }
  appendSize(out, static_cast<std::size_t>(length));
  appendText(out, "mdta");
  appendText(out, key);
}

void appendKeyEntries(const MetadataMap& metadata, std::vector<std::uint8_t>& out) {
  for (const auto& entry : metadata) {
    appendKeyEntry(entry.first, out);
  }
}

std::vector<std::uint8_t> buildUserData(const MetadataMap& metadata) {
  if (!fitsSizeFields(metadata) || !isSevenBitAscii(metadata)) {
    return {};
  }

  // Inner boxes first; each size is the length of the parts just built.
  const Bytes handler = buildHandlerBox();

  Bytes keyEntries;
  appendKeyEntries(metadata, keyEntries);
  Bytes keys;
  keys.reserve(kKeysFixedLength + keyEntries.size());
  appendFullBoxHeader(keys, kKeysFixedLength + keyEntries.size(), "keys");
  appendSize(keys, metadata.size());  // entry count
  appendBytes(keys, keyEntries);

  // Same map, same iteration order as the key entries: item p + 1 names key p + 1.
  Bytes items;
  Bytes data;
  std::size_t keyIndex = 0;
  for (const auto& entry : metadata) {
    ++keyIndex;
    const std::string& value = entry.second;
    data.clear();
    appendBoxHeader(data, kDataFixedLength + value.size(), "data");
    appendUint32(data, kUtf8TextType);
    appendUint32(data, kDefaultLocale);
    appendText(data, value);

    appendSize(items, kBoxHeaderLength + data.size());
    appendSize(items, keyIndex);  // the key index stands in the type's place
    appendBytes(items, data);
  }
  Bytes itemList;
  itemList.reserve(kBoxHeaderLength + items.size());
  appendBoxHeader(itemList, kBoxHeaderLength + items.size(), "ilst");
  appendBytes(itemList, items);

  const std::size_t metaLength =
      kFullBoxHeaderLength + handler.size() + keys.size() + itemList.size();
  Bytes userData;
  userData.reserve(kBoxHeaderLength + metaLength);
  appendBoxHeader(userData, kBoxHeaderLength + metaLength, "udta");
  appendFullBoxHeader(userData, metaLength, "meta");
  appendBytes(userData, handler);
  appendBytes(userData, keys);
  appendBytes(userData, itemList);
  return userData;
}

}  // namespace lensmoor
