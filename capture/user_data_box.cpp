#include "capture/user_data_box.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/media/iso_bmff/box_writer.h"

namespace lensmoor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::iso_bmff::BoxWriter;

// Every size field is unsigned 32-bit; a box of this length or more cannot
// state its own size.
constexpr std::uint64_t kSizeFieldLimit = std::uint64_t{1} << 32;

constexpr std::size_t kHandlerBoxLength = 33;
constexpr std::size_t kKeyEntryFixedLength = 8;  // key size, namespace

// The whole box without any entry, and what each entry adds besides its key
// and value bytes: 8 in the key table, 24 in the item list.
constexpr std::uint64_t kEmptyUserDataLength = 77;
constexpr std::uint64_t kPerEntryLength = 32;

// "data" type indicator 1: well-known type UTF-8 text, of which ASCII is a subset.
constexpr std::uint32_t kUtf8TextType = 1;
constexpr std::uint32_t kDefaultLocale = 0;

bool isSevenBitAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x7F; });
}

bool isSevenBitAscii(const MetadataMap& metadata) {
  return std::all_of(metadata.begin(), metadata.end(),
                     [](const auto& entry) { return isSevenBitAscii(entry.first) && isSevenBitAscii(entry.second); });
}

// The closed-form length of the box, from the text lengths alone, so an
// oversized map is refused before anything is copied. Stops counting once the
// limit is reached so the sum itself cannot wrap.
std::optional<std::size_t> closedFormLength(const MetadataMap& metadata) {
  std::uint64_t length = kEmptyUserDataLength;
  for (const auto& [key, value] : metadata) {
    const std::uint64_t entry = kPerEntryLength + key.size() + value.size();
    if (entry >= kSizeFieldLimit - length) {
      return std::nullopt;
    }
    length += entry;
  }
  return static_cast<std::size_t>(length);
}

// QuickTime file format, metadata handler atom: an ISO/IEC 14496-12 handler
// box (8.4.3) of handler type "mdta" with an empty name.
void appendHandlerBox(BoxWriter& out) {
  const std::size_t handler = out.beginFullBox("hdlr", 0, 0);
  out.uint32(0);  // pre-defined
  out.text("mdta");
  out.uint32(0);  // reserved
  out.uint32(0);
  out.uint32(0);
  out.uint8(0);  // empty name: its terminator only
  out.endBox(handler);
}

}  // namespace

std::optional<std::size_t> userDataLength(const MetadataMap& metadata) {
  if (!isSevenBitAscii(metadata)) {
    return std::nullopt;
  }
  return closedFormLength(metadata);
}

std::vector<std::uint8_t> buildHandlerBox() {
  Bytes box;
  box.reserve(kHandlerBoxLength);
  BoxWriter out(box);
  appendHandlerBox(out);
  return box;
}

void appendKeyEntry(const std::string& key, std::vector<std::uint8_t>& out) {
  const std::uint64_t length = std::uint64_t{kKeyEntryFixedLength} + key.size();
  if (length >= kSizeFieldLimit) {
    return;
  }
  // QuickTime file format, metadata item keys atom: each entry is its size,
  // its namespace and the key's bytes.
  BoxWriter writer(out);
  writer.boxHeader(static_cast<std::uint32_t>(length), "mdta");
  writer.text(key);
}

void appendKeyEntries(const MetadataMap& metadata, std::vector<std::uint8_t>& out) {
  for (const auto& entry : metadata) {
    appendKeyEntry(entry.first, out);
  }
}

void appendUserData(const MetadataMap& metadata, std::vector<std::uint8_t>& bytes) {
  BoxWriter out(bytes);
  // ISO/IEC 14496-12: user data box (8.10.1) holding a meta box (8.11.1).
  const std::size_t userData = out.beginBox("udta");
  const std::size_t meta = out.beginFullBox("meta", 0, 0);
  appendHandlerBox(out);

  // QuickTime file format, metadata item keys atom.
  const std::size_t keys = out.beginFullBox("keys", 0, 0);
  out.uint32(static_cast<std::uint32_t>(metadata.size()));  // entry count
  appendKeyEntries(metadata, bytes);
  out.endBox(keys);

  // QuickTime file format, metadata item list atom: one item per entry, in the
  // same iteration order as the key entries, so item p + 1 names key p + 1.
  const std::size_t itemList = out.beginBox("ilst");
  std::uint32_t keyIndex = 0;
  for (const auto& entry : metadata) {
    const std::size_t item = out.beginBox(++keyIndex);  // the key index stands in the type's place
    // QuickTime file format, value atom.
    const std::size_t data = out.beginBox("data");
    out.uint32(kUtf8TextType);
    out.uint32(kDefaultLocale);
    out.text(entry.second);
    out.endBox(data);
    out.endBox(item);
  }
  out.endBox(itemList);
  out.endBox(meta);
  out.endBox(userData);
}

std::vector<std::uint8_t> buildUserData(const MetadataMap& metadata) {
  const std::optional<std::size_t> length = userDataLength(metadata);
  if (!length) {
    return {};
  }
  Bytes userData;
  userData.reserve(*length);
  appendUserData(metadata, userData);
  return userData;
}

}  // namespace lensmoor
