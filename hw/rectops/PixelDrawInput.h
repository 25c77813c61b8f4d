//===- hw/rectops/PixelDrawInput.h - The pixel draws' vertex input ---------===//
//
// glBitmap, glDrawPixels and glCopyPixels draw one screen-aligned rectangle
// with the vertex stages off: vertex fetch writes the rectangle's own
// vertex record straight into the entries the set-up backend reads, so the
// record's layout is fixed here once, with the commands that describe it
// to the hardware, the clip viewport of a window-coordinate draw and the
// URB allocation of a pipeline whose only geometry stage is vertex fetch.
//
// The encoders fill caller-owned command images; they neither reserve
// batch space nor touch shared state, so the pipeline that emits them
// decides where they go.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct BlitVertexFetchRecord;
struct GpuContextState;

/// One vertex of a pixel-draw rectangle, 45 floats: window position
/// (w = 1), colour (the source coordinates for the image draws), secondary
/// colour, fog coordinate and the texture coordinates of units 0-7.
struct PixelDrawVertex {
  float position[4];
  float colour[4];
  float secondaryColour[4];
  float fogCoordinate;
  float texCoord[8][4];
};
static_assert(sizeof(PixelDrawVertex) == 180, "the vertex buffer's pitch is the record's size");

/// The rectangle: four vertices in strip order (x0, y0), (x1, y0),
/// (x0, y1), (x1, y1).
struct PixelDrawRect {
  PixelDrawVertex vertex[4];
};
static_assert(sizeof(PixelDrawRect) == 720, "four vertices fill the vertex buffer");

constexpr uint32_t kPixelDrawVertexPitch = sizeof(PixelDrawVertex);
constexpr uint32_t kPixelDrawRectBytes = sizeof(PixelDrawRect);

/// Writes the rectangle's window positions, z and w = 1 at every corner,
/// in strip order; the other attributes are left as they are.
void setPixelDrawCorners(PixelDrawRect& rect, float x0, float x1, float y0, float y1, float z);

/// The vertex-elements command: the vertex header stored as zeros, then
/// the twelve attribute elements of PixelDrawVertex read from vertex
/// buffer 0 (the fog coordinate's element stores component 0 only).
constexpr uint32_t kPixelDrawVertexElementsDwords = 27;
void buildPixelDrawVertexElements(uint32_t (&command)[kPixelDrawVertexElementsDwords]);

/// The clip viewport of a window-coordinate draw over a \p width x
/// \p height framebuffer: no scaling, the unit guard band and the
/// framebuffer's pixel range (upper bounds inclusive).
constexpr uint32_t kPixelDrawClipViewportDwords = 16;
void buildPixelDrawClipViewport(uint32_t (&state)[kPixelDrawClipViewportDwords], uint32_t width,
                                uint32_t height);

/// The figures of the vertex stage's URB entries: the entry size in
/// 64-byte units, the count and the start of the vertex stage's and of the
/// other stages' share, in chunks.
struct PixelDrawUrbRecord {
  uint32_t entryCount;
  uint32_t entrySize;
  uint32_t vertexStart;
  uint32_t otherStart;
};

/// The four URB allocation commands, vertex, hull, domain, geometry, two
/// dwords each: the vertex stage's entries (a size of at least 8 when the
/// count is not a multiple of 8), none for the others.
constexpr uint32_t kPixelDrawUrbDwords = 8;
void buildPixelDrawUrbCommands(uint32_t (&commands)[kPixelDrawUrbDwords], const PixelDrawUrbRecord& record);

//===-- Emission into the open batch ---------------------------------------===//
//
// The batch's room is the caller's: the pixel-draw pipeline checks it once
// before its first command.

/// The vertex-elements command, then what the last draw left on of
/// instancing and system-generated values turned off (\p lastDraw).
void emitPixelDrawFixedState(GpuContextState& gpu, const BlitVertexFetchRecord& lastDraw);

/// Copies \p rect into the internal vertex buffer at its use offset,
/// advances the offset and appends the vertex-buffer command reading it
/// (the buffer relocated for reading).
void uploadPixelDrawVertices(GpuContextState& gpu, const PixelDrawRect& rect);

/// The clip viewport of a \p width x \p height draw framebuffer in the
/// dynamic-state heap with its pointer command; answers (height - 1,
/// width - 1).
struct PixelDrawViewportExtent {
  float yMax, xMax;
};
PixelDrawViewportExtent computePixelDrawViewport(GpuContextState& gpu, uint32_t width, uint32_t height);

/// The URB allocation commands of \p record; the URB state of the next
/// ordinary draw is marked dirty.
void emitPixelDrawUrbState(GpuContextState& gpu, const PixelDrawUrbRecord& record);

} // namespace qa
