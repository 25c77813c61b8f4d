// Stencil views, rectangles and shader ids of the copies between a stencil
// image and its companion.
#include "hw/blit/StencilCopyStates.h"

namespace qa {
namespace {

/// How many pixels across and down one pixel's samples span in the
/// expanded view.
struct SampleSpan {
  uint32_t samples;
  uint32_t across, down;
};

constexpr SampleSpan kSampleSpans[] = {{2, 2, 1}, {4, 2, 2}, {8, 4, 2}};

/// The sample-count codes of the SurfaceState.
uint32_t sampleCountCode(uint32_t samples) {
  // The code is the base-two logarithm of the count. Counts of 0 and 1, and any count not listed,
  // give 0.
  switch (samples) {
  case 2: return 1;
  case 4: return 2;
  case 8: return 3;
  case 16: return 4;
  default: return 0;
  }
}

SampleSpan spanOf(uint32_t samples) {
  for (const SampleSpan& span : kSampleSpans)
    if (span.samples == samples)
      return span;
  // A count without a row, such as 1 or 16, spans a single pixel, so its expanded view keeps the
  // unexpanded size.
  return {samples, 1, 1};
}

} // namespace

void viewSingleSampled(SurfaceState& state) {
  state.set(SurfaceField::SampleCountCode, 0);
  state.set(SurfaceField::DepthStencilLayout, 0);
  state.set(SurfaceField::SamplePaletteIndex, 0);
}

void describeStencilView(SurfaceState& state, const StencilImageSizes& sizes, bool expandSamples,
                         bool levelZeroSizes, uint32_t* quarterWidth) {
  state.set(SurfaceField::SurfaceFormat, kStencilCopyFormat);
  uint32_t width = levelZeroSizes ? sizes.levelZeroWidth : sizes.baseWidth;
  uint32_t height = levelZeroSizes ? sizes.levelZeroHeight : sizes.baseHeight;
  if (expandSamples) {
    // Taken from the level-0 width before the span is applied, even when the view uses the base
    // sizes. Without expandSamples the caller's variable is left unwritten.
    if (quarterWidth)
      *quarterWidth = sizes.levelZeroWidth / 4;
    const SampleSpan span = spanOf(sizes.samples);
    width *= span.across;
    height *= span.down;
  }
  // The fields hold size minus one, so a size of 0 is stored as 0 instead of wrapping around. An
  // expanded 8-sample image of 100 x 50 becomes 400 x 100 and stores 399 and 99.
  state.set(SurfaceField::WidthMinusOne, width ? width - 1 : 0);
  state.set(SurfaceField::HeightMinusOne, height ? height - 1 : 0);
  // Done before the early return below, so expanded and unexpanded views both get it.
  if (levelZeroSizes && state.get(SurfaceField::TileMode) == 1)
    state.set(SurfaceField::TileMode, 3);
  if (expandSamples) {
    viewSingleSampled(state);
    return;
  }
  state.set(SurfaceField::SampleCountCode, sampleCountCode(sizes.samples));
  state.set(SurfaceField::DepthStencilLayout, 1);
  state.set(SurfaceField::SamplePaletteIndex, 0);
}

BlitTransform stencilCopyVertices(uint32_t width, uint32_t height, bool sourceIsOneDimensional, float srcZ,
                                  float srcW) {
  const float w = float(width), h = float(height);
  const float sourceY = sourceIsOneDimensional ? 0.0f : h;
  BlitTransform vertices{};
  // Positions and source coordinates share the same numbers, which keeps the copy unscaled. The
  // corners run (w, h), (0, h), (0, 0).
  vertices.vertices[0] = {w, h, w, sourceY, srcZ, srcW};
  vertices.vertices[1] = {0, h, 0, sourceY, srcZ, srcW};
  vertices.vertices[2] = {0, 0, 0, 0, srcZ, srcW};
  return vertices;
}

uint32_t storageStencilCopyShader(bool toPrimary, bool sourceIsOneDimensional) {
  if (toPrimary)
    return sourceIsOneDimensional ? 64 : 65;
  return sourceIsOneDimensional ? 70 : 71;
}

uint32_t companionStencilResolveShader(uint32_t samples) { return samples == 4 ? 72 : 73; }

} // namespace qa
