//===- core/resources/BufferUploader.h - Placing data in a GPU block ------===//
//
// The operations on a store's BufferUploader (hw/BufferUploader.h): map
// with the streaming and non-streaming reuse rules, block allocation, the
// append and restart policy of re-specified buffers, the index copies of
// client-index uploads and the release of client-upload blocks when a
// context stops being current.
//
// Buffer-object style specifications take their length plus 32 bytes and
// start at the next multiple of 16 after the previous one; a block that
// cannot take the next one wraps to its start with a discard map.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/resources/BufferStore.h"
#include "hw/BufferUploader.h"

#include <cstdint>

namespace qa::resources {

/// Bytes of slack after every buffer-object style specification.
constexpr uint32_t kSpecificationSlack = 32;

namespace uploader {

/// The store takes the uploader's CPU pointer, becomes GPU-backed and its
/// data offset 0.
void attachStore(BufferUploader& up, BufferStore& store);
/// The uploader has a block and a CPU pointer.
bool isMapped(const BufferUploader& up);
/// The CPU pointer at the current offset, mapping or reusing the block's
/// mapping by the map access code; null when it cannot be mapped.
uint8_t* map(BufferUploader& up, StoreContext& ctx, uint32_t code);
/// Unlocks the block when it is mapped.
void unmap(BufferUploader& up, StoreContext& ctx);
/// A new block of \p size bytes with allocation usage \p usage (holding a
/// copy of \p data when given); false leaves the uploader without a block.
bool allocate(BufferUploader& up, StoreContext& ctx, uint32_t size, uint32_t usage, const void* data);
/// Places the next specification of \p need bytes (length + 32): 4 after
/// the previous one, 8 at the start after a wrap, 0 when the block was too
/// small and is gone (the store then has a new generation).
uint32_t append(BufferUploader& up, StoreContext& ctx, BufferStore& store, uint64_t need);
/// Restarts the block for \p need bytes: 8, or 0 when the block was too
/// small and is gone.
uint32_t reserve(BufferUploader& up, StoreContext& ctx, BufferStore& store, uint64_t need);
/// Total bytes of the uploader's block; 0 without one.
uint64_t capacity(const BufferUploader& up);

} // namespace uploader

/// Copies \p byteLength / 2 unsigned 16-bit indices and reports their
/// extremes (0xFFFF and 0 when there are none); one pass over the source.
void copyIndicesWithRange16(void* destination, const void* source, uint64_t byteLength, uint32_t& minimum,
                            uint32_t& maximum);
/// The same for \p byteLength / 4 unsigned 32-bit indices (2^32 - 1 and 0
/// when there are none).
void copyIndicesWithRange32(void* destination, const void* source, uint64_t byteLength, uint32_t& minimum,
                            uint32_t& maximum);

/// The client-memory upload stores of a context's draw path.
struct ClientUploadStores {
  static constexpr uint32_t kArrayStoreCount = 32;
  BufferStore arrays[kArrayStoreCount];
  BufferStore indices;
  /// The index store's block is larger than the normal size.
  uint8_t indicesOversized;
  /// Bit n: array store n has a block to release at unbind.
  uint32_t releaseMask;
};

/// At context unbind: releases the blocks of the array stores in the mask
/// and of an oversized index store, returning those stores to their system
/// data; the uploaders stay. Clears the mask and the oversized mark.
void releaseClientUploadBlocks(StoreContext& ctx, ClientUploadStores& uploads);

} // namespace qa::resources
