//===- hw/ComputeSurfaceTables.h - The compute stage's surface entries ----===//
//
// The compute stage keeps its buffer and storage surface entries apart
// from the graphics stages' shadow block, with a changed mask each, and the
// surface of the dispatch-indirect buffer with what it was built from.
// The compute block of the sampler binders holds one of these.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShadowStateBlock.h"

#include <cstdint>

namespace qa {

class GpuResource;

/// Buffer entries of the compute binding table.
constexpr uint32_t kComputeUniformEntries = 16;

/// The dispatch-indirect buffer's surface and the buffer and offset it was
/// built for.
struct DispatchIndirectSurface {
  GpuResource* resource;
  uint32_t offset;
  /// Cleared whenever the surface is rebuilt.
  uint32_t cached;
  /// Set when the surface was rebuilt; the compute binding pass clears it.
  uint8_t changed;
  uint32_t surfaceState[16];
};

struct ComputeSurfaceTables {
  SurfaceCacheEntry uniformEntries[kComputeUniformEntries];
  SurfaceCacheEntry storageEntries[kStorageSurfaceSlots];
  uint32_t uniformMask;
  uint32_t storageMask;
  DispatchIndirectSurface dispatchIndirect;
};

} // namespace qa
