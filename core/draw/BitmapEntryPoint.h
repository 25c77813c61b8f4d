// The pixel-draw rectangle glBitmap's GPU route builds, as glDrawPixels
// draws an image with it: one screen-aligned rectangle through the 3D
// pipeline with the vertex stages off, whose fragments run the generated
// fixed-function fragment program in its pixel-rectangle form, which
// samples the image on texture unit 13 at the coordinates the rectangle's
// colour attribute carries.
#pragma once

#include "hw/rectops/PixelDrawGeometry.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// Where a glDrawPixels colour image is drawn.
enum class PixelImageRoute : uint8_t {
  /// Through the 3D pipeline from a temporary texture.
  Gpu,
  /// On the CPU route, through the span pipeline.
  Cpu,
  /// Neither: the draw validation refused the draw and recorded its error.
  Refused,
};

/// The route of a colour image at the raster position under the current
/// state. An enabled assembly fragment program or a GLSL fragment stage
/// gives way to the generated program's pixel form for the image. The GPU
/// route needs a pipeline that takes triangle strips, no
/// mapped vertex-array buffer in the way and no advanced blend. Under
/// GL_FOG the rectangle's fragments are fogged on the GPU at the raster
/// position's fog distance. Runs the draw validation.
PixelImageRoute choosePixelImageRoute(GlContext* ctx);

/// Draws \p texture, a temporary 2D texture holding exactly a \p width x
/// \p height image in its level 0, with its first texel at window
/// (\p originX, \p originY) (the raster position, or where a clipped copy's
/// first pixel lands) under the pixel zoom: the rectangle's vertices with
/// the whole texture's coordinates,
/// the texture on unit 13 for the draw alone (whatever the context has on
/// that unit is restored afterwards, unused), the pixel-rectangle mode set
/// for the draw's validation and 0 again afterwards. When the open batch
/// wrote the texture's memory (a blit filled it), a serial-writing cache
/// flush goes before the rectangle. The caller owns the texture and frees
/// it after the call.
void setUpDrawPixelsRect(GlContext* ctx, TextureObject& texture, int32_t width, int32_t height, float originX,
                         float originY);

/// setUpDrawPixelsRect for a \p width x \p height image that is the part
/// of \p texture's level 0 between the coordinates \p source: its first
/// texel row at t0, its first column at s0. The texture is another
/// surface's memory, whose caches the caller has flushed already: no
/// flush for what the batch wrote into it.
void setUpDrawPixelsRectFrom(GlContext* ctx, TextureObject& texture, const PixelSourceCoordinates& source,
                             int32_t width, int32_t height, float originX, float originY);

} // namespace qa
