//===- hw/blit/BlitRegion.cpp - The rectangle and shader of a region copy -===//
#include "hw/blit/BlitRegion.h"

#include <cmath>

namespace qa {
namespace {

constexpr uint32_t kTargetCount = 8;

/// By source texture target: 1D, 2D, rectangle, 3D, cube map, external,
/// 1D array, 2D array; renderbuffers take the 2D id.
constexpr uint32_t kDepthCopyByTarget[kTargetCount] = {2, 8, 8, 12, 14, 8, 4, 10};
constexpr uint32_t kColorCopyByTarget[kTargetCount] = {0, 5, 5, 11, 13, 5, 3, 9};
constexpr uint32_t kDepthCopyOtherwise = 8;
constexpr uint32_t kColorCopyOtherwise = 5;
/// The fetch copies that write a negative integer as 0, by source target;
/// cube faces and renderbuffers are fetched as 2D images.
constexpr uint32_t kClampNegativeFetchByTarget[kTargetCount] = {20, 23, 23, 32, 23, 23, 26, 29};
constexpr uint32_t kClampNegativeFetchOtherwise = 23;
constexpr uint32_t kFirstFetchCopyId = 19;

constexpr uint32_t kPerSampleColorCopy = 34;
constexpr uint32_t kPerSampleDepthCopy = 56;
constexpr uint32_t kDepthFromSampleZero = 55;
constexpr uint32_t kColorFromSampleZero = 57;
constexpr uint32_t kLastTexelFetchId = 57;

/// One sample count's resolve ids by format class, the averaged class
/// with and without the source's aux.
struct ResolveRow {
  uint32_t samples;
  uint32_t signedInt, unsignedInt, signedInt32, unsignedInt32;
  uint32_t averaged, averagedWithAux;
};

// Two samples give integers no resolve of their own: GL resolves an
// integer format from one sample, so they take the sample-zero copy.
constexpr ResolveRow kResolveRows[] = {
    {2, kColorFromSampleZero, kColorFromSampleZero, kColorFromSampleZero, kColorFromSampleZero, 35, 36},
    {4, 39, 41, 40, 42, 37, 38},
    {8, 45, 47, 46, 48, 43, 44},
    {16, 51, 53, 52, 54, 49, 50},
};

constexpr uint32_t kClearColorResolves[] = {36, 38, 44, 50};

uint32_t byTarget(const uint32_t (&table)[kTargetCount], int32_t target, uint32_t otherwise) {
  return target >= 0 && uint32_t(target) < kTargetCount ? table[target] : otherwise;
}

bool isDepthOp(BlitRegionOp op) { return op == BlitRegionOp::Depth || op == BlitRegionOp::HizDepth; }

bool isSignedClass(BlitFormatClass c) { return c == BlitFormatClass::SignedInt || c == BlitFormatClass::SignedInt32; }
bool isUnsignedClass(BlitFormatClass c) {
  return c == BlitFormatClass::UnsignedInt || c == BlitFormatClass::UnsignedInt32;
}

uint32_t resolveShader(const BlitRegionShaderInputs& in) {
  for (const ResolveRow& row : kResolveRows) {
    if (row.samples != in.srcSamples)
      continue;
    switch (in.srcClass) {
    case BlitFormatClass::SignedInt:
      return row.signedInt;
    case BlitFormatClass::UnsignedInt:
      return row.unsignedInt;
    case BlitFormatClass::SignedInt32:
      return row.signedInt32;
    case BlitFormatClass::UnsignedInt32:
      return row.unsignedInt32;
    case BlitFormatClass::Averaged:
      break;
    }
    return in.srcHasAux ? row.averagedWithAux : row.averaged;
  }
  return byTarget(kColorCopyByTarget, in.srcTarget, kColorCopyOtherwise);
}

/// One axis of the clip: the source edges s0, s1 (paired with d0, d1)
/// moved inside 0..size, the destination edges following at scale k.
struct ClippedAxis {
  float s0, s1, d0, d1;
};

ClippedAxis clipAxis(int32_t s0, int32_t s1, int32_t d0, int32_t d1, uint32_t size) {
  // Application coordinates: the differences need 33 bits.
  const float k = float(int64_t(d1) - d0) / float(int64_t(s1) - s0);
  const auto edge = [&](int32_t s, int32_t d, float& sOut, float& dOut) {
    sOut = float(s);
    dOut = float(d);
    if (s >= 0 && int64_t(s) <= int64_t(size))
      return;
    const float bound = s < 0 ? 0.0f : float(size);
    const float exact = float(d) + (bound - float(s)) * k;
    dOut = std::floor(exact + 0.5f);
    sOut = bound + (dOut - exact) / k;
  };
  ClippedAxis axis{};
  edge(s0, d0, axis.s0, axis.d0);
  edge(s1, d1, axis.s1, axis.d1);
  return axis;
}

} // namespace

bool clipBlitRegion(const BlitRegionEdges& e, uint32_t srcWidth, uint32_t srcHeight, BlitTransform& vertices) {
  if (srcWidth == 0 || srcHeight == 0 || e.srcX0 == e.srcX1 || e.srcY0 == e.srcY1 || e.dstX0 == e.dstX1 ||
      e.dstY0 == e.dstY1)
    return false;
  const ClippedAxis x = clipAxis(e.srcX0, e.srcX1, e.dstX0, e.dstX1, srcWidth);
  const ClippedAxis y = clipAxis(e.srcY0, e.srcY1, e.dstY0, e.dstY1, srcHeight);
  const float w = float(srcWidth);
  const float h = float(srcHeight);
  vertices.vertices[0] = {x.d1, y.d1, x.s1 / w, y.s1 / h, 0.0f, 1.0f};
  vertices.vertices[1] = {x.d0, y.d1, x.s0 / w, y.s1 / h, 0.0f, 1.0f};
  vertices.vertices[2] = {x.d0, y.d0, x.s0 / w, y.s0 / h, 0.0f, 1.0f};
  return true;
}

uint32_t chooseRegionBlitShader(const BlitRegionShaderInputs& in) {
  const bool srcMultisampled = in.srcSamples > 1;
  const bool dstMultisampled = in.dstSamples > 1;
  if (!srcMultisampled) {
    if (dstMultisampled && in.dstIsDepth)
      return in.op == BlitRegionOp::HizDepth ? byTarget(kDepthCopyByTarget, in.srcTarget, kDepthCopyOtherwise)
                                             : kDepthCopyOtherwise;
    if (isDepthOp(in.op))
      return byTarget(kDepthCopyByTarget, in.srcTarget, kDepthCopyOtherwise);
    if (in.op == BlitRegionOp::Color && !dstMultisampled && isSignedClass(in.srcClass) && isUnsignedClass(in.dstClass))
      return byTarget(kClampNegativeFetchByTarget, in.srcTarget, kClampNegativeFetchOtherwise);
    return byTarget(kColorCopyByTarget, in.srcTarget, kColorCopyOtherwise);
  }
  if (dstMultisampled)
    return isDepthOp(in.op) ? kPerSampleDepthCopy : kPerSampleColorCopy;
  if (isDepthOp(in.op))
    return kDepthFromSampleZero;
  return in.op == BlitRegionOp::Color ? resolveShader(in) : kColorFromSampleZero;
}

bool regionShaderReadsClearColor(uint32_t shaderId) {
  for (uint32_t id : kClearColorResolves)
    if (id == shaderId)
      return true;
  return false;
}

bool regionShaderFetchesTexels(uint32_t shaderId) {
  return shaderId >= kFirstFetchCopyId && shaderId <= kLastTexelFetchId;
}

bool regionShaderFetchesALevel(uint32_t shaderId) {
  return shaderId >= kFirstFetchCopyId && shaderId < kPerSampleColorCopy;
}

void setBlitRegionSlice(BlitTransform& vertices, uint32_t layer, uint32_t depth) {
  const float r = (float(layer) + 0.5f) / float(depth ? depth : 1);
  for (BlitVertex& v : vertices.vertices)
    v.srcZ = r;
}

void scaleBlitRegionToTexels(BlitTransform& vertices, uint32_t srcWidth, uint32_t srcHeight) {
  for (BlitVertex& v : vertices.vertices) {
    v.srcX *= float(srcWidth);
    v.srcY *= float(srcHeight);
  }
}

} // namespace qa
