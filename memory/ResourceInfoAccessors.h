//===- memory/ResourceInfoAccessors.h - Queries of a laid-out resource ----===//
//
// The rest of the driver never reads an HvqResourceInfo's records directly:
// kernel-buffer allocation asks for its size and alignment, surface-state
// encoding for pitch, tiling, alignments, array pitch and auxiliary offsets,
// texture and blit code for mip sizes and subresource offsets, and image-view
// code edits clones through the setters. Plain queries read the main texture
// info; the rest compute their answer. None of them fails.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_RESOURCEINFOACCESSORS_H
#define QA_MEMORY_RESOURCEINFOACCESSORS_H

#include "memory/ResourceInfo.h"
#include "memory/SubresourceOffsets.h"

#include <cstdint>

namespace qa {

// Plain queries of the main surface.
HvqResourceType getResourceType(const HvqResourceInfo &info);
HvqFormat getResourceFormat(const HvqResourceInfo &info);
int32_t getBitsPerPixel(const HvqResourceInfo &info);
uint64_t getBaseWidth(const HvqResourceInfo &info);
uint64_t getBaseWidth64(const HvqResourceInfo &info);
uint32_t getBaseHeight(const HvqResourceInfo &info);
uint32_t getDepth(const HvqResourceInfo &info);
uint32_t getMaxLod(const HvqResourceInfo &info);
uint32_t getArraySize(const HvqResourceInfo &info);
/// The allocation alignment handed to the kernel buffer allocation.
uint32_t getBaseAlignment(const HvqResourceInfo &info);
uint64_t getPitch(const HvqResourceInfo &info);
uint32_t getNumSamples(const HvqResourceInfo &info);
uint32_t getSampleLayout(const HvqResourceInfo &info);
uint64_t getMainSurfaceSize(const HvqResourceInfo &info);
uint64_t getRenderSlicePitch(const HvqResourceInfo &info);
/// The auxiliary surface's pitch.
uint64_t getAuxSurfaceInfoValue(const HvqResourceInfo &info);
/// Flag laidOutAlt as 0 or 1.
uint32_t getLaidOutAlt(const HvqResourceInfo &info);
/// Horizontal offset (bytes) of plane 1 to 3 of a planar surface.
uint64_t getPlaneXOffset(const HvqResourceInfo &info, uint32_t plane);
/// Vertical offset (rows) of plane 1 to 3 of a planar surface.
uint64_t getPlaneOffsetEntry(const HvqResourceInfo &info, uint32_t plane);

/// Copies the main surface's flag block out of / into \p info.
void getResourceFlags(HvqResourceFlags &out, const HvqResourceInfo &info);
void copyResourceFlags(HvqResourceInfo &info, const HvqResourceFlags &flags);

// Setters for clones made for image views: each stores into the main
// surface and nothing else.
void setPitch(HvqResourceInfo &info, uint64_t pitch);
void setBaseWidth(HvqResourceInfo &info, uint64_t width);
void setBaseHeight(HvqResourceInfo &info, uint32_t height);
void setDepth(HvqResourceInfo &info, uint32_t depth);
void setResourceType(HvqResourceInfo &info, HvqResourceType type);
void setArraySize(HvqResourceInfo &info, uint32_t arraySize);
void setMaxLod(HvqResourceInfo &info, uint32_t maxLod);

/// Size of the kernel buffer that backs the resource: main plus auxiliary.
uint64_t getTotalSize(const HvqResourceInfo &info);
uint64_t getAllocationSize(const HvqResourceInfo &info);
/// 2 stencil tiling, 0 wide tiles, 1 tall (or tiled-resource) tiles, 3 linear.
uint32_t getTilingMode(const HvqResourceInfo &info);
/// Aligned width and height of \p lod in the units surface states use.
uint32_t getMipWidth(const HvqResourceInfo &info, uint32_t lod);
uint32_t getMipHeight(const HvqResourceInfo &info, uint32_t lod);
/// Distance between array slices in rows.
uint32_t getArrayPitch(const HvqResourceInfo &info);
uint32_t getAuxAwareArrayPitch(const HvqResourceInfo &info);
/// Pitch in tiles (0 for linear surfaces).
uint32_t getPitchInTiles(const HvqResourceInfo &info);
uint32_t getAuxAwarePitchInTiles(const HvqResourceInfo &info);
/// Alignments in elements (compression blocks where the family counts so).
uint32_t getHorizontalAlignment(const HvqResourceInfo &info);
uint32_t getVerticalAlignment(const HvqResourceInfo &info);
uint32_t getAuxAwareHorizontalAlignment(const HvqResourceInfo &info);
uint32_t getAuxAwareVerticalAlignment(const HvqResourceInfo &info);
/// Byte offset and size of auxiliary part \p kind (0 surface, 1 extra
/// block, 2 whole auxiliary surface) inside the resource's buffer.
uint64_t getAuxOffset(const HvqResourceInfo &info, uint32_t kind);
uint64_t getAuxSize(const HvqResourceInfo &info, uint32_t kind);
uint64_t getAuxSizeForState(const HvqResourceInfo &info, uint32_t kind);

/// What one surface-state encoding reads of its main resource, in one
/// query: each field is the answer of the accessor of the same name.
struct HvqSurfaceStateLayout {
  HvqResourceFlags flags;
  uint64_t baseWidth;
  uint32_t baseHeight;
  uint64_t pitch;
  uint32_t numSamples;
  uint32_t horizontalAlignment;
  uint32_t verticalAlignment;
  uint32_t arrayPitch;
};
void getSurfaceStateLayout(const HvqResourceInfo &info, HvqSurfaceStateLayout &out);

/// What it reads of its auxiliary resource: getAuxOffset(info, 0),
/// getAuxAwarePitchInTiles and getAuxAwareArrayPitch.
struct HvqAuxStateLayout {
  uint64_t auxOffset;
  uint32_t auxAwarePitchInTiles;
  uint32_t auxAwareArrayPitch;
};
void getAuxStateLayout(const HvqResourceInfo &info, HvqAuxStateLayout &out);

/// Offsets of one subresource: 0, or 1 when the request is refused or a
/// part fails (outputs of a refused request are left unwritten).
int32_t getSubresourceOffset(HvqResourceInfo &info, HvqOffsetRequest &req);
/// The standard-layout offset of a plane of a separately laid-out planar
/// resource; plane 0 with a whole-resource request answers the planes' total.
int32_t getPlanarSubresourceOffset(HvqResourceInfo &info, HvqOffsetRequest &req);

} // namespace qa

#endif // QA_MEMORY_RESOURCEINFOACCESSORS_H
