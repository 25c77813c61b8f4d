// glRenderMode and the state of the selection and feedback modes, and the
// callbacks that turn each captured primitive of a draw into records.
#include "core/draw/SelectionFeedback.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/RenderModeCapture.h"

#include <algorithm>
#include <cmath>

namespace qa {
namespace {

// Switches the context between rendering, selection and feedback, and turns captured primitives
// into the words the application reads back. glRenderMode collects the result of the old mode,
// resets the state of the new one and installs its callbacks. After a captured draw,
// walkCapturedPrimitives passes each primitive record to the callback for its mode, which clips
// the vertices into a shared scratch area and then writes feedback words or gathers a depth range
// for a hit. The application's buffer must be set before its mode is entered, and an overflow
// lasts until the state is reset. Changing the name stack closes the open hit, so the next
// primitive starts a new record.
constexpr uint32_t kModeTriangles = 4, kModeTriangleStrip = 5, kModeTriangleFan = 6, kModeQuads = 7,
                   kModeQuadStrip = 8, kModePolygon = 9;
constexpr uint32_t kModeLines = 1, kModeLineLoop = 2, kModeLineStrip = 3;
/// Record flag: the primitive's polygons are back-facing.
constexpr uint32_t kRecordBackFacing = 0x100;
constexpr GLenum kGlPoint = 0x1B00, kGlLine = 0x1B01;

bool insideBeginEnd(const GlContext* ctx) { return (ctx->flags & kContextFlagInsideBeginEnd) != 0; }

// Queued vertices belong to the state in which they were issued, so callers run this before they
// change the mode or the names.
void flushIfPending(GlContext* ctx) {
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
}

/// Outside glBegin/glEnd with nothing pending, or GL_INVALID_OPERATION.
GlContext* nameStackContext() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return nullptr;
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // The flush happens before callers look at the render mode, so primitives already issued are
  // recorded under the names that were current for them.
  flushIfPending(ctx);
  return ctx;
}

// --- Feedback words ---------------------------------------------------------

void writeFeedbackWord(GlContext* ctx, float word) {
  FeedbackState& feedback = ctx->feedback;
  // The pointer stops at end, so a full buffer drops the word and sets overflow, which makes
  // leaveRenderMode return -1. A buffer of size 0 overflows on its first word.
  if (feedback.writePointer < feedback.end) {
    *feedback.writePointer++ = word;
    return;
  }
  feedback.overflow = 1;
}

/// One feedback vertex from a window position, w, colour and texture
/// coordinate, in the layout of the feedback type.
void writeFeedbackValues(GlContext* ctx, const float* window, float w, const float* colour, const float* texCoord) {
  // The early returns fix the length of a vertex: 2 words for kGl2D, 3 for kGl3D, 7 for
  // kGl3DColor, 12 for kGl4DColorTexture, and 11 for the remaining type, which has colour and
  // texture but no w.
  const uint32_t type = ctx->feedback.type;
  writeFeedbackWord(ctx, window[0]);
  writeFeedbackWord(ctx, window[1]);
  if (type == kGl2D)
    return;
  writeFeedbackWord(ctx, window[2]);
  if (type == kGl4DColorTexture)
    writeFeedbackWord(ctx, w);
  if (type == kGl3D)
    return;
  for (int i = 0; i < 4; ++i)
    writeFeedbackWord(ctx, colour[i]);
  if (type == kGl3DColor)
    return;
  for (int i = 0; i < 4; ++i)
    writeFeedbackWord(ctx, texCoord[i]);
}

const ViewportRecord& viewportZero(const GlContext* ctx) { return ctx->raster.viewports[0]; }

/// Window depth of a normalised-device z: n + (f - n)(z + 1)/2, the extent
/// in single precision and the sum in double.
float windowDepth(const GlContext* ctx, float z) {
  // With near 0.25 and far 0.75, z = -1 gives 0.25, z = 0 gives 0.5 and z = 1 gives 0.75.
  const ViewportRecord& vp = viewportZero(ctx);
  const float extent = float(vp.farZ) - float(vp.nearZ);
  return float(vp.nearZ + double(extent * ((z + 1.0f) * 0.5f)));
}

// The stride is always kClipVertexFloats, 12 floats, whatever the output count, so vertex 2 starts
// at float 24. Captured data is packed differently, at 4 floats per output in use.
const float* scratchVertex(const GlContext* ctx, uint32_t i) {
  return ctx->renderModeCapture->scratch + size_t(i) * kClipVertexFloats;
}

bool flatShading(const GlContext* ctx) { return ctx->lighting.shadeModel == kGlFlat; }

/// Scratch vertex \p i with the colour of \p colourVertex (which callers
/// pass only under flat shading) and its own texture coordinate.
void writeFeedbackVertex(GlContext* ctx, uint32_t i, uint32_t colourVertex) {
  const float* v = scratchVertex(ctx, i);
  const ViewportRecord& vp = viewportZero(ctx);
  // The position was already divided by w in the clipper. With vp.x = 0 and vp.width = 640, v[0] =
  // 0 lands at 640 * 1 * 0.5 = 320.
  const float window[3] = {vp.x + vp.width * (v[0] + 1.0f) * 0.5f, vp.y + vp.height * (v[1] + 1.0f) * 0.5f,
                           windowDepth(ctx, v[2])};
  static constexpr float kNone[4] = {0, 0, 0, 0};
  const uint32_t outputs = ctx->renderModeCapture->outputCount;
  // An output that was not captured is written as zeros, so a vertex keeps the length its feedback
  // type promises. Colour sits at float 4 and the texture coordinate at float 8 of a scratch
  // vertex.
  const float* colour = outputs > 1 ? scratchVertex(ctx, colourVertex) + 4 : kNone;
  const float* texCoord = outputs > 2 ? v + 8 : kNone;
  writeFeedbackValues(ctx, window, v[3], colour, texCoord);
}

// Under flat shading every vertex of the primitive takes the colour of one vertex; otherwise each
// keeps its own.
uint32_t colourSource(const GlContext* ctx, uint32_t own, uint32_t flat) { return flatShading(ctx) ? flat : own; }

void writeFeedbackPoint(GlContext* ctx, uint32_t a, uint32_t colourVertex) {
  writeFeedbackWord(ctx, kPointToken);
  writeFeedbackVertex(ctx, a, colourSource(ctx, a, colourVertex));
}

void writeFeedbackLine(GlContext* ctx, float token, uint32_t a, uint32_t b, uint32_t colourVertex) {
  writeFeedbackWord(ctx, token);
  writeFeedbackVertex(ctx, a, colourSource(ctx, a, colourVertex));
  writeFeedbackVertex(ctx, b, colourSource(ctx, b, colourVertex));
}

void writeFeedbackPolygon(GlContext* ctx, uint32_t n, uint32_t colourVertex) {
  writeFeedbackWord(ctx, kPolygonToken);
  // The reader needs the vertex count to find the end of the polygon, as clipping can leave more
  // than three vertices.
  writeFeedbackWord(ctx, float(n));
  for (uint32_t i = 0; i < n; ++i)
    writeFeedbackVertex(ctx, i, colourSource(ctx, i, colourVertex));
}

void writeRasterPositionFeedback(GlContext* ctx, float token) {
  const RasterPosition& pos = ctx->raster.rasterPos;
  writeFeedbackWord(ctx, token);
  // The raster position is already in window coordinates, so the viewport mapping of
  // writeFeedbackVertex is bypassed. The w written is the stored clip w, not the 1 of a clipped
  // vertex.
  const float window[3] = {pos.windowX, pos.windowY, pos.windowZ};
  writeFeedbackValues(ctx, window, pos.clipW, pos.colour, pos.texCoords[0]);
}

// --- The primitive decomposition --------------------------------------------

/// What one record's callbacks share: the captured data, the planes and
/// the scratch.
struct RecordClipper {
  const float* captured;
  float* scratch;
  // Built once for a record and shared by all of its primitives.
  ClipPlaneSet planes;
  uint32_t outputs;
};

bool recordClipper(GlContext* ctx, RecordClipper& clipper) {
  RenderModeCapture* capture = ctx->renderModeCapture;
  // False makes the callback skip its record. This covers a capture that is not active as well as
  // one whose results are not mapped.
  if (!capture || !capture->active || !capture->capturedVertices || !capture->scratch)
    return false;
  clipper = RecordClipper{capture->capturedVertices, capture->scratch, buildClipPlaneSet(ctx), capture->outputCount};
  return true;
}

/// Calls \p segment (captured index of each end, whether the record's
/// first) for every segment of a lines record.
template <typename Segment> void forEachSegment(uint32_t first, uint32_t count, uint32_t flags, Segment segment) {
  const uint32_t mode = flags & 0xFF;
  if (mode == kModeLines) {
    // A last vertex without a partner is ignored: count 5 gives the pairs (0, 1) and (2, 3), and j
    // = 2 stops because 5 < 5 is false.
    for (uint32_t j = 0; first + 2 * j + 1 < first + count; ++j)
      segment(first + 2 * j, first + 2 * j + 1, true);
    return;
  }
  // Fewer than two vertices make no segment, and the test also keeps count - 1 below from wrapping
  // at 0.
  if ((mode != kModeLineStrip && mode != kModeLineLoop) || count < 2)
    return;
  // Indices are those of the expanded capture, not of the source vertices. A strip of 4 reads the
  // pairs (0, 1), (2, 3) and (4, 5); a loop of 4 then closes with (6, 7).
  for (uint32_t j = 0; j + 1 < count; ++j)
    segment(first + 2 * j, first + 2 * j + 1, j == 0);
  // The closing segment of a loop is captured after the strip's, as its
  // own pair.
  if (mode == kModeLineLoop)
    segment(first + 2 * (count - 1), first + 2 * (count - 1) + 1, false);
}

/// The end of the captured triangles of a triangles record: triangles
/// start at first, first + 3, ... below it.
uint32_t capturedTriangleEnd(uint32_t mode, uint32_t first, uint32_t count) {
  // The result bounds the start index of a triangle and is not the end of the data. The
  // comparisons before each subtraction keep the unsigned values from wrapping on short records.
  switch (mode) {
  case kModeTriangles:
    // Count 6 gives first + 4, so triangles start at 0 and 3; count 5 gives first + 3, which
    // leaves only the one at 0.
    return count >= 2 ? first + count - 2 : first;
  case kModeQuads:
    // Each quad is captured as two triangles, six vertices: count 8 gives first + 10, with starts
    // at 0, 3, 6 and 9.
    return 3 * (count / 2) >= 2 ? first + 3 * (count / 2) - 2 : first;
  case kModeTriangleStrip:
  case kModeTriangleFan:
  case kModeQuadStrip:
  case kModePolygon:
    // These shapes yield count - 2 triangles: count 5 gives first + 7, with starts at 0, 3 and 6.
    return 3 * count >= 8 ? first + 3 * count - 8 : first;
  default:
    return first;
  }
}

template <typename Triangle> void forEachTriangle(uint32_t first, uint32_t count, uint32_t flags, Triangle triangle) {
  const uint32_t end = capturedTriangleEnd(flags & 0xFF, first, count);
  for (uint32_t a = first; a < end; a += 3)
    triangle(a);
}

/// A line segment's token: every independent line and the first segment of
/// a record not continued after a flush reset the stipple.
float segmentToken(uint32_t flags, bool firstOfRecord) {
  if ((flags & 0xFF) == kModeLines)
    return kLineResetToken;
  return firstOfRecord && !(flags & kPrimitiveContinuesSplit) ? kLineResetToken : kLineToken;
}

// --- Feedback callbacks -----------------------------------------------------

void feedbackPoints(GlContext* ctx, uint32_t first, uint32_t count, uint32_t) {
  RecordClipper c;
  if (!recordClipper(ctx, c))
    return;
  // Each clip overwrites scratch vertex 0, so a kept point must be written out before the next one
  // is clipped.
  for (uint32_t i = first; i < first + count; ++i)
    if (clipCapturedPoint(c.captured, c.scratch, i, c.planes, c.outputs))
      writeFeedbackPoint(ctx, 0, 0);
}

void feedbackLines(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags) {
  RecordClipper c;
  if (!recordClipper(ctx, c))
    return;
  forEachSegment(first, count, flags, [&](uint32_t a, uint32_t b, bool firstOfRecord) {
    // Under flat shading both ends take the colour of scratch vertex 1, the end on the second
    // vertex's side.
    if (clipCapturedLine(c.captured, c.scratch, a, b, c.planes, c.outputs))
      writeFeedbackLine(ctx, segmentToken(flags, firstOfRecord), 0, 1, 1);
  });
}

void feedbackTriangles(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags) {
  RecordClipper c;
  if (!recordClipper(ctx, c))
    return;
  // One flag gives the facing of the whole record, so its triangles share a single polygon mode.
  const GLenum polygonMode = (flags & kRecordBackFacing) ? ctx->raster.polygonModeBack : ctx->raster.polygonModeFront;
  // Cleared only once an edge is written, so if the first triangles are clipped away, the first
  // edge that survives still gets the reset token.
  bool firstEdge = true;
  forEachTriangle(first, count, flags, [&](uint32_t a) {
    const uint32_t n = clipCapturedTriangle(c.captured, c.scratch, a, a + 1, a + 2, c.planes, c.outputs);
    if (!n)
      return;
    if (polygonMode == kGlPoint) {
      for (uint32_t i = 0; i < n; ++i)
        writeFeedbackPoint(ctx, i, 0);
    } else if (polygonMode == kGlLine) {
      for (uint32_t i = 0; i < n; ++i) {
        const float token =
            firstEdge && !(flags & kPrimitiveContinuesSplit) ? kLineResetToken : kLineToken;
        // The modulo closes the outline: for n = 4 the edges are 0-1, 1-2, 2-3 and 3-0. Edges made
        // by clipping are written too.
        writeFeedbackLine(ctx, token, i, (i + 1) % n, 0);
        firstEdge = false;
      }
    } else {
      // Any other polygon mode is treated as filled. Captured triangles are not merged again, so
      // an unclipped quad gives two polygon entries of three vertices each.
      writeFeedbackPolygon(ctx, n, 0);
    }
  });
}

// --- Selection callbacks ----------------------------------------------------

/// The depth range of one record's kept vertices.
struct DepthSpan {
  // The infinities let the first depth added set both ends. The any flag keeps a record that was
  // clipped away entirely from reporting them as a hit.
  float zmin = INFINITY;
  float zmax = -INFINITY;
  bool any = false;

