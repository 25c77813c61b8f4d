//===- hw/GpuResource.h - Linear GPU buffers of the hardware side ---------===//
//
// The linear-buffer resources the hardware half allocates for itself: the
// internal kernels, the per-stage upload pools and the system routine. Each
// is a kernel buffer with its CPU mapping, created through the context's
// kernel port. The buffer-object code keeps richer resources of its own;
// these carry only what the hardware half reads.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/KernelPort.h"

#include <cstdint>

namespace qa {

struct GpuResource {
  KernelBuffer* buffer;
  void* mapping;
  uint64_t size;
  /// Access flags the allocation was asked for (instruction, scratch or
  /// large system buffer).
  uint32_t accessFlags;
  /// The cache-policy usage of the buffer.
  uint32_t usageKind;
};

/// Allocates \p resource as a linear buffer of \p size bytes; false when the
/// kernel layer has no buffer for it.
bool allocateGpuResourceBuffer(GpuResource& resource, KernelPort& port, uint64_t size, uint32_t accessFlags,
                               uint32_t usageKind);

/// The CPU mapping of \p resource (default synchronised map), or null.
void* mapGpuResource(GpuResource& resource, KernelPort& port);

/// Unmaps \p resource when it is mapped.
void unmapGpuResource(GpuResource& resource, KernelPort& port);

/// Unmaps and destroys the buffer; the resource becomes empty and can be
/// allocated again.
void releaseGpuResource(GpuResource& resource, KernelPort& port);

} // namespace qa
