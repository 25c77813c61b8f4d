// CPU culling of large indexed triangle draws against the view frustum.
//
// A draw qualifies when its vertex stage only transforms one position
// attribute (3 floats in a buffer) by one matrix uniform, its 16-bit
// indices lie in an element buffer and nothing else can see the culled
// triangles: no transform feedback, no primitives-counting query, no depth
// clamping, both polygon modes GL_FILL. Its boxes — one per chunk of S
// indices and one for the whole draw — are built once from the buffers'
// bytes and stay valid while neither buffer's content generation changes;
// a buffer the GPU may have written, or one mapped by the application,
// never qualifies. Every read of the build stays inside the buffers: a draw
// whose indices or positions lie outside them is drawn normally.
//
// Every path that does not cull ends in the ordinary indexed draw; no GL
// error is ever recorded here.
#pragma once

#include "core/draw/BboxDrawCache.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct BufferObject;
struct GlContext;

namespace draw {

/// A plane a·x + b·y + c·z + d, normalised, with its p-vertex corner code
/// (a ≥ 0) | (b ≥ 0) << 1 | (c ≥ 0) << 2.
struct BboxPlane {
  float a, b, c, d;
  uint32_t corner;
};

/// w+x, w−x, w+y, w−y, w+z, w−z of clip = M × position.
struct BboxFrustum {
  BboxPlane planes[6];
};

/// The planes of the column-major 4×4 \p matrix: the fourth row plus or
/// minus each of the first three, scaled by 1 / sqrt(a² + b² + c²) (the
/// sum in single precision, root and reciprocal in double, the factor and
/// the products in single).
void bboxFrustumPlanes(const float matrix[16], BboxFrustum& frustum);

/// Some plane has the whole box on its negative side (its p-vertex is
/// outside).
bool bboxOutside(const BboxFrustum& frustum, const BboxCorners& box);
/// No plane has the box's n-vertex outside: the box is inside all planes.
bool bboxInside(const BboxFrustum& frustum, const BboxCorners& box);

/// What the build reads.
struct BboxBuildSource {
  /// The draw's first index; \p indexCount 16-bit indices are readable.
  const uint16_t* indices;
  uint32_t indexCount;
  /// The position data from the buffer's start, \p positionBytes readable.
  const uint8_t* positions;
  uint64_t positionBytes;
  /// Offset of the first position and the distance between positions.
  uint64_t positionOffset;
  uint32_t stride;
  uint32_t splitSize;
  bool degenerateDetection;
};

/// The chunks of S indices (the last one the remainder) with their boxes
/// and the draw's box. False, with the entry invalid, when a position read
/// would pass \p positionBytes or the chunk array cannot be had; true with
/// the entry valid.
bool buildBboxChunks(BboxDrawEntry& entry, const BboxBuildSource& source);

/// A range of the draw to draw: byte offset of its first index in the
/// element buffer and its index count.
struct BboxRun {
  uint32_t offset;
  uint32_t count;
};

/// Receives the runs of one culled draw.
struct BboxRunSink {
  void (*draw)(void* user, const BboxRun& run);
  void* user;
};

/// The clip algorithms of OGL_bboxOptClipAlgorithm.
enum BboxClipAlgorithm : int32_t {
  kBboxWholeThenChunks = 0,
  kBboxNoCulling = 1,
  kBboxChunksOnly = 2,
  kBboxCullAll = 3,
};

/// Culls one built draw whose first index is \p indicesOffset bytes into
/// the element buffer: sends the ranges to draw to \p sink (the whole range
/// as one run when nothing is culled) and moves the entry's score.
void cullBboxDraw(BboxDrawEntry& entry, const BboxFrustum& frustum, int32_t algorithm, uint32_t splitSize,
                  uint32_t indicesOffset, const BboxRunSink& sink);

/// The glDrawElements family's front end after validateDrawCall: culls a
/// qualifying draw, else draws it with the ordinary indexed set-up.
void drawElementsFrontEnd(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const void* indices,
                          GLint baseVertex);

/// glBufferSubData's notice, before the data is written: the entries that
/// index \p buffer and overlap [offset, offset + size) are invalidated; a
/// write of an entry's whole index range rebuilds its boxes from \p data at
/// once when the entry culls well and the GPU lags.
void onBufferSubDataForBbox(GlContext* ctx, BufferObject* buffer, const void* data, GLintptr offset,
                            GLsizeiptr size);

} // namespace draw
} // namespace qa
