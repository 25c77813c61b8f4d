//===- core/resources/BufferStore.h - Data stores of buffers and streams --===//
//
// A BufferStore is the data store behind every block of bytes the driver
// hands to the GPU by address: buffer objects, the immediate-mode streams,
// client-memory uploads of draws, display-list vertex data and the capture
// buffer of select and feedback. It holds its bytes either in system memory
// it does not own or in the GPU block of its BufferUploader. Users detect a
// move of the data by comparing the store's generation with a copy.
//
// Lengths are 32-bit. A specification is kept with 32 bytes of slack after
// it, so lengths above 2^32 - 33 are refused.
//
// These records live in qa::resources while the context layer still keeps
// its least form of a buffer store under the same name.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/resources/StoreContext.h"
#include "hw/BufferUploader.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfo.h"

#include <atomic>
#include <cstdint>

namespace qa {


namespace resources {

struct BufferStore {
  /// System-memory data of a store that is not GPU-backed; never owned.
  void* systemData;
  /// Current CPU address of the data: the system data while not GPU-backed,
  /// the uploader's write position while GPU-backed and mapped, null after
  /// an unmap of a GPU-backed store.
  uint8_t* cpuPointer;
  /// 1 while the data lives in the uploader's GPU block.
  uint8_t gpuBacked;
  uint32_t length;
  /// Set by glMapBuffer when the access includes writing.
  uint8_t writtenWhileMapped;
  /// Set whenever data is specified or written.
  uint8_t dataChanged;
  /// Offset of the data from the CPU pointer; 0 while GPU-backed.
  uint32_t dataOffset;
  /// Renewed whenever the store gets a new block, a new place in its block
  /// or an orphaned block.
  uint32_t generation;
  /// Created on the first allocation; owned.
  BufferUploader* uploader;

  /// Null without an uploader. Otherwise the uploader's mapping with a map
  /// access code; a GPU-backed store also keeps it as its CPU pointer.
  void* map(StoreContext& ctx, uint32_t code);
  /// Unmaps the uploader; a GPU-backed store's CPU pointer becomes null.
  void unmap(StoreContext& ctx);
  /// The store has an uploader and the uploader is mapped.
  bool isMapped() const;
  /// The kernel buffer of a GPU-backed store's block, else null. Inline:
  /// a draw asks for its index and stream-output blocks every time.
  KernelBuffer* resource() const {
    return gpuBacked && uploader && uploader->resource ? uploader->resource->kernelBuffer : nullptr;
  }
};

/// What a sharing client learns of a store (the name is the input).
struct BufferStoreLocation {
  uint32_t bufferName;
  /// PRIME descriptor of the GPU block, 0 for a system-memory store.
  int32_t handle;
  const HvqResourceInfo* resourceInfo;
  /// System data; null for a GPU-backed store.
  const void* systemData;
  uint32_t length;
  /// Offset of the data inside the block; 0 for system memory.
  uint32_t offset;
  /// Set to 1 when the block is busy for writing; never cleared here.
  uint8_t busy;
};

/// The process-wide counter store generations are drawn from.
extern std::atomic<uint32_t> storeGenerationCounter;

/// glMapBuffer's mapping: GL_READ_ONLY maps with code 1, GL_WRITE_ONLY with
/// 2, anything else with 0.
void* mapBufferStoreForAccess(StoreContext& ctx, BufferStore& store, uint32_t access);

/// glMapBufferRange's mapping for a store bound at \p targetIndex (0 the
/// array buffer, 1 the element array buffer) with GL access bits.
void* mapBufferStoreRange(StoreContext& ctx, BufferStore& store, uint32_t targetIndex, uint32_t access);

/// Gives \p store a GPU block of at least \p length bytes, appending after
/// the previous specification when \p append is set, and maps it; copies
/// \p data in when given. With \p clientMemory the block holds the client's
/// bytes and is not mapped. Every caller maps after allocation. False when
/// an uploader, a block or the map cannot be had, or the length is too
/// large; a block dropped for being too small is gone even then.
bool allocateBufferStore(StoreContext& ctx, uint32_t usage, BufferStore& store, uint32_t length, const void* data,
                         KernelBuffer** outBuffer, bool append, bool clientMemory);

/// Writes \p length bytes of \p data at \p offset of the store's data:
/// orphaning, a staged GPU write (reported through \p staged) or a wait, as
/// the busy test and the settings decide. False for a store without
/// uploader or block and when the final map fails.
bool writeBufferStore(StoreContext& ctx, BufferStore& store, uint32_t offset, uint32_t length, const void* data,
                      KernelBuffer** outBuffer, bool direct, bool allowDiscard, bool* staged);

/// Copies \p length bytes at \p offset out of the store. False when nothing
/// could be copied (the store cannot be mapped), so that the caller can
/// report it.
bool readBufferStore(StoreContext& ctx, BufferStore& store, uint32_t offset, uint32_t length, void* destination);

/// Copies between two stores, on the GPU when both have blocks, else on the
/// CPU with one retry. False when nothing was copied.
bool copyBufferStore(StoreContext& ctx, BufferStore& source, BufferStore& destination, uint32_t sourceOffset,
                     uint32_t destinationOffset, uint32_t length);

/// Frees the block and the uploader; the store returns to its system data.
void releaseBufferStore(StoreContext& ctx, BufferStore& store);

/// Fills \p location for the compute-API sharing table and image export.
bool getBufferStoreLocation(StoreContext& ctx, BufferStore& store, BufferStoreLocation& location);

/// The allocation usage of buffer objects on the array, draw-indirect and
/// parameter targets and of list vertex data.
constexpr uint32_t bufferObjectUsageKind() { return 60; }

} // namespace resources
} // namespace qa