  void add(float z) {
    zmin = std::min(zmin, z);
    zmax = std::max(zmax, z);
    any = true;
  }
  // Takes a clipper's return value directly; 0 adds nothing. The depths must be read before the
  // next clip overwrites the scratch.
  void addScratch(const GlContext* ctx, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      add(scratchVertex(ctx, i)[2]);
  }
  void report(GlContext* ctx) const {
    if (any)
      addSelectionHit(ctx, zmin, zmax);
  }
};

void selectPoints(GlContext* ctx, uint32_t first, uint32_t count, uint32_t) {
  RecordClipper c;
  if (!recordClipper(ctx, c))
    return;
  // The span covers the whole record, so a record of many points makes at most one call to
  // addSelectionHit.
  DepthSpan span;
  for (uint32_t i = first; i < first + count; ++i)
    span.addScratch(ctx, clipCapturedPoint(c.captured, c.scratch, i, c.planes, c.outputs));
  span.report(ctx);
}

void selectLines(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags) {
  RecordClipper c;
  if (!recordClipper(ctx, c))
    return;
  DepthSpan span;
  forEachSegment(first, count, flags, [&](uint32_t a, uint32_t b, bool) {
    span.addScratch(ctx, clipCapturedLine(c.captured, c.scratch, a, b, c.planes, c.outputs));
  });
  span.report(ctx);
}

/// The face test of a captured triangle. The winding is the sign of the
/// determinant of the clip-space (x, y, w) rows: for vertices in front of
/// the eye it is the sign of the window-space area, with or without a
/// perspective w, where the area of the undivided x and y is not.
bool passesFaceTest(const GlContext* ctx, const float* captured, uint32_t a, uint32_t outputs) {
  if (!(ctx->raster.enables & CapCullFace))
    return true;
  const GLenum cull = ctx->raster.cullFace;
  if (cull == GL_FRONT_AND_BACK)
    return false;
  // Captured vertices are packed at 4 floats per output, and the three of a triangle lie next to
  // each other.
  const float* A = captured + size_t(a) * 4 * outputs;
  const float* B = A + 4 * outputs;
  const float* C = B + 4 * outputs;
  // For (x, y, w) rows (0, 0, 1), (1, 0, 1) and (0, 1, 1) the result is 1, a front face unless
  // frontFace is GL_CW. Doubles limit the loss when nearly equal products are subtracted.
  double s = double(A[0]) * (double(B[1]) * C[3] - double(C[1]) * B[3]) -
             double(A[1]) * (double(B[0]) * C[3] - double(C[0]) * B[3]) +
             double(A[3]) * (double(B[0]) * C[1] - double(C[0]) * B[1]);
  if (ctx->raster.frontFace == GL_CW)
    s = -s;
  // A determinant of 0 counts as back-facing under either winding, so triangles without area are
  // dropped when back faces are culled.
  const bool backFacing = s <= 0;
  return !(backFacing ? cull == GL_BACK : cull == GL_FRONT);
}

void selectTriangles(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags) {
  RecordClipper c;
  if (!recordClipper(ctx, c))
    return;
  DepthSpan span;
  forEachTriangle(first, count, flags, [&](uint32_t a) {
    // The test reads the unclipped triangle, so a culled one never reaches the clipper.
    if (passesFaceTest(ctx, c.captured, a, c.outputs))
      span.addScratch(ctx, clipCapturedTriangle(c.captured, c.scratch, a, a + 1, a + 2, c.planes, c.outputs));
  });
  span.report(ctx);
}

// The null entry is for patches; walkCapturedPrimitives skips records whose callback is null.
constexpr RenderModeCallbacks kFeedbackCallbacks = {feedbackPoints, feedbackLines, feedbackTriangles, nullptr};
constexpr RenderModeCallbacks kSelectionCallbacks = {selectPoints, selectLines, selectTriangles, nullptr};

// --- Selection records ------------------------------------------------------

float selectionDepthScale(const GlContext* ctx) { return ctx->info.depthBufferScaleInverse; }

void addHitWords(GlContext* ctx, uint32_t low, uint32_t high) {
  SelectionState& selection = ctx->selection;
  // Once the buffer has overflowed nothing more is written or counted. This also keeps the branch
  // below from widening depths of a truncated record that never fitted in the buffer.
  if (selection.overflow)
    return;
  // While no name call has closed the hit, further primitives only widen the two depths already in
  // the buffer; the names there are still right.
  if (selection.hitOpen) {
    selection.openRecord[0] = std::min(selection.openRecord[0], low);
    selection.openRecord[1] = std::max(selection.openRecord[1], high);
    return;
  }
  ++selection.hitCount;
  selection.hitOpen = 1;
  // Points at the low depth, one word past the name count, with the high depth after it.
  selection.openRecord = selection.writePointer + 1;
  const uint32_t names = uint32_t(selection.nameStackTop - selection.nameStackBase);
  const int64_t room = int64_t(selection.size) - (selection.writePointer - selection.start);
  // The record in order: k, the depths, the names from the bottom up; as
  // much of it as fits when the buffer is short.
  const uint64_t words = uint64_t(names) + 3;
  // With two names the record needs 5 words. If 4 are left, overflow is set and the name count,
  // both depths and the bottom name are still written.
  if (int64_t(words) > room)
    selection.overflow = 1;
  const uint64_t fit = std::min<uint64_t>(words, uint64_t(std::max<int64_t>(room, 0)));
  for (uint64_t i = 0; i < fit; ++i) {
    uint32_t word = i == 0 ? names : i == 1 ? low : i == 2 ? high : selection.nameStackBase[i - 3];
    *selection.writePointer++ = word;
  }
}

// --- glRenderMode -----------------------------------------------------------

/// What leaving the current mode returns.
GLint leaveRenderMode(GlContext* ctx) {
  switch (ctx->renderMode) {
  case kGlSelect:
    return ctx->selection.overflow ? -1 : GLint(ctx->selection.hitCount);
  case kGlFeedback: {
    FeedbackState& feedback = ctx->feedback;
    const GLint words = feedback.overflow ? -1 : GLint(feedback.writePointer - feedback.start);
    // The type given to glFeedbackBuffer lasts for one stay in feedback mode; after that it is
    // kGl2D until the function is called again.
    feedback.type = kGl2D;
    return words;
  }
  default:
    return 0;
  }
}

void enterRenderMode(GlContext* ctx, GLenum mode) {
  ctx->renderMode = mode;
  if (mode == kGlSelect) {
    SelectionState& selection = ctx->selection;
    // Entering selection starts from an empty name stack, no open hit and the start of the buffer,
    // even when the previous mode was selection too.
    selection.overflow = 0;
    selection.writePointer = selection.start;
    selection.nameStackTop = selection.nameStackBase;
    selection.hitOpen = 0;
    selection.hitCount = 0;
    selection.openRecord = nullptr;
    ctx->activeCallbacks = *ctx->selectionCallbacks;
  } else if (mode == kGlFeedback) {
    ctx->feedback.overflow = 0;
    ctx->feedback.writePointer = ctx->feedback.start;
    ctx->activeCallbacks = *ctx->feedbackCallbacks;
  }
  if (mode == kGlRender) {
    RenderModeCapture::end(ctx);
  } else {
    // A capture begun for the other mode is set up again for this one.
    RenderModeCapture::end(ctx);
    // begin receives only the context, whose renderMode was already changed at the top of this
    // function.
    RenderModeCapture::begin(ctx);
  }
}

} // namespace

