//===- hw/rectops/PixelDrawState.h - The fixed state of a pixel-draw rectangle ===//
//
// The pixel draws send their rectangle in window coordinates with the
// vertex stages off, so clipping, the viewport transform, culling, polygon
// modes and depth offset do not apply: the clip, strips-and-fans and
// raster commands are fixed, built from their load-time templates with
// the few edits the rectangle needs. The rest of the GL state (blending,
// masks, depth and stencil, the polygon stipple) comes from a private copy
// of the shadow images, of which a glBitmap tile edits the stipple and the
// debug setting "OGL_cullAtCC" the blend record.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/PixelDrawGeometry.h"

#include <cstdint>

namespace qa {

/// The clip command: clipping off, perspective divide off, the
/// non-perspective barycentrics when the fragment kernel uses them; with
/// \p cullWithoutVertexStage ("OGL_cullCLnoVS") clip mode 3 and clipping on.
void buildPixelDrawClip(uint32_t (&clip)[4], bool nonPerspectiveBarycentrics, bool cullWithoutVertexStage);

/// The strips-and-fans command without the viewport transform.
void buildPixelDrawStripsAndFans(uint32_t (&setup)[4]);

/// The raster command: scissor rectangle 0 on, no culling, solid fill, no
/// depth offset.
void buildPixelDrawRaster(uint32_t (&raster)[5]);

/// The stipple images of a glBitmap tile: the 33-dword pattern command, the
/// 2-dword offset command and the 2-dword windower command of the private
/// copy. The tile's rows go into the pattern, the offset lines it up with
/// the raster position and the windower enables the stipple.
struct BitmapStippleImages {
  uint32_t* pattern;
  uint32_t* offset;
  uint32_t* windower;
};
void applyBitmapStipple(const BitmapStippleImages& images, const PixelDrawTarget& target,
                        const BitmapLayout& layout, const BitmapTile& tile, const uint8_t* bitmap,
                        int64_t rasterX, int64_t rasterY);

/// The topology command (triangle strip) and the primitive command of the
/// rectangle's four vertices, \p instanceCount instances.
void buildPixelDrawPrimitive(uint32_t (&topology)[2], uint32_t (&primitive)[7], uint32_t instanceCount);

} // namespace qa
