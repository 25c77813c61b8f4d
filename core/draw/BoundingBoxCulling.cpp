// The geometry of the bounding-box optimisation: building the boxes from
// the buffers' bytes, the frustum planes of a matrix and the culling pass.
#include "core/draw/BoundingBoxCulling.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace draw {
namespace {

constexpr int32_t kScoreLimit = 100;
/// Chunks longer than this keep a window of the last indices read.
constexpr uint32_t kReadWindow = 8;

struct Bounds {
  float low[3];
  float high[3];
};

// The bounds start inverted so that the first point widened in sets both ends of each axis.
Bounds emptyBounds() { return Bounds{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}; }

void widen(Bounds& bounds, const float point[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (point[axis] < bounds.low[axis])
      bounds.low[axis] = point[axis];
    if (point[axis] > bounds.high[axis])
      bounds.high[axis] = point[axis];
  }
}

// Two corners are enough because they carry the extremes of all three axes. The other bounds must
// already hold a point: empty ones would put FLT_MAX into the high side and -FLT_MAX into the low
// side.
void unite(Bounds& bounds, const Bounds& other) {
  widen(bounds, other.low);
  widen(bounds, other.high);
}

void writeCorners(const Bounds& bounds, BboxCorners& box) {
  // Bit 0 of the corner number picks high x, bit 1 high y and bit 2 high z, so corner 5 is (high
  // x, low y, high z). BboxPlane::corner uses the same coding and must change with it.
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t axis = 0; axis < 3; ++axis)
      box.corner[k][axis] = (k >> axis) & 1 ? bounds.high[axis] : bounds.low[axis];
    box.corner[k][3] = 1.0f;
  }
}

bool allDegenerate(const uint16_t* indices, uint32_t count) {
  // Triples are counted from the chunk's first index, so they match the draw's triangles only when
  // the split size is a multiple of three. One or two leftover indices are ignored.
  for (uint32_t i = 0; i + 3 <= count; i += 3) {
    const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    if (a != b && b != c && a != c)
      return false;
  }
  return true;
}

/// The position of \p index; false when it would be read past the data.
bool readPosition(const BboxBuildSource& source, uint16_t index, float point[3]) {
  const uint64_t at = source.positionOffset + uint64_t(source.stride) * index;
  // Comparing the bytes left avoids a sum that could wrap. With 36 bytes and stride 12 from offset
  // 0, index 2 leaves exactly 12 and is read; index 3 leaves 0 and is refused.
  if (at > source.positionBytes || source.positionBytes - at < sizeof(float) * 3)
    return false;
  std::memcpy(point, source.positions + at, sizeof(float) * 3);
  return true;
}

/// The box of one chunk's vertices. After the first 8 indices an index
/// equal to one of the last 8 read is skipped.
bool chunkBounds(const BboxBuildSource& source, const uint16_t* indices, uint32_t count, Bounds& bounds) {
  uint16_t window[kReadWindow];
  uint32_t read = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t index = indices[i];
    // Until eight indices have been read, the window still has uninitialised slots, so no
    // comparison is made. A skipped index takes no slot.
    if (read >= kReadWindow) {
      bool seen = false;
      for (uint16_t recent : window)
        seen = seen || recent == index;
      if (seen)
        continue;
    }
    float point[3];
    if (!readPosition(source, index, point))
      return false;
    widen(bounds, point);
    window[read % kReadWindow] = index;
    ++read;
  }
  return true;
}

float planeDistance(const BboxPlane& plane, const float* point) {
  return plane.a * point[0] + plane.b * point[1] + plane.c * point[2] + plane.d;
}

void raise(int32_t& score) { score = score < kScoreLimit ? score + 1 : kScoreLimit; }
void lower(int32_t& score) { score = score > -kScoreLimit ? score - 1 : -kScoreLimit; }

void drawWhole(const BboxDrawEntry& entry, uint32_t indicesOffset, const BboxRunSink& sink) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < entry.chunkCount; ++i)
    count += entry.chunks[i].indexCount;
  sink.draw(sink.user, BboxRun{indicesOffset, count});
}

bool chunkCulled(const BboxChunk& chunk, const BboxFrustum& frustum) {
  // The flag has to be tested first: the build writes no box for a degenerate chunk.
  return chunk.allDegenerate || bboxOutside(frustum, chunk.box);
}

/// The chunk pass: visible chunks, and culled gaps shorter than S between
/// them, are drawn as one run.
void chunkPass(BboxDrawEntry& entry, const BboxFrustum& frustum, uint32_t splitSize, uint32_t indicesOffset,
               const BboxRunSink& sink) {
  BboxRun pending{0, 0};
  bool havePending = false;
  bool drewEarlier = false;
  uint32_t gap = 0;
  uint32_t culled = 0;
  for (uint32_t i = 0; i < entry.chunkCount; ++i) {
    const BboxChunk& chunk = entry.chunks[i];
    if (chunkCulled(chunk, frustum)) {
      gap += chunk.indexCount;
      culled += chunk.indexCount;
      continue;
    }
    // With S = 300 and four chunks of 300 where only the third is culled, the first two merge into
    // a run of 600. The gap of 300 is not below S, so that run is sent and a new one starts 1800
    // bytes in.
    if (havePending && gap < splitSize) {
      pending.count += gap + chunk.indexCount;
    } else {
      if (havePending) {
        sink.draw(sink.user, pending);
        drewEarlier = true;
      }
      pending = BboxRun{indicesOffset + chunk.byteOffset, chunk.indexCount};
      havePending = true;
    }
    gap = 0;
  }
  if (havePending)
    sink.draw(sink.user, pending);
  // The score rises when the culling split the draw or cut at least S indices off its end, and
  // falls when nothing was culled. Otherwise, as when only leading chunks were culled, it stays
  // put.
  if (gap >= splitSize || drewEarlier)
    raise(entry.score);
  else if (culled == 0)
    lower(entry.score);
}

} // namespace

