//===- memory/TextureCalc.h - Texture layout calculator ---------*- C++ -*-===//
//
// The texture layout calculator turns the description held in an
// HvqTextureInfo into a concrete memory layout: alignments, tile mode, mip
// tail, pitch, array pitch, mip offsets, size and allocation alignment. It is
// a polymorphic object with one variant per render-core family; the global
// context holds one shared instance and every layout, auxiliary-surface and
// offset request of the library goes through it. The calculator keeps no
// state between calls: every result lives in the texture info passed in.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_TEXTURECALC_H
#define QA_MEMORY_TEXTURECALC_H

#include "device/PlatformRecords.h"
#include "memory/PlatformParameters.h"
#include "memory/ResourceInfo.h"

#include <cstdint>

namespace qa {

/// The per-family layout calculator. Operations in slot order; each takes
/// the texture info being laid out.
class HvqTextureCalc {
public:
  virtual ~HvqTextureCalc() = default;

  /// Rows of one slice holding the whole mip chain of a 2D surface.
  virtual uint32_t computeSliceRows(HvqTextureInfo &tex) = 0;
  /// Fills lockSlicePitch, renderSlicePitch, arrayPitchRows and lodOffset
  /// for LODs 0 to maxLod.
  virtual void fillArrayPitchAndMipOffsets(HvqTextureInfo &tex) = 0;
  /// Byte offset of \p lod inside slice 0.
  virtual uint64_t getMipOffset(HvqTextureInfo &tex, uint32_t lod) = 0;
  /// Byte offset of the slot of \p lod inside the mip tail; 0 without a tail.
  virtual uint32_t getMipTailSlotOffset(HvqTextureInfo &tex, uint32_t lod) = 0;
  /// Position of the slot of \p lod inside the mip tail (bytes, rows,
  /// slices); nothing is written where the family has no tail.
  virtual void getMipTailSlotPosition(HvqTextureInfo &tex, uint32_t lod, uint32_t &x,
                                      uint32_t &y, uint32_t &z) = 0;
  /// Rows per slice after the family's volume rule.
  virtual uint32_t alignSliceRows(HvqTextureInfo &tex, uint32_t rows, uint32_t slices) = 0;
  /// Layouts by type: 0 on success, non-zero on failure.
  virtual int32_t layout1D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) = 0;
  virtual int32_t layout2D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) = 0;
  virtual int32_t layout3D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) = 0;
  virtual int32_t layoutCube(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) = 0;
};

/// The calculator of \p platform's render-core family. With \p reuse 0 one
/// user is counted and the global context's calculator is returned when it
/// holds one. Null when the allocation fails.
HvqTextureCalc *createTextureCalc(uint8_t reuse, PLATFORM platform);

/// Largest height, and width of anything but a buffer, the layouts take.
/// They hold a dimension in 32 bits, multiply it by up to 4 for interleaved
/// samples and align it to a tile; 2^29 leaves that room.
constexpr uint64_t kMaxLayoutExtent = uint64_t(1) << 29;

/// True when tex's width and height fit the layouts' 32-bit arithmetic.
bool extentFitsLayout(const HvqTextureInfo &tex);

/// Lays out one texture info in place: 0 success, 1 does not fit (or its
/// extent does not fit the layout), 2 the type is refused.
int32_t allocateTexture(HvqTextureCalc &calc, HvqTextureInfo &tex);

/// Turns an auxiliary texture info (hierarchical depth, control surface,
/// separate stencil) into a surface the common layout can place: 0 when it
/// was converted or needs nothing, 1 when the auxiliary surface cannot be
/// made or tex's extent does not fit the layout.
int32_t prepareAuxTexture(HvqTextureCalc &calc, HvqTextureInfo &tex);


/// Sample-aware width of one mip level: 2 and 4 interleaved samples double
/// the width, 8 and 16 quadruple it (rounded as the hardware does), then the
/// value is raised to and aligned up to \p align (0: unchanged).
uint32_t alignMipWidth(uint32_t width, uint32_t align, uint32_t samples);
/// Sample-aware height of one mip level: 4 and 8 samples double it, 16
/// quadruple it; then as alignMipWidth.
uint32_t alignMipHeight(uint32_t height, uint32_t align, uint32_t samples);
/// Block width, height and depth of \p format; 1 x 1 x 1 outside 1 to 395.
void getFormatBlockDims(HvqFormat format, uint32_t &width, uint32_t &height, uint32_t &depth);
/// Chooses horizontalAlignment, verticalAlignment and depthAlignment.
void selectAlignment(HvqTextureInfo &tex);
/// Final pitch, size and allocation alignment for \p rows rows of at least
/// \p pitch bytes: 0, or 1 when the layout does not fit.
int32_t fillPitchAndSize(HvqTextureCalc &calc, HvqTextureInfo &tex, uint64_t pitch,
                         uint64_t rows, const HvqResourceRestrictions &restrictions);
/// First LOD of the mip tail of a tiled-resource texture (all ones: none).
void computeMipTailStartLod(HvqTextureInfo &tex);
/// Byte offset of \p lod of a one-dimensional texture (families 12 and up).
uint64_t getMipOffset1D(HvqTextureInfo &tex, uint32_t lod);
/// Layout of a multi-plane (YUV) format: as fillPitchAndSize, or 1 for a
/// format without a plane arrangement.
int32_t layoutPlanar(HvqTextureCalc &calc, HvqTextureInfo &tex,
                     HvqResourceRestrictions &restrictions);
/// Takes the first requested tiling a planar surface can use; the tall and
/// wide tilings need each checked row count to meet the plane row alignment.
void selectPlanarTileMode(HvqTextureInfo &tex, uint32_t firstRows, bool checkFirst,
                          uint32_t chromaRows, bool checkChroma);
/// Writes the planes' (x bytes, y rows) positions into the plane view.
void fillPlaneOffsets(HvqTextureInfo &tex);

} // namespace qa

#endif // QA_MEMORY_TEXTURECALC_H