void installFeedbackCallbacks(GlContext* ctx) {
  ctx->feedbackCallbacks = &kFeedbackCallbacks;
  ctx->feedback.type = kGl2D;
}

void installSelectionCallbacks(GlContext* ctx) { ctx->selectionCallbacks = &kSelectionCallbacks; }

void walkCapturedPrimitives(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  const RenderModeCallbacks& callbacks = ctx->activeCallbacks;
  // Never past what was recorded, even when no end word was written.
  for (const PrimitiveRecord* record = store.records; record && record < store.recordCursor; ++record) {
    if (record->flags == kPrimitiveListEnd)
      return;
    // The low byte is the primitive mode and higher bits are flags: 0x109 is a polygon (9) with
    // the back-facing bit 0x100. Callbacks receive the whole word.
    const uint32_t mode = record->flags & 0xFF;
    void (*deliver)(GlContext*, uint32_t, uint32_t, uint32_t) = nullptr;
    if (mode == GL_POINTS)
      deliver = callbacks.points;
    else if (mode >= GL_LINES && mode <= GL_LINE_STRIP)
      deliver = callbacks.lines;
    else if (mode >= GL_TRIANGLES && mode <= kModePolygon)
      deliver = callbacks.triangles;
    else if (mode == GL_PATCHES)
      deliver = callbacks.patches;
    if (deliver)
      deliver(ctx, record->first, record->count, record->flags);
  }
}

