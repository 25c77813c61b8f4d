// The select/feedback capture around draws and the CPU clipping of what it
// captured.
#include "core/draw/RenderModeCapture.h"

#include "core/arb/FixedFunctionDerivedState.h"
#include "core/context/ContextDefaults.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/SelectionFeedback.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/StreamOutputHooks.h"

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

/// The allocation kind of capture buffers.
constexpr uint32_t kCaptureUsageKind = 50;

// A row (a, b, c, d) keeps the points where ax + by + cz + dw is at least 0. The first row gives w
// - x, so x = 2 with w = 1 yields -1 and lies outside. The rows bound x, y and z in turn, upper
// limit before lower.
constexpr float kViewVolumePlanes[6][4] = {
    {-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1},
};

RenderModeCapture* captureOf(GlContext* ctx) { return ctx->renderModeCapture; }

/// Captured outputs by render mode and feedback type: selection and the
/// position-only types take the position, GL_3D_COLOR adds the colour,
/// the texture types texture coordinate 0.
uint32_t outputCountFor(const GlContext* ctx) {
  // The result also sets the stride of a captured vertex, four floats per output. The comparison
  // below relies on GL_4D_COLOR_TEXTURE following GL_3D_COLOR_TEXTURE, so both take three outputs.
  if (ctx->renderMode != kGlFeedback)
    return 1;
  if (ctx->feedback.type >= kGl3DColorTexture)
    return 3;
  return ctx->feedback.type == kGl3DColor ? 2 : 1;
}

// Allocates capture.capacity bytes, so growCapacity must have set the size first. Failure is
// recorded as GL_OUT_OF_MEMORY and leaves allocated at 0.
bool allocateCaptureBuffer(GlContext* ctx, RenderModeCapture& capture) {
  resources::StoreContext stores = storeContextFor(ctx);
  KernelBuffer* kernelBuffer = nullptr;
  capture.allocated = resources::allocateBufferStore(stores, kCaptureUsageKind, capture.captureBuffer,
                                                     capture.capacity, nullptr, &kernelBuffer, false, false)
                          ? 1
                          : 0;
  if (!capture.allocated)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return capture.allocated != 0;
}

// The capacity is kept, so the next allocation has the same size. The vertex pointer is cleared
// because it points into the store being released.
void releaseCaptureBuffer(GlContext* ctx, RenderModeCapture& capture) {
  if (!capture.allocated)
    return;
  resources::StoreContext stores = storeContextFor(ctx);
  resources::releaseBufferStore(stores, capture.captureBuffer);
  capture.allocated = 0;
  capture.capturedVertices = nullptr;
}

/// Grows the capacity to \p bytes, letting a smaller buffer go.
void growCapacity(GlContext* ctx, RenderModeCapture& capture, uint64_t bytes) {
  // The capacity never shrinks here. When it does grow, the old buffer and its contents are gone
  // and allocated is 0, so the caller has to allocate again before using the buffer.
  if (bytes <= capture.capacity)
    return;
  releaseCaptureBuffer(ctx, capture);
  capture.capacity = uint32_t(bytes);
}

// Combines the capture's wish with the application's own enable. Ending a capture with false
// therefore leaves discard on if the application had enabled it.
void requestRasterizerDiscard(GlContext* ctx, bool discard) {
  const bool applicationDiscard = (ctx->raster.enables & CapRasterizerDiscard) != 0;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::RasterizerDiscard, discard || applicationDiscard ? 1 : 0);
}

// --- Clipping ---------------------------------------------------------------

float planeDistance(const float* plane, const float* v) {
  // Not a true length, since planes are not normalised; the clippers use only its sign and the
  // ratio of two distances to the same plane.
  return plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] + plane[3] * v[3];
}

/// A clipper vertex: the captured outputs, the position still in clip
/// space.
struct ClipVertex {
  // Sized for the largest output count; only the first 4 * outputCount floats carry data.
  float v[kClipVertexFloats];
};

ClipVertex loadVertex(const float* captured, uint32_t index, uint32_t outputCount) {
  // Captured vertices are tightly packed: with two outputs, vertex 5 starts at float 40. The zero
  // initialisation gives outputs that were not captured a defined value.
  ClipVertex out{};
  std::memcpy(out.v, captured + size_t(index) * 4 * outputCount, 4 * outputCount * sizeof(float));
  return out;
}

