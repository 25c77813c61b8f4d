// The common core of the texture clears: the clear value packed once into
// the texel of the texture's format (by the clear packer where it has a row
// for the format, else converted into the stored texel as an upload of
// that one pixel would be) and written into a region of one level
// (layers, cube faces or slices counted by z). The GPU draws the region
// where it can (TextureClearOnGpu.h); every other clear takes the CPU
// path, into a level's system-memory copy where it lives in one, else
// through a mapping of the storage's memory. Only stored texels are
// written: the region is clipped to the stored image (a bordered level's
// border is never stored), texels are written as far apart as the
// level's layout stores them, and every sample of a multisample texel is
// written where the storage keeps it (a slice of its own per sample for
// colour, side by side in each slice for depth and stencil layouts).
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// Clears the region of \p level to the value \p data holds (zeros for
/// null). The caller has validated the texture, the level, the region and
/// the codes. False when the storage's memory cannot be mapped (nothing is
/// written).
bool clearTextureImageCommon(GlContext* ctx, TextureObject* texture, uint32_t level, int32_t x, int32_t y,
                             int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format,
                             uint32_t type, const void* data);

} // namespace qa
