// The raster position: glRasterPos runs one vertex through the
// fixed-function transform, lighting, texture-coordinate generation and
// clipping on the CPU, whatever program is bound, and glWindowPos takes
// window coordinates directly. Nothing is sent to the GPU; the pixel
// operations and the state queries read the record, and in selection mode
// a valid position adds a hit.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// The core of every glRasterPos form: \p count (2, 3 or 4) components
/// given, z = 0 and w = 1 where absent. A position outside the view volume
/// or behind an enabled user clip plane, or with a clip w of 0, is left
/// invalid; its colours, distance and texture coordinates are still
/// written, its window coordinates keep their former values.
void setRasterPosition(GlContext* ctx, uint32_t count, float x, float y, float z, float w);

/// The core of every glWindowPos form: \p count (2 or 3) floats of \p v.
/// The depth is mapped into the depth range (clamped to [0, 1] first);
/// the position is always valid.
void setWindowPosition(GlContext* ctx, const float* v, uint32_t count);

/// The eye-space vertex and normal the lighting of a raster position reads.
struct RasterVertex {
  float eye[4];
  float normal[3];
};

/// Front-material lighting of the eight lights: writes \p colour and the
/// red, green and blue of \p secondary (its alpha is left alone).
void lightRasterPosition(GlContext* ctx, const RasterVertex& vertex, float colour[4], float secondary[4]);

/// Display-list replay: the floats a list node holds.
void replayRasterPos2f(GlContext* ctx, const float* values);
void replayRasterPos3f(GlContext* ctx, const float* values);
void replayRasterPos4f(GlContext* ctx, const float* values);
void replayWindowPos2f(GlContext* ctx, const float* values);
void replayWindowPos3f(GlContext* ctx, const float* values);

} // namespace qa