/// The point where the edge from the inside vertex \p in to the outside
/// vertex \p out meets the plane, every output interpolated alike. Always
/// computed from the inside vertex, so that an edge cut from either end
/// gives the same point.
ClipVertex cutEdge(const ClipVertex& in, float dIn, const ClipVertex& out, float dOut, uint32_t outputCount) {
  // With dIn at least 0 and dOut negative, the divisor is positive and t lies between 0 and 1. For
  // dIn = 1 and dOut = -3, t is 0.25, a quarter of the way from the inside vertex.
  const float t = dIn / (dIn - dOut);
  ClipVertex cut;
  for (uint32_t i = 0; i < 4 * outputCount; ++i)
    cut.v[i] = in.v[i] + t * (out.v[i] - in.v[i]);
  return cut;
}

/// Writes \p vertex to scratch slot \p slot with its position divided by
/// w; false for a w that is not positive (only a vertex at the eye itself
/// gets through every plane with it).
bool emitVertex(float* scratch, uint32_t slot, const ClipVertex& vertex, uint32_t outputCount) {
  const float w = vertex.v[3];
  // Written as a negated comparison so that a NaN w is refused too.
  if (!(w > 0.0f))
    return false;
  // Scratch slots have a fixed stride of kClipVertexFloats whatever the output count, unlike the
  // packed captured vertices.
  float* out = scratch + size_t(slot) * kClipVertexFloats;
  std::memcpy(out, vertex.v, 4 * outputCount * sizeof(float));
  // Only the position is divided; colour and texture coordinates stay as copied. A position (2, 4,
  // 1, 2) becomes (1, 2, 0.5, 1), so the clip-space w is no longer available from scratch.
  if (w != 1.0f) {
    out[0] = vertex.v[0] / w;
    out[1] = vertex.v[1] / w;
    out[2] = vertex.v[2] / w;
    out[3] = 1.0f;
  }
  return true;
}

} // namespace

// --- The capture ------------------------------------------------------------

RenderModeCapture* createRenderModeCapture() {
  // Zeroed memory is the valid idle state: inactive, no buffer, no scratch. A failed allocation
  // gives null, which begin() and end() treat as having no capture.
  return static_cast<RenderModeCapture*>(std::calloc(1, sizeof(RenderModeCapture)));
}

void destroyRenderModeCapture(GlContext* ctx) {
  RenderModeCapture* capture = captureOf(ctx);
  if (!capture)
    return;
  // The store is released first, while the structure describing it still exists. Clearing the
  // context's pointer at the end makes a second call harmless.
  releaseCaptureBuffer(ctx, *capture);
  std::free(capture->scratch);
  std::free(capture);
  ctx->renderModeCapture = nullptr;
}

bool renderModeCaptureDelivers(const GlContext* ctx) {
  const RenderModeCapture* capture = ctx->renderModeCapture;
  return capture && capture->active;
}

bool prepareCapturedDraw(GlContext* ctx, uint64_t vertexCount) {
  // The order matters: reserving may replace the buffer, stamping then drops its CPU mapping, and
  // the outputs are declared last. False means that no buffer is available and the error is
  // already recorded.
  if (!RenderModeCapture::reserve(ctx, vertexCount))
    return false;
  RenderModeCapture::stampForCapture(ctx);
  RenderModeCapture::bindOutputs(ctx);
  return true;
}

void deliverCapturedDraw(GlContext* ctx, uint32_t mode, uint32_t vertexCount) {
  RenderModeCapture::mapResults(ctx);
  // Leaves the list holding just this draw, one primitive from vertex 0 and the end marker the
  // walk stops at. If either append fails, nothing is walked. The second rewind keeps these
  // records out of the next delivery.
  rewindPrimitiveRecords(ctx);
  if (appendPrimitiveRecord(ctx, PrimitiveRecord{mode, 0, vertexCount}) &&
      appendPrimitiveRecord(ctx, PrimitiveRecord{kPrimitiveListEnd, 0, 0}))
    walkCapturedPrimitives(ctx);
  rewindPrimitiveRecords(ctx);
}

