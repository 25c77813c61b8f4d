// The least form of the neighbouring subsystems' construction and creation
// operations.
#include "core/context/NeighbourServices.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramManager.h"

#include "core/context/GlConstants.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace qa {

void initPixelTransferDefaults(GlContext* ctx) {
  PixelTransferState& state = ctx->pixelTransfer;
  state = PixelTransferState{};
  for (uint32_t i = 0; i < 4; ++i) {
    state.scale[i] = 1.0f;
    state.bias[i] = 0.0f;
  }
  state.depthScale = 1.0f;
  state.depthBias = 0.0f;
  state.zoom[0] = state.zoom[1] = 1.0f;
  resetPixelStoreDefaults(ctx);
  initConverterState(ctx);
}

void resetPixelStoreDefaults(GlContext* ctx) {
  PixelTransferState& state = ctx->pixelTransfer;
  PixelStoreState defaults{};
  defaults.alignment = 4;
  defaults.compressedSkipPixelsUnset = 1;
  defaults.compressedSkipRowsUnset = 1;
  defaults.compressedRowLengthUnset = 1;
  defaults.compressedImageHeightUnset = 1;
  defaults.compressedSkipImagesUnset = 1;
  state.pack = state.unpack = defaults;
  state.activePixelStore = nullptr;
}

void releasePixelTransferDefaults(GlContext* ctx) {
  ctx->pixelTransfer = PixelTransferState{};
  freeConverterScratch(ctx);
}

namespace {

constexpr uint32_t kBinomialDegrees = 32;

/// Row n of the triangle starts at n(n+1)/2.
constexpr uint32_t binomialRow(uint32_t n) { return n * (n + 1) / 2; }

double gBinomials[binomialRow(kBinomialDegrees)];
std::once_flag gBinomialsFilled;

// Pascal's rule, row by row: each inner entry is the sum of its two
// neighbours in the row above.
void fillBinomials() {
  for (uint32_t n = 0; n < kBinomialDegrees; ++n) {
    double* row = gBinomials + binomialRow(n);
    const double* above = n > 0 ? gBinomials + binomialRow(n - 1) : nullptr;
    row[0] = row[n] = 1.0;
    for (uint32_t k = 1; k < n; ++k)
      row[k] = above[k - 1] + above[k];
  }
}

} // namespace

void initBinomialTable() { std::call_once(gBinomialsFilled, fillBinomials); }

double binomialCoefficient(uint32_t degree, uint32_t k) {
  if (degree >= kBinomialDegrees || k > degree)
    return 0.0;
  return gBinomials[binomialRow(degree) + k];
}

void updateDepthRangeDerived(GlContext* ctx) {
  RasterState& raster = ctx->raster;
  const float nearZ = float(raster.viewports[0].nearZ);
  const float farZ = float(raster.viewports[0].farZ);
  raster.depthRangeDerived[0] = nearZ;
  raster.depthRangeDerived[1] = farZ;
  raster.depthRangeDerived[2] = farZ - nearZ;
  raster.depthRangeDerived[3] = 1.0f;
  // The fragment constants and gl_DepthRange follow at the next draw.
  constexpr uint32_t kDepthRangeGroup = 0x200;
  raster.fragmentProgramStateChanges |= kDepthRangeGroup;
  ctx->flags |= kFlagWordFragmentParameters;
}

// Beyond these the hardware's viewport transform loses precision.
constexpr float kViewportBoundsLimit = 32768.0f;
constexpr float kViewportSizeLimit = 16384.0f;

void storeViewportRecord(ViewportRecord& record, float x, float y, float width, float height) {
  record.x = x;
  record.y = y;
  record.clampedX = std::clamp(x, -kViewportBoundsLimit, kViewportBoundsLimit);
  record.clampedY = std::clamp(y, -kViewportBoundsLimit, kViewportBoundsLimit);
  record.width = std::min(width, kViewportSizeLimit);
  record.height = std::min(height, kViewportSizeLimit);
}

bool storeViewport(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  RasterState& raster = ctx->raster;
  for (uint32_t i = 0; i < raster.viewportsInUse && i < kViewportCount; ++i)
    storeViewportRecord(raster.viewports[i], float(x), float(y), float(width), float(height));
  return true;
}

bool storeScissor(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  const uint32_t inUse = std::min(ctx->raster.viewportsInUse, kViewportCount);
  for (uint32_t i = 0; i < inUse; ++i) {
    int32_t* box = ctx->hints.scissor[i];
    box[0] = x;
    box[1] = y;
    box[2] = width;
    box[3] = height;
  }
  return true;
}

void getProgramRelevantDirtyMask(uint32_t out[2], GlContext* ctx) {
  // Without a current program only the 14 state groups the fixed-function
  // and assembly paths read stay relevant. Program objects keep no
  // relevance mask of their own yet: to a current program every pending
  // change matters.
  constexpr uint32_t kWithoutProgram = 0x3fff;
  const bool hasProgram = ctx->programManager && ctx->programManager->currentProgram;
  out[0] = ctx->pendingProgramDirtyMask & (hasProgram ? ~0u : kWithoutProgram);
  out[1] = 0;
}

} // namespace qa
