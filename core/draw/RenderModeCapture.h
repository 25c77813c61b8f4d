// The capture behind the selection and feedback render modes. In GL_SELECT
// and GL_FEEDBACK every draw still runs on the GPU, with rasterisation
// discarded, while stream output writes the vertex outputs the records
// need into a capture buffer. After the draw the buffer is mapped, and the
// render-mode callbacks clip each captured point, segment and triangle on
// the CPU against the view volume and the user clip planes.
//
// Captured vertex layout: output count x 16 bytes a vertex, in the order
// of the output slots: the clip-space position, then the colour, then
// texture coordinate 0, four floats each. Strips, loops and fans arrive
// expanded: a segment is a pair of captured vertices, a triangle a triple.
//
// Clipping works in clip coordinates: a plane (a, b, c, d) keeps a position
// v when a v.x + b v.y + c v.z + d v.w >= 0, cut vertices are interpolated
// in clip space, and positions are divided by w only once clipping is done.
// A vertex behind the eye (w < 0) can therefore never be mirrored into the
// view volume, and no division by a w of 0 is made.
#pragma once

#include "core/resources/BufferStore.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// Bytes a draw reserves for each of its vertices: three outputs of three
/// captured vertices (a strip vertex may open three triangles).
constexpr uint64_t kCaptureBytesPerVertex = 144;
/// Outputs of one captured vertex, at most.
constexpr uint32_t kCaptureMaxOutputs = 3;
/// The vertex-output slots of the captured outputs.
constexpr uint32_t kCaptureSlotPosition = 0;
constexpr uint32_t kCaptureSlotColour = 2;
constexpr uint32_t kCaptureSlotTexCoord0 = 7;
/// Six view-volume planes and up to eight user planes.
constexpr uint32_t kMaxClipPlanes = 14;
/// A triangle cut by every plane: three vertices and one per plane.
constexpr uint32_t kMaxClippedVertices = 3 + kMaxClipPlanes;
/// Floats of one clipper vertex: its outputs.
constexpr uint32_t kClipVertexFloats = 4 * kCaptureMaxOutputs;

/// The select/feedback capture of one context.
struct RenderModeCapture {
  /// Set up: selection or feedback mode, not suppressed by transform
  /// feedback.
  uint8_t active;
  /// Bytes the capture buffer holds; never shrinks.
  uint32_t capacity;
  /// Captured outputs a vertex, 1 to 3, and their output slots.
  uint32_t outputCount;
  uint32_t outputSlots[kCaptureMaxOutputs];
  /// The GPU allocation stream output writes, and whether it has a block.
  resources::BufferStore captureBuffer;
  uint8_t allocated;
  /// The captured data while mapped after a draw.
  const float* capturedVertices;
  /// kMaxClippedVertices clipper vertices, owned while active.
  float* scratch;

  /// glRenderMode entering GL_SELECT or GL_FEEDBACK.
  static void begin(GlContext* ctx);
  /// glRenderMode entering GL_RENDER; nothing when no capture was begun.
  static void end(GlContext* ctx);
  /// Room for a draw of \p vertexCount vertices; false (GL_OUT_OF_MEMORY
  /// recorded) when the buffer cannot be had: that draw delivers nothing.
  static bool reserve(GlContext* ctx, uint64_t vertexCount);
  /// Before the draw: the stream-output buffer marked for emission and
  /// the buffer unmapped for the GPU.
  static void stampForCapture(GlContext* ctx);
  /// Before the draw: one stream-output declaration per captured output.
  static void bindOutputs(GlContext* ctx);
  /// After the draw: the captured vertices mapped for reading.
  static void mapResults(GlContext* ctx);
};

/// Made zero-filled at context creation; the end of an active capture and
/// the record freed at destruction.
RenderModeCapture* createRenderModeCapture();
void destroyRenderModeCapture(GlContext* ctx);

/// The capture is set up: draws are captured and their records delivered.
bool renderModeCaptureDelivers(const GlContext* ctx);

/// Before a captured draw of \p vertexCount vertices: reserve, stamp and
/// bind the outputs. False when the capture buffer cannot be had: the draw
/// is dropped (its rasterisation is discarded anyway) and delivers nothing.
bool prepareCapturedDraw(GlContext* ctx, uint64_t vertexCount);
/// After it: the results mapped and one record {mode, 0, vertex count}
/// walked through the active callbacks; the record list is left empty.
void deliverCapturedDraw(GlContext* ctx, uint32_t mode, uint32_t vertexCount);
/// The same around an immediate-mode flush, whose own records are walked.
void deliverCapturedFlush(GlContext* ctx);

/// The view volume, then each enabled user clip plane (lowest first) taken
/// to clip space through the inverse transpose of the projection.
struct ClipPlaneSet {
  float planes[kMaxClipPlanes][4];
  uint32_t count;
};
ClipPlaneSet buildClipPlaneSet(GlContext* ctx);

/// The clippers read captured vertices by index and leave what survives in
/// \p scratch as clipper vertices 0, 1, ...: the position divided by its w
/// (x/w, y/w, z/w, 1), then the other outputs.
/// 1 when the point is kept (scratch vertex 0), else 0.
uint32_t clipCapturedPoint(const float* captured, float* scratch, uint32_t index, const ClipPlaneSet& planes,
                           uint32_t outputCount);
/// 2 when part of the segment is kept (scratch 0 on A's side, 1 on B's),
/// else 0.
uint32_t clipCapturedLine(const float* captured, float* scratch, uint32_t a, uint32_t b, const ClipPlaneSet& planes,
                          uint32_t outputCount);
/// The vertex count of the clipped polygon, in boundary order starting
/// from the triangle's first kept vertex; 0 when nothing is left.
uint32_t clipCapturedTriangle(const float* captured, float* scratch, uint32_t a, uint32_t b, uint32_t c,
                              const ClipPlaneSet& planes, uint32_t outputCount);

} // namespace qa