void deliverCapturedFlush(GlContext* ctx) {
  // Unlike deliverCapturedDraw, this walks the primitive records already gathered and does not
  // rewind them.
  RenderModeCapture::mapResults(ctx);
  walkCapturedPrimitives(ctx);
}

void RenderModeCapture::begin(GlContext* ctx) {
  RenderModeCapture* capture = captureOf(ctx);
  const TransformFeedbackObject* xfb = ctx->currentTransformFeedback;
  // While the application's transform feedback is capturing, this returns before touching stream
  // output, the buffer or the discard state.
  if (!capture || (xfb && xfb->capturing()))
    return;
  // Sized so that an immediate-mode flush at its limit fits without growing. If the allocation
  // below fails, begin() still goes on, and reserve() tries again before a draw.
  growCapacity(ctx, *capture, uint64_t(immediateStore(ctx).flushLimit) * kCaptureBytesPerVertex);
  if (!capture->allocated)
    allocateCaptureBuffer(ctx, *capture);
  if (!capture->scratch)
    capture->scratch = static_cast<float*>(std::calloc(kMaxClippedVertices, kClipVertexFloats * sizeof(float)));
  // Returning before active is set means that end() will have nothing to undo.
  if (!capture->scratch) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  capture->active = 1;
  // Fixed here for the whole capture, because stream output, the clippers' stride and the
  // declarations must agree on it.
  capture->outputCount = outputCountFor(ctx);
  static constexpr uint32_t kSlots[kCaptureMaxOutputs] = {kCaptureSlotPosition, kCaptureSlotColour,
                                                         kCaptureSlotTexCoord0};
  // All the slots are copied, but bindOutputs reads only the first outputCount of them, so
  // position alone or position and colour are simply prefixes of this list.
  std::memcpy(capture->outputSlots, kSlots, sizeof kSlots);
  if (GpuContextState* gpu = draw::gpuState(ctx)) {
    setupCaptureStreamOutput(*gpu, capture->outputCount);
    enableHwStreamOutput(*gpu);
  }
  requestRasterizerDiscard(ctx, true);
}

void RenderModeCapture::end(GlContext* ctx) {
  RenderModeCapture* capture = captureOf(ctx);
  // Only an active capture is undone, so an end() after a refused begin() leaves stream output and
  // discard alone.
  if (!capture || !capture->active)
    return;
  capture->active = 0;
  releaseCaptureBuffer(ctx, *capture);
  std::free(capture->scratch);
  capture->scratch = nullptr;
  if (GpuContextState* gpu = draw::gpuState(ctx))
    disableHwStreamOutput(*gpu);
  // Passing false hands the discard state back to the application's own enable.
  requestRasterizerDiscard(ctx, false);
}

bool RenderModeCapture::reserve(GlContext* ctx, uint64_t vertexCount) {
  RenderModeCapture* capture = captureOf(ctx);
  // Computed in 64 bits: a capture past what one buffer can hold is refused
  // rather than wrapped into a small one.
  const uint64_t bytes = vertexCount * kCaptureBytesPerVertex;
  if (bytes > UINT32_MAX) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  // If this grows the capacity, the old buffer is released and the next line allocates a new one;
  // otherwise the existing buffer is reused.
  growCapacity(ctx, *capture, bytes);
  return capture->allocated || allocateCaptureBuffer(ctx, *capture);
}

void RenderModeCapture::stampForCapture(GlContext* ctx) {
  RenderModeCapture* capture = captureOf(ctx);
  if (GpuContextState* gpu = draw::gpuState(ctx))
    markCaptureBufferDirty(*gpu);
  resources::StoreContext stores = storeContextFor(ctx);
  // The CPU mapping is dropped before the GPU writes the buffer, and the pointer with it, so that
  // no stale vertices can be read until mapResults maps it again.
  capture->captureBuffer.unmap(stores);
  capture->capturedVertices = nullptr;
}

