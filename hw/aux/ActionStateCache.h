//===- hw/aux/ActionStateCache.h - The states the aux actions keep --------===//
//
// The aux actions describe a subresource to the GPU again and again with
// the same few records: the render-target state of its main surface with
// its aux, and its depth and stencil commands. A tracking keeps one of
// each, stamped with the generation it was built for, so that they are
// built again only after the tracking's description changed.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

struct AuxActionStateCache {
  /// View 0 and the sRGB byte it was encoded with.
  SurfaceState view0{};
  uint32_t view0Stamp = 0xFFFFFFFFu;
  uint8_t view0Srgb = 0;
  /// The depth-buffer and clear-parameters commands of view 0.
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  uint32_t depthStamp = 0xFFFFFFFFu;
  /// The depth-buffer and stencil-buffer commands of view 0 of a stencil
  /// surface.
  DepthBufferCommand stencilDepth{};
  StencilBufferCommand stencil{};
  uint32_t stencilStamp = 0xFFFFFFFFu;
};

} // namespace qa
