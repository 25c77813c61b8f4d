//===- hw/GpuResourcePool.h - Per-stage upload pools ----------------------===//
//
// One pool per graphics stage and one for compute. The upload code reserves
// room in the pool's current buffer, writes stage data (a stage's default
// uniform block) there and binds the written range through the pool's
// surface image. When a reservation does not fit, the pool moves to
// another of its up to 25 linear buffers: the oldest one handed out when
// the GPU is done with it, else a new one, else (all 25 made) the oldest
// with its backing discarded, so the GPU keeps reading the old contents.
// The buffers cycle through 26 ring positions. The hardware half creates
// the pools with the context and releases their buffers when it goes.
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
  static constexpr uint32_t kPositionCount = 26;
  /// The smallest buffer a pool makes, and the granule of its sizes.
  static constexpr uint32_t kMinimumBufferBytes = 16 * 1024;
  static constexpr uint32_t kBufferGranule = 4096;
  /// Writes start on this granule.
  static constexpr uint32_t kWriteGranule = 64;

  /// Empty pool; the surface image is the buffer SurfaceState template.
  void init();
  /// Unmaps and releases the resources in use, in order, and forgets the
  /// uploads; the resources stay ready for reuse.
  void releaseAll(KernelPort& port);
  /// Drops the current allocation and empties every resource, last first.
  void destroy();

  /// Makes room for \p bytes in the current buffer. When they fit, only the
  /// element count of the surface image changes (to cover \p bytes).
  /// Otherwise the pool takes the buffer at readIndex (idle, or a new one
  /// while fewer than 25 exist, or the busy one remapped with its backing
  /// discarded), made again with max(16 x bytes rounded to 4 KiB, 16 KiB) when it
  /// holds fewer than \p bytes, and makes it current with the write position at
  /// 0 and a new generation. 0, or GL_OUT_OF_MEMORY with no current
  /// buffer when a buffer cannot be made or mapped.
  uint32_t reserve(GpuContextState& gpu, uint32_t bytes);
  /// Copies \p bytes from \p source to the write position, which then
  /// moves on by \p bytes rounded up to 64; writeOffset is where they went.
  /// 0, or GL_INVALID_OPERATION without a current buffer or when the
  /// bytes do not fit in it.
  uint32_t write(uint32_t bytes, const void* source);

  /// The allocation uploads currently go into; null when none.
  GpuResource* current;
  /// Buffer SurfaceState of the current buffer; its element count covers
  /// the last reservation.
  uint32_t surfaceImage[16];
  /// Byte offset of the last write.
  uint32_t writeOffset;
  /// Next free byte of the current buffer, and its size.
  uint32_t cursor;
  uint32_t capacity;
  /// Moves to another allocation count here.
  uint32_t generation;
  LinearBufferResource resources[kResourceCount];
  /// The size of each resource's buffer.
  uint32_t resourceBytes[kResourceCount];
  /// Resources made (0 to 25).
  uint32_t inUse;
  /// The buffers handed out and not yet taken again, by ring position.
  LinearBufferResource* positions[kPositionCount];
  /// Where the next current buffer is recorded, and the position of the
  /// next buffer considered for reuse.
  uint32_t writeIndex;
  uint32_t readIndex;

private:
  LinearBufferResource* takeRecorded(GpuContextState& gpu, uint32_t needed, uint32_t size, bool& ok);
  LinearBufferResource* makeBuffer(GpuContextState& gpu, uint32_t size);
  /// \p buffer allocated (again, with \p size bytes, when it has fewer
  /// than \p needed) and mapped for writing.
  bool prepareBuffer(GpuContextState& gpu, LinearBufferResource& buffer, uint32_t needed, uint32_t size);
  void makeCurrent(LinearBufferResource& buffer, uint32_t bytes);
};

} // namespace qa