void RenderModeCapture::bindOutputs(GlContext* ctx) {
  RenderModeCapture* capture = captureOf(ctx);
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  // The generated vertex stages write output slot s to register s.
  static constexpr int32_t kSlotRegisters[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // The table is the identity, so looking up a slot gives the register of the same number.
  const CaptureOutputMap outputs{kSlotRegisters, uint32_t(sizeof kSlotRegisters / sizeof kSlotRegisters[0]), false};
  // Declaration i takes outputSlots[i], which puts the position first, where the clippers expect
  // it.
  for (uint32_t i = 0; i < capture->outputCount; ++i)
    writeCaptureStreamOutDecl(*gpu, i, capture->outputSlots[i], outputs);
}

void RenderModeCapture::mapResults(GlContext* ctx) {
  RenderModeCapture* capture = captureOf(ctx);
  resources::StoreContext stores = storeContextFor(ctx);
  // The captured data starts dataOffset bytes into the mapping. If mapping fails, capturedVertices
  // becomes null rather than keeping an older address.
  auto* mapped = static_cast<uint8_t*>(capture->captureBuffer.map(stores, kMapAccessReadWrite));
  capture->capturedVertices =
      mapped ? reinterpret_cast<const float*>(mapped + capture->captureBuffer.dataOffset) : nullptr;
}

// --- Planes and clippers ----------------------------------------------------

ClipPlaneSet buildClipPlaneSet(GlContext* ctx) {
  // The view volume takes entries 0 to 5 and enabled user planes follow, at most 14 in all. The
  // triangle clipper uses these indices as bit numbers.
  ClipPlaneSet set{};
  std::memcpy(set.planes, kViewVolumePlanes, sizeof kViewVolumePlanes);
  set.count = 6;
  const uint32_t mask = ctx->raster.clipPlaneEnableMask & 0xFFu;
  if (!mask)
    return set;
  // An eye-space plane p becomes (P^-1)^T p in clip space.
  float inverseTranspose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The inverse transpose keeps distances unchanged: p · eye equals p · (P^-1 clip), which is
  // ((P^-1)^T p) · clip. Without a projection entry the identity stays and the planes are used as
  // given.
  if (const MatrixStackEntry* projection = ctx->matrixStacks.projection.top)
    invertMatrix(inverseTranspose, projection->matrices[0].m, projection->matrices[0].flags);
  // Each pass takes the lowest set bit and clears it, so the enabled planes are packed without
  // gaps: mask 0b101 puts planes 0 and 2 in entries 6 and 7.
  for (uint32_t bits = mask; bits; bits &= bits - 1) {
    const float* eye = ctx->builtInSources.clipPlanes[__builtin_ctz(bits)];
    float* plane = set.planes[set.count++];
    for (int r = 0; r < 4; ++r)
      plane[r] = inverseTranspose[r] * eye[0] + inverseTranspose[4 + r] * eye[1] + inverseTranspose[8 + r] * eye[2] +
                 inverseTranspose[12 + r] * eye[3];
  }
  return set;
}

// Returns the number of vertices written, 0 or 1. A point exactly on a plane has distance 0 and is
// kept.
uint32_t clipCapturedPoint(const float* captured, float* scratch, uint32_t index, const ClipPlaneSet& planes,
                           uint32_t outputCount) {
  const ClipVertex vertex = loadVertex(captured, index, outputCount);
  for (uint32_t p = 0; p < planes.count; ++p)
    if (planeDistance(planes.planes[p], vertex.v) < 0.0f)
      return 0;
  return emitVertex(scratch, 0, vertex, outputCount) ? 1 : 0;
}

uint32_t clipCapturedLine(const float* captured, float* scratch, uint32_t a, uint32_t b, const ClipPlaneSet& planes,
                          uint32_t outputCount) {
  ClipVertex ends[2] = {loadVertex(captured, a, outputCount), loadVertex(captured, b, outputCount)};
  // Distances are taken afresh from the current ends, so each plane cuts what the earlier ones
  // left. Only an outside end is replaced and the ends never trade places, so the line keeps its
  // direction.
  for (uint32_t p = 0; p < planes.count; ++p) {
    const float d0 = planeDistance(planes.planes[p], ends[0].v);
    const float d1 = planeDistance(planes.planes[p], ends[1].v);
    if (d0 < 0.0f && d1 < 0.0f)
      return 0;
    // Both ends being outside was handled above, so at most one needs cutting here.
    if (d0 < 0.0f)
      ends[0] = cutEdge(ends[1], d1, ends[0], d0, outputCount);
    else if (d1 < 0.0f)
      ends[1] = cutEdge(ends[0], d0, ends[1], d1, outputCount);
  }
  // The line is delivered whole or not at all: 0 is returned if either end has a w that is not
  // positive, even if slot 0 was already written.
  return emitVertex(scratch, 0, ends[0], outputCount) && emitVertex(scratch, 1, ends[1], outputCount) ? 2 : 0;
}

// Returns the vertex count of the clipped polygon in scratch, in the triangle's winding order, or
// 0 when nothing is left.
uint32_t clipCapturedTriangle(const float* captured, float* scratch, uint32_t a, uint32_t b, uint32_t c,
                              const ClipPlaneSet& planes, uint32_t outputCount) {
  // Most triangles lie wholly inside the planes or wholly outside one:
  // only those that a plane cuts take the polygon walk.
  const float* corners[3] = {captured + size_t(a) * 4 * outputCount, captured + size_t(b) * 4 * outputCount,
                             captured + size_t(c) * 4 * outputCount};
  // Bit p of a corner's mask says that it lies outside plane p. Masks 01, 01 and 11 share bit 0,
  // so the triangle is wholly beyond plane 0 and is dropped. Masks 01, 10 and 00 share none and go
  // to the polygon walk.
  uint32_t outside[3] = {0, 0, 0};
  for (uint32_t p = 0; p < planes.count; ++p)
    for (uint32_t v = 0; v < 3; ++v)
      outside[v] |= uint32_t(planeDistance(planes.planes[p], corners[v]) < 0.0f) << p;
  if (outside[0] & outside[1] & outside[2])
    return 0;
  if (!(outside[0] | outside[1] | outside[2])) {
    for (uint32_t v = 0; v < 3; ++v) {
      ClipVertex vertex;
      std::memcpy(vertex.v, corners[v], 4 * outputCount * sizeof(float));
      if (!emitVertex(scratch, v, vertex, outputCount))
        return 0;
    }
    return 3;
  }
  // Each plane adds at most one vertex to a convex polygon.
  ClipVertex lists[2][kMaxClippedVertices];
  // The two lists take turns as input and output, because a cut can add a vertex and would
  // overwrite corners not yet read. From 3 corners and 14 planes, a convex polygon reaches at most
  // 17 vertices.
  ClipVertex* polygon = lists[0];
  ClipVertex* next = lists[1];
  polygon[0] = loadVertex(captured, a, outputCount);
  polygon[1] = loadVertex(captured, b, outputCount);
  polygon[2] = loadVertex(captured, c, outputCount);
  uint32_t count = 3;
  // Cut vertices lie between the corners: only planes with a corner
  // outside can cut.
  const uint32_t cutting = outside[0] | outside[1] | outside[2];
  for (uint32_t p = 0; p < planes.count && count; ++p) {
    if (!((cutting >> p) & 1u))
      continue;
    const float* plane = planes.planes[p];
    uint32_t kept = 0;
    // Each edge adds its start if that is inside, then the crossing point if its ends lie on
    // different sides. With only B outside, triangle ABC gives A, the cut on AB, the cut on BC,
    // and C, so the order round the polygon is kept.
    for (uint32_t i = 0; i < count; ++i) {
      const ClipVertex& from = polygon[i];
      const ClipVertex& to = polygon[(i + 1) % count];
      const float dFrom = planeDistance(plane, from.v);
      const float dTo = planeDistance(plane, to.v);
      if (dFrom >= 0.0f)
        next[kept++] = from;
      if ((dFrom < 0.0f) != (dTo < 0.0f) && kept < kMaxClippedVertices)
        next[kept++] = dFrom >= 0.0f ? cutEdge(from, dFrom, to, dTo, outputCount)
                                     : cutEdge(to, dTo, from, dFrom, outputCount);
    }
    // Only the pointers are exchanged. A count of 0 ends the loop, since no later plane can bring
    // vertices back.
    ClipVertex* swap = polygon;
    polygon = next;
    next = swap;
    count = kept;
  }
  // A single vertex whose w is not positive discards the whole polygon, so callers never get a
  // partial one.
  for (uint32_t i = 0; i < count; ++i)
    if (!emitVertex(scratch, i, polygon[i], outputCount))
      return 0;
  return count;
}

} // namespace qa
