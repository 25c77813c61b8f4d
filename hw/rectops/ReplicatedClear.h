//===- hw/rectops/ReplicatedClear.h - Clearing wide rows as 128-bit texels ===//
//
// A colour clear of a surface without aux state can clear the bulk of a
// wide rectangle as if the surface had 128-bit texels: every 16 bytes of a
// row take one texel whose value is the surface's own packed texel
// repeated four times. Only the remainders at the left and right that do
// not fill whole 16-byte units are cleared in the surface's own format.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class SurfaceState;
struct HvqResourceInfo;

/// A clear rectangle in pixels (the middle of a split: x and width in
/// 16-byte units).
struct ClearSplitRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

/// What the split asks of the surface and its main allocation.
struct ClearSplitSurface {
  bool hasAuxMode;
  uint32_t resourceType;
  /// Byte 12 bit 0, or else byte 11 bit 7, of the allocation's flag block.
  bool linearOrTiledFlag;
  uint32_t hardwareFormat;
  uint64_t baseWidth;
  uint32_t samples;
  uint32_t bitsPerPixel;
};

/// The figures of a surface viewed through \p state in \p info.
ClearSplitSurface clearSplitSurfaceOf(const SurfaceState& state, const HvqResourceInfo& info);

/// The split codes: which parts exist.
enum ClearSplitCode : uint32_t {
  kClearSplitMiddle = 0,
  kClearSplitLeftMiddle = 1,
  kClearSplitMiddleRight = 2,
  kClearSplitAll = 3,
  kClearSplitNone = 4,
};

/// Splits \p rect of mip \p level into the left remainder, the middle in
/// 16-byte units and the right remainder. kClearSplitNone (the whole
/// rectangle in \p left) unless "OGL_disableOptimizedClear" is clear, the
/// surface has no aux mode, all four channels (\p channelMask 0xF) are
/// written, the resource is of type 2 with the flag, the format is one the
/// 128-bit view can stand for, the base width is positive, the surface is
/// single-sampled at level 0 with a bits-per-pixel dividing 128, and the
/// rectangle is at least one 16-byte unit wide and has a middle; a split
/// with a remainder also needs 128 pixels of width. \p middle and \p right
/// are written for codes 0-3 only.
ClearSplitCode splitOptimizedClearRect(const ClearSplitRect& rect, uint32_t channelMask, uint32_t level,
                                       const ClearSplitSurface& surface, ClearSplitRect& left, ClearSplitRect& middle,
                                       ClearSplitRect& right);

/// The clear colour (four 32-bit components: float bits for normalised and
/// float formats, integers for integer ones) packed into one 32-bit texel of
/// \p hardwareFormat, sRGB-encoded first for the sRGB formats, and repeated
/// in the four dwords of \p out; 0 for a format without a packing.
void packReplicatedClearColor(const uint32_t (&color)[4], uint32_t hardwareFormat, uint32_t (&out)[4]);

} // namespace qa