uint32_t selectionDepthWord(float v) {
  if (v < 0.0f)
    return 0;
  // The two clamps keep the conversion below inside the range of a 32-bit word.
  if (v >= 1.0f)
    return kSelectionDepthMax;
  // The product is taken in double because a float cannot hold all the digits of a 32-bit value:
  // 0.5 gives 2147482500.
  return uint32_t(std::nearbyint(double(v) * 4294965000.0));
}

void addSelectionHit(GlContext* ctx, float zmin, float zmax) {
  const float scale = selectionDepthScale(ctx);
  // The clipper's depths run from -1 to 1, so they pass through the viewport's depth range and the
  // depth-buffer scale before becoming words.
  addHitWords(ctx, selectionDepthWord(windowDepth(ctx, zmin) * scale),
              selectionDepthWord(windowDepth(ctx, zmax) * scale));
}

void addRasterPositionHit(GlContext* ctx) {
  // windowZ is already a window depth, so only the scale applies, and one value serves as both the
  // low and the high end.
  const uint32_t depth = selectionDepthWord(ctx->raster.rasterPos.windowZ * selectionDepthScale(ctx));
  addHitWords(ctx, depth, depth);
}

void writeBitmapFeedback(GlContext* ctx) { writeRasterPositionFeedback(ctx, kBitmapToken); }
void writeDrawPixelsFeedback(GlContext* ctx) { writeRasterPositionFeedback(ctx, kDrawPixelToken); }
void writeCopyPixelsFeedback(GlContext* ctx) { writeRasterPositionFeedback(ctx, kCopyPixelToken); }

