//===- hw/GpuResourcePool.h - Per-stage upload pools ----------------------===//
//
// One pool per graphics stage and one for compute. The upload code writes
// stage data (constants, buffer surfaces) into the pool's current
// allocation and moves to another of its 25 linear buffers when one fills.
// The hardware half creates the pools with the context and releases their
// buffers when the context goes.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/GpuResource.h"

#include <cstdint>

namespace qa {

/// Pools: vertex, hull, domain, geometry, fragment, then compute.
constexpr uint32_t kGraphicsPoolCount = 5;
constexpr uint32_t kComputePoolIndex = 5;
constexpr uint32_t kResourcePoolCount = 6;

class GpuResourcePool {
public:
  static constexpr uint32_t kResourceCount = 25;
  static constexpr uint32_t kUsageBytes = 208;

  /// Empty pool; the surface image is the buffer SurfaceState template.
  void init();
  /// Unmaps and releases the resources in use, in order, and forgets the
  /// uploads; the resources stay ready for reuse.
  void releaseAll(KernelPort& port);
  /// Drops the current allocation and empties every resource, last first.
  void destroy();

  /// The allocation uploads currently go into; null when none.
  GpuResource* current;
  /// Buffer SurfaceState the upload code copies and fills in.
  uint32_t surfaceImage[16];
  uint32_t writeOffset;
  uint32_t uploadWords[2];
  /// Moves to another allocation count here.
  uint32_t generation;
  LinearBufferResource resources[kResourceCount];
  /// Resources in use (0 to 25).
  uint32_t inUse;
  uint8_t usage[kUsageBytes];
  uint32_t usageWords[2];
};

} // namespace qa
