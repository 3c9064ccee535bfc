#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/media/format_description.h"
#include "platform/media/sample_buffer.h"

namespace platform::virtual_capture {

// The picture of a virtual camera, and readers for it that tests use on
// decoded video.
//
// Top eighth of the frame: 16 cells of equal width (the columns left over at
// the right stay black); cell i is white when bit 15-i of the frame's
// sequence number (modulo 65536) is set, black otherwise. Below it a
// mid-grey field with a darker bar that moves with the sequence number, or,
// on a flash frame, white. Chroma is neutral throughout.

inline constexpr std::uint8_t kLumaBlack = 16;
inline constexpr std::uint8_t kLumaWhite = 235;
inline constexpr std::uint8_t kLumaGrey = 128;
inline constexpr std::uint8_t kLumaBar = 64;
inline constexpr std::uint8_t kChromaNeutral = 128;
inline constexpr int kSequenceCells = 16;

// Draws one yuv420p frame of `size` (even or odd) for `sequenceNumber` into
// `data`, sizing its bytes and planes; every byte is written.
void drawPatternFrame(MediaData& data, VideoDimensions size, std::uint64_t sequenceNumber, bool flash);
// The same into new memory.
std::shared_ptr<const MediaData> makePatternFrame(VideoDimensions size, std::uint64_t sequenceNumber, bool flash);

// The sequence number (modulo 65536) that a frame's cells carry: the middle
// of each cell is averaged, so compression noise does not matter. Nothing
// when the frame is too small to hold the cells or a cell is neither clearly
// white nor clearly black.
std::optional<std::uint16_t> decodeSequenceCode(const std::uint8_t* luma, int width, int height, int stride);

// True when the picture below the cells is white (a flash frame).
bool isFlashFrame(const std::uint8_t* luma, int width, int height, int stride);

}  // namespace platform::virtual_capture
