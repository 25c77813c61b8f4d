// The selection and feedback render modes: glRenderMode, glFeedbackBuffer,
// glSelectBuffer, the name stack and glPassThrough (declared with the other
// entry points), the primitive callbacks that turn clipped captured
// primitives into hit or feedback records, and the records of the raster
// position and of the pixel operations.
//
// Feedback buffer: every word a float, tokens included; a vertex is x, y
// (GL_2D), with z (GL_3D), with the colour (GL_3D_COLOR), with texture
// coordinate 0 (GL_3D_COLOR_TEXTURE), or x, y, z, w, colour and texture
// coordinate (GL_4D_COLOR_TEXTURE). A word that does not fit is dropped
// and sets the overflow flag, so a record may be cut anywhere.
//
// Selection buffer: hit records of the name count k, the minimum and the
// maximum depth and the k names from the bottom of the stack. Depths in
// [0, 1] are stored scaled to 4294965000 (0xFFFFF708).
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// GL_PASS_THROUGH_TOKEN to GL_LINE_RESET_TOKEN.
constexpr float kPassThroughToken = 1792.0f;
constexpr float kPointToken = 1793.0f;
constexpr float kLineToken = 1794.0f;
constexpr float kPolygonToken = 1795.0f;
constexpr float kBitmapToken = 1796.0f;
constexpr float kDrawPixelToken = 1797.0f;
constexpr float kCopyPixelToken = 1798.0f;
constexpr float kLineResetToken = 1799.0f;

/// The full-scale selection depth.
constexpr uint32_t kSelectionDepthMax = 0xFFFFF708u;

/// Context creation: the callbacks of both modes; the first also sets the
/// feedback type to GL_2D.
void installFeedbackCallbacks(GlContext* ctx);
void installSelectionCallbacks(GlContext* ctx);

/// Hands each record of the immediate-mode record list, up to the end
/// word, to the active callback of its mode: points (mode 0), lines (1-3),
/// triangles (4-9), patches (14) when one is installed; other records are
/// skipped.
void walkCapturedPrimitives(GlContext* ctx);

/// A depth scaled by the depth buffer's selection scale, as a hit stores
/// it: 0 below 0, kSelectionDepthMax from 1 on, else v x 4294965000
/// rounded to nearest (ties to even) in double precision.
uint32_t selectionDepthWord(float v);

/// One hit for a record whose kept primitives span the normalised-device
/// depths [zmin, zmax]: extends the open hit record, or starts one.
void addSelectionHit(GlContext* ctx, float zmin, float zmax);
/// The hit of a valid raster position in selection mode: its window depth.
void addRasterPositionHit(GlContext* ctx);

/// The feedback records of glBitmap, glDrawPixels and glCopyPixels: their
/// token and the raster position as one vertex.
void writeBitmapFeedback(GlContext* ctx);
void writeDrawPixelsFeedback(GlContext* ctx);
void writeCopyPixelsFeedback(GlContext* ctx);

} // namespace qa
