// The sizes and shaders of whole-image stencil copies, one table row per
// pair of sample counts.
#include "hw/blit/StencilRawCopy.h"

namespace qa {
namespace {

/// A sample count of a row: an exact count, or any multisampled count not
/// matched by an earlier row.
constexpr uint32_t kAnyMultisampled = 0;

/// The constant a row's shader reads.
enum class RawConstant : uint8_t {
  Zero,
  /// The destination's width across its view, in 8 or 16 pixel tiles.
  DstViewTiles8,
  DstViewTiles16,
  /// The source's base width aligned up to 4.
  SrcBaseWidthAligned,
  /// Half the destination's base width aligned up to 4.
  HalfDstBaseWidthAligned,
  /// The source's width across its view, in 16 pixel tiles.
  SrcViewTiles16,
};

struct RawCopyRow {
  uint32_t srcSamples;
  uint32_t dstSamples;
  /// How many times the width and height each view spans.
  uint8_t srcScaleX, srcScaleY, dstScaleX, dstScaleY;
  uint32_t shaderId;
  RawConstant srcZ, srcW;
};

using C = RawConstant;

// Rows are tried in order; a pair that matches none has no copy.
constexpr RawCopyRow kRawCopyRows[] = {
    {1, 2, 1, 1, 2, 1, 58, C::DstViewTiles8, C::SrcBaseWidthAligned},
    {1, 4, 1, 1, 2, 2, 59, C::DstViewTiles8, C::SrcBaseWidthAligned},
    {1, 8, 1, 1, 4, 2, 60, C::DstViewTiles16, C::SrcBaseWidthAligned},
    {1, 16, 1, 1, 4, 4, 61, C::DstViewTiles16, C::SrcBaseWidthAligned},
    {4, 1, 2, 2, 1, 1, 62, C::HalfDstBaseWidthAligned, C::SrcViewTiles16},
    {kAnyMultisampled, 1, 4, 2, 1, 1, 63, C::HalfDstBaseWidthAligned, C::SrcViewTiles16},
    {4, kAnyMultisampled, 2, 2, 2, 2, 22, C::Zero, C::Zero},
    {kAnyMultisampled, kAnyMultisampled, 4, 2, 4, 2, 22, C::Zero, C::Zero},
};

uint32_t countOf(uint32_t samples) { return samples ? samples : 1; }

bool matches(uint32_t rowCount, uint32_t samples) {
  return rowCount == kAnyMultisampled ? samples > 1 : rowCount == samples;
}

uint32_t alignUp4(uint32_t value) { return (value + 3u) & ~3u; }

uint32_t constantOf(RawConstant kind, const StencilRawImage& src, const StencilRawImage& dst,
                    const StencilRawCopyPlan& plan) {
  switch (kind) {
  case C::Zero: return 0;
  case C::DstViewTiles8: return plan.dstWidth / 8;
  case C::DstViewTiles16: return plan.dstWidth / 16;
  case C::SrcBaseWidthAligned: return alignUp4(src.baseWidth);
  case C::HalfDstBaseWidthAligned: return alignUp4(dst.baseWidth) / 2;
  case C::SrcViewTiles16: return plan.srcWidth / 16;
  }
  return 0;
}

} // namespace

bool planStencilRawCopy(const StencilRawImage& src, const StencilRawImage& dst, StencilRawCopyPlan& out) {
  const uint32_t srcSamples = countOf(src.samples), dstSamples = countOf(dst.samples);
  for (const RawCopyRow& row : kRawCopyRows) {
    if (!matches(row.srcSamples, srcSamples) || !matches(row.dstSamples, dstSamples))
      continue;
    StencilRawCopyPlan plan{};
    plan.srcWidth = src.width * row.srcScaleX;
    plan.srcHeight = src.height * row.srcScaleY;
    plan.dstWidth = dst.width * row.dstScaleX;
    plan.dstHeight = dst.height * row.dstScaleY;
    plan.shaderId = row.shaderId;
    plan.srcZ = constantOf(row.srcZ, src, dst, plan);
    plan.srcW = constantOf(row.srcW, src, dst, plan);
    out = plan;
    return true;
  }
  return false;
}

BlitTransform stencilRawCopyVertices(const StencilRawCopyPlan& plan) {
  const float x = float(plan.dstWidth / 4), y = float(plan.dstHeight);
  const float z = float(plan.srcZ), w = float(plan.srcW);
  BlitTransform vertices{};
  vertices.vertices[0] = {x, y, x, y, z, w};
  vertices.vertices[1] = {x, 0, x, 0, z, w};
  vertices.vertices[2] = {0, 0, 0, 0, z, w};
  return vertices;
}

} // namespace qa
