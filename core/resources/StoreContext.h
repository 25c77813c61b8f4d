//===- core/resources/StoreContext.h - What data stores need of a context ===//
//
// The data stores, their uploaders and the GPU resources behind them work
// for one GL context at a time: its hardware half (the kernel port, the
// indirect-state manager, the uploader factory, the use-record slot and the
// completed serial), its compute-API sharing flag, whether it is a desktop
// or OpenGL ES 3.0+ context, its flag word and the two GPU copy services of
// the internal blit engine. The GL layer fills one of these per call; tests
// fill it for a hardware half of their own.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct GpuContextState;
struct KernelBuffer;

namespace resources {

/// The GPU copies of the internal blit engine that the stores use. A null
/// operation fails, so the stores take their CPU paths.
struct GpuCopyServices {
  /// Copies \p length bytes between two buffers on the GPU; false on
  /// failure.
  bool (*copyBufferOnGpu)(GlContext* ctx, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
                          uint64_t destinationOffset, uint64_t sourceOffset);
  /// Copies client data into a busy buffer through the context's staging
  /// room and a GPU copy; false on failure.
  bool (*writeBufferThroughStaging)(GlContext* ctx, const void* data, uint32_t length, KernelBuffer* buffer,
                                    uint64_t offset);
  /// The context whose batch the copies go into.
  GlContext* ctx;
};

struct StoreContext {
  GpuContextState* gpu;
  /// The compute-API sharing flag: GPU blocks are allocated shareable.
  uint8_t computeSharing;
  /// A desktop or OpenGL ES 3.0 or later context: glMapBufferRange's
  /// buffer invalidation orphans the block.
  uint8_t invalidateOrphans;
  /// The context's 64-bit flag word; null when there is none.
  uint64_t* flags;
  GpuCopyServices copies;
};

/// Flag-word bits the stores set when a mapping moves a buffer's data.
constexpr uint64_t kVertexBuffersDirty = uint64_t(1) << 33;
constexpr uint64_t kElementArrayBufferDirty = uint64_t(1) << 34;

} // namespace resources
} // namespace qa
