//===- hw/rectops/ClearChannelPacking.h - Clear colours as channel codes -===//
//
// A colour clear that cannot take the fast-clear path draws its colour, so
// the colour must first become the render target's integer codes, one per
// channel. The caller picks the channel layout from the surface's hardware
// format and applies any sRGB encoding before; nothing here knows colour
// spaces.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// One code per channel, right-aligned (not packed into a pixel). Signed
/// codes are given in their channel's own two's-complement width for the
/// integer layouts and as 32-bit two's complement for the normalised ones.
struct ClearChannelCodes {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
  uint32_t alpha;
};

/// The 31 channel layouts (1-31); see ClearPackLayouts.def.
enum ClearPackLayout : uint32_t {
#define CLEAR_PACK_LAYOUT(Number, Name, Kind, Red, Green, Blue, Alpha) Name = Number,
#include "hw/rectops/ClearPackLayouts.def"
};

/// Turns the clear colour into the codes of \p layout. \p redGreen holds red
/// in its low and green in its high 32 bits, \p blueAlpha blue and alpha
/// likewise; the components are float bit patterns for layouts 1-19,
/// unsigned integers for 20-25 and signed integers for 26-31. Channels the
/// layout lacks, and every channel for a number outside 1-31, are left as
/// they are in \p out.
void packClearValueChannels(uint32_t layout, uint64_t redGreen, uint64_t blueAlpha, ClearChannelCodes* out);

namespace rectops {

/// The clear packer's 16-bit float: the mantissa is cut toward zero, values
/// beyond the largest finite half give that half (0x7BFF), not infinity,
/// and any NaN gives 0xFE00. This is not the texel store's conversion
/// (which keeps infinities and NaN payloads), hence its own name space.
uint16_t floatToHalf(float value);

} // namespace rectops
} // namespace qa
