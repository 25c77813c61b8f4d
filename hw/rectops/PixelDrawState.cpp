//===- hw/rectops/PixelDrawState.cpp - The fixed state of a pixel-draw rectangle ===//
#include "hw/rectops/PixelDrawState.h"

#include "hw/CommandTemplates.h"

#include <cstring>

namespace qa {
namespace {

// Clip dword 2.
constexpr uint32_t kClipNonPerspectiveBit = 1u << 8;
constexpr uint32_t kClipPerspectiveDivideDisableBit = 1u << 9;
constexpr uint32_t kClipModeShift = 13;
constexpr uint32_t kClipModeMask = 7u << kClipModeShift;
constexpr uint32_t kClipModeCullWithoutVertexStage = 3;
constexpr uint32_t kClipEnableBit = 1u << 31;

/// Strips-and-fans dword 1 bit 1.
constexpr uint32_t kViewportTransformBit = 1u << 1;

constexpr uint32_t kStippleOffsetFields = 0x1F1F;
constexpr uint32_t kWindowerStippleBit = 1u << 4;

constexpr uint32_t kTopologyTriangleStrip = 5;
constexpr uint32_t kRectangleVertices = 4;

// The byte count comes from the destination array, so the template named by the id must hold at
// least N dwords.
template <size_t N> void copyTemplate(uint32_t (&image)[N], TemplateId id) {
  std::memcpy(image, commandTemplate(id), sizeof image);
}

} // namespace

void buildPixelDrawClip(uint32_t (&clip)[4], bool nonPerspectiveBarycentrics, bool cullWithoutVertexStage) {
  copyTemplate(clip, TemplateId::ClipCommand);
  clip[2] |= kClipPerspectiveDivideDisableBit;
  if (nonPerspectiveBarycentrics)
    clip[2] |= kClipNonPerspectiveBit;
  // The old mode has to be cleared before 3 is ORed into bits 15:13, or leftover bits would mix
  // with it. The two bits set above are outside the mask and survive.
  if (cullWithoutVertexStage)
    clip[2] = (clip[2] & ~kClipModeMask) | kClipModeCullWithoutVertexStage << kClipModeShift | kClipEnableBit;
}

void buildPixelDrawStripsAndFans(uint32_t (&setup)[4]) {
  copyTemplate(setup, TemplateId::PrimitiveSetupCommand);
  setup[1] &= ~kViewportTransformBit;
}

void buildPixelDrawRaster(uint32_t (&raster)[5]) { copyTemplate(raster, TemplateId::RasterCommand); }

void applyBitmapStipple(const BitmapStippleImages& images, const PixelDrawTarget& target,
                        const BitmapLayout& layout, const BitmapTile& tile, const uint8_t* bitmap,
                        int64_t rasterX, int64_t rasterY) {
  // Dword 0 of the pattern command is its header, so the 32 rows start at dword 1. They are packed
  // in a local array that begins with the rows already in the private copy.
  uint32_t rows[32];
  std::memcpy(rows, images.pattern + 1, sizeof rows);
  // The skips are advanced on a copy of the layout, so the tile reads its own part of the bitmap
  // and the caller can reuse the layout for the next tile. A tile 32 pixels in adds 32 to
  // skipPixels.
  BitmapLayout tileLayout = layout;
  tileLayout.skipRows += tile.rowsSkipped;
  tileLayout.skipPixels += tile.pixelsSkipped;
  packBitmapStipple(target, tileLayout, tile.width, tile.height, bitmap, rows);
  std::memcpy(images.pattern + 1, rows, sizeof rows);
  // Only the two five-bit offset fields are replaced. The new value is ORed in unmasked, so it
  // must fit those fields.
  images.offset[1] = (images.offset[1] & ~kStippleOffsetFields) | bitmapStippleOffset(target, rasterX, rasterY);
  images.windower[1] |= kWindowerStippleBit;
}

void buildPixelDrawPrimitive(uint32_t (&topology)[2], uint32_t (&primitive)[7], uint32_t instanceCount) {
  copyTemplate(topology, TemplateId::TopologyCommand);
  topology[1] = kTopologyTriangleStrip;
  copyTemplate(primitive, TemplateId::DrawPrimitiveCommand);
  primitive[1] = 0;
  // Four vertices of a strip make the two triangles that cover the rectangle.
  primitive[2] = kRectangleVertices;
  primitive[3] = 0;
  primitive[4] = instanceCount;
  primitive[5] = primitive[6] = 0;
}

} // namespace qa