// --- Entry points -----------------------------------------------------------

GLint APIENTRY glRenderMode(GLenum mode) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return 0;
  if (!draw::checkDrawTarget(ctx))
    return 0;
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  // Must run before the mode changes, so that queued primitives still count towards the result
  // returned for the old mode.
  flushIfPending(ctx);
  // A mode whose buffer is unset or null cannot be entered, and the current mode stays as it was.
  if ((mode == kGlFeedback && !ctx->feedback.start) || (mode == kGlSelect && !ctx->selection.start)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  if (mode != kGlRender && mode != kGlFeedback && mode != kGlSelect) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  // The result must be read first, because entering a mode resets the hit count and the write
  // pointers. Entering the current mode again therefore returns its result and starts over.
  const GLint result = leaveRenderMode(ctx);
  enterRenderMode(ctx, mode);
  // The vertex processing chosen, and the outputs the fixed-function
  // program writes, depend on the render mode.
  draw::updateVertexProcessingMode(ctx);
  ctx->flags |= kFlagWordVertexProgram | kFlagWordVertexInputs;
  return result;
}

void APIENTRY glFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  // The tests form a chain, so one error at most is recorded and the old buffer stays in place.
  GLenum error = GL_NO_ERROR;
  if (insideBeginEnd(ctx))
    error = GL_INVALID_OPERATION;
  else if (type < kGl2D || type > kGl4DColorTexture)
    error = GL_INVALID_ENUM;
  else if (size < 0)
    error = GL_INVALID_VALUE;
  else if (ctx->renderMode == kGlFeedback)
    error = GL_INVALID_OPERATION;
  if (error != GL_NO_ERROR) {
    recordGlError(ctx, error);
    return;
  }
  FeedbackState& feedback = ctx->feedback;
  // The application's memory is kept by pointer, not copied, so it must remain valid while
  // feedback writes to it.
  feedback.start = feedback.writePointer = buffer;
  // One past the last word, the limit writeFeedbackWord compares against.
  feedback.end = buffer + size;
  feedback.size = size;
  feedback.type = type;
  feedback.overflow = 0;
}