void bboxFrustumPlanes(const float matrix[16], BboxFrustum& frustum) {
  auto element = [matrix](uint32_t row, uint32_t column) { return matrix[column * 4 + row]; };
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t row = i / 2;
    const float sign = i % 2 ? -1.0f : 1.0f;
    float p[4];
    for (uint32_t column = 0; column < 4; ++column)
      p[column] = element(3, column) + sign * element(row, column);
    const float squares = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    // If a, b and c are all zero, the factor is infinite and the products become NaN. Every
    // distance comparison then fails, so such a plane rejects nothing.
    const float r = float(1.0 / std::sqrt(double(squares)));
    BboxPlane& plane = frustum.planes[i];
    plane.a = p[0] * r;
    plane.b = p[1] * r;
    plane.c = p[2] * r;
    plane.d = p[3] * r;
    // This picks the box corner farthest along the plane's normal: (0.6, -0.8, 0) gives 1 | 4 = 5.
    plane.corner = (plane.a >= 0 ? 1u : 0u) | (plane.b >= 0 ? 2u : 0u) | (plane.c >= 0 ? 4u : 0u);
  }
}

bool bboxOutside(const BboxFrustum& frustum, const BboxCorners& box) {
  for (const BboxPlane& plane : frustum.planes)
    if (planeDistance(plane, box.corner[plane.corner]) < 0)
      return true;
  return false;
}

bool bboxInside(const BboxFrustum& frustum, const BboxCorners& box) {
  // Flipping all three bits gives the opposite corner, the nearest one: 5 becomes 2.
  for (const BboxPlane& plane : frustum.planes)
    if (planeDistance(plane, box.corner[plane.corner ^ 7]) < 0)
      return false;
  return true;
}

bool buildBboxChunks(BboxDrawEntry& entry, const BboxBuildSource& source) {
  // Cleared first, so that each failing return leaves the entry invalid even when some chunks have
  // been rewritten.
  entry.valid = 0;
  const uint32_t split = source.splitSize;
  if (split == 0 || source.indexCount == 0)
    return false;
  // Rounds up: 1000 indices at S = 300 give four chunks, the last with 100.
  const uint32_t n = (source.indexCount + split - 1) / split;
  if (n != entry.chunkCount || !entry.chunks) {
    auto* chunks = static_cast<BboxChunk*>(std::calloc(n, sizeof(BboxChunk)));
    if (!chunks)
      return false;
    // The old array is freed only once the new one exists, so a failed allocation leaves the
    // entry's pointer and count consistent.
    std::free(entry.chunks);
    entry.chunks = chunks;
    entry.chunkCount = n;
  }
  Bounds draw = emptyBounds();
  for (uint32_t i = 0; i < n; ++i) {
    BboxChunk& chunk = entry.chunks[i];
    const uint32_t first = i * split;
    chunk.indexCount = i + 1 < n ? split : source.indexCount - first;
    // Relative to the draw's first index; chunkPass adds the draw's own offset in the element
    // buffer.
    chunk.byteOffset = first * uint32_t(sizeof(uint16_t));
    const uint16_t* indices = source.indices + first;
    chunk.allDegenerate = source.degenerateDetection && allDegenerate(indices, chunk.indexCount);
    if (chunk.allDegenerate)
      continue;
    Bounds bounds = emptyBounds();
    if (!chunkBounds(source, indices, chunk.indexCount, bounds))
      return false;
    writeCorners(bounds, chunk.box);
    unite(draw, bounds);
  }
  // If every chunk was degenerate, this box stays inverted and bboxOutside reports it outside any
  // normalised plane, so the whole draw is culled.
  writeCorners(draw, entry.box);
  entry.valid = 1;
  return true;
}

void cullBboxDraw(BboxDrawEntry& entry, const BboxFrustum& frustum, int32_t algorithm, uint32_t splitSize,
                  uint32_t indicesOffset, const BboxRunSink& sink) {
  switch (algorithm) {
  case kBboxCullAll:
    raise(entry.score);
    return;
  case kBboxWholeThenChunks:
    if (bboxOutside(frustum, entry.box)) {
      raise(entry.score);
      return;
    }
    if (bboxInside(frustum, entry.box)) {
      lower(entry.score);
      drawWhole(entry, indicesOffset, sink);
      return;
    }
    chunkPass(entry, frustum, splitSize, indicesOffset, sink);
    return;
  case kBboxChunksOnly:
    chunkPass(entry, frustum, splitSize, indicesOffset, sink);
    return;
  // Any other value, kBboxNoCulling included, draws everything and lowers the score.
  default:
    lower(entry.score);
    drawWhole(entry, indicesOffset, sink);
    return;
  }
}

} // namespace draw
} // namespace qa
