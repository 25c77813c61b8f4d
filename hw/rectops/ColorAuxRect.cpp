//===- hw/rectops/ColorAuxRect.cpp - The rectangle of a colour aux pass ---===//
#include "hw/rectops/ColorAuxRect.h"

#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

uint32_t divideRoundingUp(uint32_t value, uint32_t divisor) { return uint32_t((uint64_t(value) + divisor - 1) / divisor); }

uint32_t raiseToMultiple(uint32_t value, uint32_t step) { return divideRoundingUp(value, step) * step; }

// A single-sampled surface: one aux unit covers a block of pixels whose
// width is a tile row's worth of pixels (4096 or 2048 bytes over the
// pixel size) by 16 or 32 rows; a fast clear covers whole pairs of
// 64-row bands, with the width padded to twice the unit.
void singleSampledRect(uint32_t tilingClass, uint32_t bitsPerPixel, uint32_t width, uint32_t height, bool resolve,
                       ClearRect* out) {
  if ((tilingClass != 0 && tilingClass != 1) || bitsPerPixel == 0)
    return;
  const uint32_t rowBytes = tilingClass == 0 ? 4096 : 2048;
  const uint32_t unitWidth = rowBytes / bitsPerPixel;
  if (unitWidth == 0)
    return;
  if (resolve) {
    out->x1 = int32_t(divideRoundingUp(width, unitWidth));
    out->y1 = int32_t(tilingClass == 0 ? (height + 15) >> 4 : (height + 31) >> 5);
    return;
  }
  out->x1 = int32_t(raiseToMultiple(width, 2 * rowBytes / bitsPerPixel) / unitWidth);
  out->y1 = int32_t(((uint64_t(height) + 63) >> 6) * 2);
}

} // namespace

void computeColorAuxRect(const HvqResourceInfo& main, uint32_t width, uint32_t height, bool resolve, ClearRect* out) {
  *out = ClearRect{0, 0, 0, 0};
  const uint32_t halfHeight = uint32_t((uint64_t(height) + 1) >> 1);
  switch (getNumSamples(main)) {
  case 2:
  case 4:
    out->x1 = int32_t((uint64_t(width) + 7) >> 3);
    out->y1 = int32_t(halfHeight);
    return;
  case 8:
    out->x1 = int32_t((uint64_t(width) + 1) >> 1);
    out->y1 = int32_t(halfHeight);
    return;
  case 16:
    out->x1 = int32_t(width);
    out->y1 = int32_t(halfHeight);
    return;
  case 1:
    singleSampledRect(getTilingMode(main), uint32_t(getBitsPerPixel(main)), width, height, resolve, out);
    return;
  default:
    return;
  }
}

namespace {

/// The multisample control format of \p samples; 0: none.
uint32_t multisampleControlFormat(uint32_t samples) {
  switch (samples) {
  case 2:
  case 4:
    return 323;
  case 8:
    return 215;
  case 16:
    return 135;
  default:
    return 0;
  }
}

} // namespace

void prepareColorAuxRect(RenderSurfaceFields& surface, ClearRect* out, bool resolve) {
  *out = ClearRect{0, 0, 0, 0};
  SurfaceStorageFields* storage = surface.storage;
  GpuResource* main = storage ? storage->deviceResource : getPrimaryResource(surface);
  const HvqResourceInfo* info = main && main->kernelBuffer ? main->kernelBuffer->resourceInfo : nullptr;
  if (!info)
    return;
  uint32_t width = 0, height = 0;
  if (storage) {
    // The storage's states give level 0's size: the units cover the
    // attached level alone, so that those of the levels beside it stay.
    const SurfaceSubresource* sub = surface.subresource;
    const uint32_t level = sub && sub->level > 0 ? uint32_t(sub->level) : 0u;
    width = std::max<uint32_t>((storage->preparedStates[0].widthMinusOne() + 1) >> level, 1u);
    height = std::max<uint32_t>((storage->preparedStates[0].get(SurfaceField::HeightMinusOne) + 1) >> level, 1u);
  } else if (const SurfRes* tracking = surface.surfRes) {
    const bool turned = tracking->rotation == 1 || tracking->rotation == 3;
    width = turned ? tracking->binding.levelSize[0].height : tracking->binding.levelSize[0].width;
    height = turned ? tracking->binding.levelSize[0].width : tracking->binding.levelSize[0].height;
  }
  computeColorAuxRect(*info, width, height, resolve, out);
  if (!storage)
    return;
  if (const uint32_t format = multisampleControlFormat(getNumSamples(*info)))
    storage->clearTargetStates[2].setFormat(format);
  if (const ColorAuxRecord* record = surface.colorAux) {
    FastClearValue clear{};
    std::memcpy(clear.color, record->clearColor, sizeof clear.color);
    for (SurfaceState& state : storage->clearTargetStates)
      state.setClearColor(clear, false, kClearColorAsGiven);
  }
}

} // namespace qa