void APIENTRY glSelectBuffer(GLsizei size, GLuint* buffer) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  GLenum error = GL_NO_ERROR;
  if (insideBeginEnd(ctx))
    error = GL_INVALID_OPERATION;
  else if (size < 0)
    error = GL_INVALID_VALUE;
  else if (ctx->renderMode == kGlSelect)
    error = GL_INVALID_OPERATION;
  if (error != GL_NO_ERROR) {
    recordGlError(ctx, error);
    return;
  }
  SelectionState& selection = ctx->selection;
  selection.overflow = 0;
  // The remaining selection fields are left alone here; enterRenderMode resets them when selection
  // starts.
  selection.start = selection.writePointer = buffer;
  selection.size = size;
}

void APIENTRY glInitNames() {
  GlContext* ctx = nameStackContext();
  if (!ctx || ctx->renderMode != kGlSelect)
    return;
  // The open hit is closed along with the stack, so the next hit gets a record of its own with no
  // names.
  ctx->selection.nameStackTop = ctx->selection.nameStackBase;
  ctx->selection.hitOpen = 0;
}

void APIENTRY glLoadName(GLuint name) {
  GlContext* ctx = nameStackContext();
  if (!ctx || ctx->renderMode != kGlSelect)
    return;
  SelectionState& selection = ctx->selection;
  // An empty stack has no top entry to replace, and the write below would land before its base.
  if (selection.nameStackTop == selection.nameStackBase) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  selection.nameStackTop[-1] = name;
  selection.hitOpen = 0;
}

