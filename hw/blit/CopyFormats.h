//===- hw/blit/CopyFormats.h - Raw copy formats, copy kinds, copy shaders -===//
//
// What image copies, copy-tex-image, texture clears and storage copies
// share before they draw: the hardware formats through which texels are
// moved bit for bit when the real format cannot be rendered or must not be
// converted, the class of a copy, and the blit shader the class and the
// source's target call for.
//
// Three fixed mappings give a raw format for a bit width; kNoCopyFormat
// (an empty entry of the format table) means that none exists, and a
// destination programmed with it is refused by the blit engine.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

/// Raw-copy format value meaning none: an empty entry of the format table.
constexpr uint32_t kNoCopyFormat = 510;

/// The unsigned-integer format of \p bitsPerPixel bits that copies and
/// clears move texels through: 8 → 323, 16 → 265, 32 → 203, 64 → 131,
/// 128 → 2.
uint32_t rawCopyFormat(uint32_t bitsPerPixel);
/// The normalised-or-float format of that width: 16 → 262, 32 → 199,
/// 64 → 128.
uint32_t copyFormatForBpp(uint32_t bitsPerPixel);
/// The wide unsigned-integer format of that width: 32 → 215, 64 → 135,
/// 128 → 2.
uint32_t copyFormatForBppWide(uint32_t bitsPerPixel);

/// The channels of rawCopyFormat(\p bitsPerPixel) that hold the texel
/// \p texel (its bytes as stored, low first) bit for bit: one byte per
/// channel up to 32 bits, four channels of 16 and of 32 bits for 64 and
/// 128 bits. Channels the format lacks are 0; so are all four for a width
/// without a raw format.
void splitTexelIntoRawChannels(uint32_t bitsPerPixel, const uint8_t* texel, uint32_t (&channels)[4]);

/// Sets the four channel selects of \p state to red, green, blue and alpha
/// in their own places; every other bit is kept.
void setCopyChannelBits(SurfaceState& state);

/// The class of a copy, from which its shader family and its destination
/// handling follow.
enum class CopyKind : uint32_t {
  None = 0,
  Color = 1,
  /// From a signed-integer format into an unsigned-integer one.
  SignedIntoUnsigned = 2,
  MultisampleColor = 3,
  Depth = 4,
  MultisampleDepth = 5,
  Stencil = 6,
};

/// The blit shader of a copy of kind \p kind from a source of target
/// index \p sourceTarget: the texel-fetch family (texel coordinates), or
/// with \p sampledCoordinates the sampled one (normalised coordinates).
/// Cube maps and cube-map arrays are fetched as 2D layers; multisampled
/// kinds take their per-sample copies whatever the target. -1 for a kind
/// outside 1-6 and for external, buffer and multisample sources of a
/// single-sampled kind.
int32_t chooseImageCopyShader(CopyKind kind, uint32_t sourceTarget, bool sampledCoordinates);

} // namespace qa
