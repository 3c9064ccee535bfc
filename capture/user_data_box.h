#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/metadata_map.h"

// The user-data box ("udta" > "meta" > "hdlr", "keys", "ilst") that carries a
// recording's metadata as QuickTime "mdta" keys. Pure functions of their
// arguments: no state, no locks, callable from any thread.
//
// Precondition for every key and value: 7-bit ASCII (bytes 0x00 to 0x7F),
// written one byte per character. The command loop refuses anything else
// when an entry is added. Should a violation reach this code anyway,
// buildUserData builds no box at all (see below) rather than write bytes the
// box does not promise; appendKeyEntry copies the key's bytes as they are, so
// its size field still counts exactly the bytes written.

namespace lensmoor {

// The complete "udta" box for the map, its first four bytes its own length.
// Keys and values are paired by key index: item i names the i-th key entry,
// both taken in the map's iteration order.
//
// Returns an empty buffer when no box can be built: a key or value holds a
// byte above 0x7F, or the box would reach 2^32 bytes and so could not state
// its own size. A box that is built is never shorter than 77 bytes.
std::vector<std::uint8_t> buildUserData(const MetadataMap& metadata);

// The length of buildUserData's box for the map, computed from the text
// lengths alone; nothing when it builds no box (see above).
std::optional<std::size_t> userDataLength(const MetadataMap& metadata);

// Appends the box that buildUserData returns, for a map of which
// userDataLength gives a length; the caller reserves that length, so the box
// is built in one pass into a buffer allocated once.
void appendUserData(const MetadataMap& metadata, std::vector<std::uint8_t>& out);

// The fixed 33-byte handler box that declares the "mdta" handler.
std::vector<std::uint8_t> buildHandlerBox();

// Appends one key entry per key of the map, in its iteration order.
void appendKeyEntries(const MetadataMap& metadata, std::vector<std::uint8_t>& out);

// Appends the 8 + key-length bytes of one key entry. Appends nothing for a
// key so long that its entry would reach 2^32 bytes (its size field would
// wrap); buildUserData never passes such a key.
void appendKeyEntry(const std::string& key, std::vector<std::uint8_t>& out);

}  // namespace lensmoor