void APIENTRY glPushName(GLuint name) {
  GlContext* ctx = nameStackContext();
  if (!ctx || ctx->renderMode != kGlSelect)
    return;
  SelectionState& selection = ctx->selection;
  // Tested before the write, so a full stack keeps its names and its open hit stays open.
  if (selection.nameStackTop - selection.nameStackBase >= int32_t(kSelectionNameCapacity)) {
    recordGlError(ctx, GL_STACK_OVERFLOW);
    return;
  }
  *selection.nameStackTop++ = name;
  selection.hitOpen = 0;
}

void APIENTRY glPopName() {
  GlContext* ctx = nameStackContext();
  if (!ctx || ctx->renderMode != kGlSelect)
    return;
  SelectionState& selection = ctx->selection;
  // On underflow nothing changes and the open hit may still be widened.
  if (selection.nameStackTop == selection.nameStackBase) {
    recordGlError(ctx, GL_STACK_UNDERFLOW);
    return;
  }
  --selection.nameStackTop;
  selection.hitOpen = 0;
}

void APIENTRY glPassThrough(GLfloat token) {
  GlContext* ctx = nameStackContext();
  if (!ctx || ctx->renderMode != kGlFeedback)
    return;
  // The two words are checked for room separately, so with one word left the token is stored and
  // its value overflows. The flush in nameStackContext keeps the marker after the primitives
  // issued before it.
  writeFeedbackWord(ctx, kPassThroughToken);
  writeFeedbackWord(ctx, token);
}

} // namespace qa
