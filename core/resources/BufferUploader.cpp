//===- core/resources/BufferUploader.cpp - Placing data in a GPU block ----===//
#include "core/resources/BufferUploader.h"

#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>
#include <new>

namespace qa::resources {
namespace uploader {
namespace {

/// Placement flag of data-store blocks.
constexpr uint32_t kStorePlacement = 1;

KernelPort* commandsOf(StoreContext& ctx) { return ctx.gpu ? ctx.gpu->commandBuffer : nullptr; }

/// Recomputes the CPU pointer from the block's mapping and the offset.
uint8_t* reuseMapping(BufferUploader& up) {
  // Worked out afresh because append can move the offset while the block stays mapped, which
  // leaves the stored pointer at the previous place.
  up.cpuPointer = static_cast<uint8_t*>(up.resource->mappedAddress) + up.offset;
  return up.cpuPointer;
}

// Maps the block anew with the given code, ending an existing mapping first. The offset is added
// only to a non-null address, so a failed lock leaves the CPU pointer null and isMapped false.
uint8_t* lock(BufferUploader& up, StoreContext& ctx, uint32_t code) {
  if (up.cpuPointer)
    unmap(up, ctx);
  uint8_t* address = ctx.gpu ? static_cast<uint8_t*>(up.resource->lock(*ctx.gpu, code, nullptr)) : nullptr;
  up.cpuPointer = address ? address + up.offset : nullptr;
  return up.cpuPointer;
}

/// Unmaps \p store and releases the uploader's block; the store's old data
/// is gone and it takes a new generation.
void dropBlock(BufferUploader& up, StoreContext& ctx, BufferStore& store) {
  // The unmap has to come first, as it needs the block to unlock it. Afterwards the uploader has
  // no block, and the caller must allocate one before mapping.
  store.unmap(ctx);
  up.resource->releaseDeviceBuffer(commandsOf(ctx));
  delete up.resource;
  up.resource = nullptr;
  up.cpuPointer = nullptr;
  store.generation = nextGenerationStamp(storeGenerationCounter);
}

void moveTo(BufferUploader& up, uint32_t offset) {
  up.previousOffset = up.offset;
  up.offset = offset;
}

} // namespace

void attachStore(BufferUploader& up, BufferStore& store) {
  store.cpuPointer = up.cpuPointer;
  store.gpuBacked = 1;
  // The uploader's CPU pointer already includes the offset inside the block, so a further data
  // offset would count it twice.
  store.dataOffset = 0;
}

bool isMapped(const BufferUploader& up) { return up.resource && up.cpuPointer; }

// An unmapped block is locked with the code. A mapped one is reused where possible: at once for a
// streaming uploader, otherwise only when the busy tests find nothing. A busy block goes through
// lock again, so that the access code takes effect.
uint8_t* map(BufferUploader& up, StoreContext& ctx, uint32_t code) {
  if (!up.resource)
    return nullptr;
  if (!up.cpuPointer)
    return lock(up, ctx, code);
  if (up.streaming)
    return reuseMapping(up);
  const KernelBuffer* block = up.resource->kernelBuffer;
  if (!block)
    return nullptr;
  if (ctx.gpu && isBufferBusy(*ctx.gpu, *block, false))
    return lock(up, ctx, code);
  // This second busy test applies only to codes without the read bit; a mapping that reads keeps
  // the existing address here.
  if (ctx.gpu && (code & kMapAccessRead) == 0 && isBufferBusy(*ctx.gpu, *block, true))
    return lock(up, ctx, code);
  return reuseMapping(up);
}

// The CPU pointer marks the mapping, so a second call does nothing. The block may already be gone,
// in which case only the pointer is cleared.
void unmap(BufferUploader& up, StoreContext& ctx) {
  if (!up.cpuPointer)
    return;
  if (up.resource)
    up.resource->unlock(commandsOf(ctx));
  up.cpuPointer = nullptr;
}

// Overwrites the block pointer without freeing it, so the caller must have dropped any earlier
// block. On failure the uploader is left without a block, and map then returns null. The store is
// not touched; attachStore connects it.
bool allocate(BufferUploader& up, StoreContext& ctx, uint32_t size, uint32_t usage, const void* data) {
  up.resource = nullptr;
  up.cpuPointer = nullptr;
  if (!ctx.gpu)
    return false;
  GpuResource* block = new (std::nothrow) LinearBufferResource;
  if (!block)
    return false;
  const bool shareable = ctx.computeSharing && up.shareable;
  if (!block->allocateBuffer(ctx.gpu->indirectState, size, data, 0, usage, kStorePlacement, shareable)) {
    delete block;
    return false;
  }
  up.resource = block;
  up.fillEnd = 0;
  moveTo(up, 0);
  return true;
}

// A missing block counts as 0 bytes.
uint64_t capacity(const BufferUploader& up) {
  const KernelBuffer* block = up.resource ? up.resource->kernelBuffer : nullptr;
  return block && block->resourceInfo ? getTotalSize(*block->resourceInfo) : 0;
}

// Finds room for need bytes, slack included, and returns the access code for the next map, or 0
// when the block was too small and was dropped, so that the caller must allocate. The uploader
// must hold a block on entry. With 4096 bytes of room, fillEnd 100 and need 132, the data starts
// at 112 and fillEnd becomes 244.
uint32_t append(BufferUploader& up, StoreContext& ctx, BufferStore& store, uint64_t need) {
  const uint64_t room = capacity(up);
  if (need > room) {
    dropBlock(up, ctx, store);
    up.fillEnd = 0;
    moveTo(up, 0);
    return 0;
  }
  // Rounds up to the next multiple of 16, in 64 bits so that a fill end near 2^32 cannot wrap.
  const uint64_t start = (uint64_t(up.fillEnd) + 15) & ~uint64_t(15);
  store.length = uint32_t(need - kSpecificationSlack);
  // Wraps to the block's start: with 4096 bytes of room, fillEnd 4000 and need 132 would end at
  // 4132. The unmap is needed because map would otherwise reuse a streaming mapping and never pass
  // the discard code on to lock.
  if (start + need > room) {
    store.unmap(ctx);
    up.fillEnd = uint32_t(need);
    moveTo(up, 0);
    return kMapAccessDiscard;
  }
  // The new range begins at or after the end of the earlier ones, so it can be written without
  // waiting for the GPU to finish with them, and the mapping may stay.
  moveTo(up, uint32_t(start));
  up.fillEnd = uint32_t(start + need);
  return kMapAccessUnsynchronised;
}

// The form without appending: data always goes to the block's start, with the old contents
// discarded. It returns 0 after dropping a block that is too small, as append does, but leaves the
// store's length and the fill end alone.
uint32_t reserve(BufferUploader& up, StoreContext& ctx, BufferStore& store, uint64_t need) {
  if (need > capacity(up)) {
    dropBlock(up, ctx, store);
    return 0;
  }
  store.unmap(ctx);
  moveTo(up, 0);
  return kMapAccessDiscard;
}

} // namespace uploader

namespace {

/// Indices of one 16-byte vector.
template <typename Index>
using IndexVector __attribute__((vector_size(16))) = Index;

template <typename Index>
IndexVector<Index> loadVector(const uint8_t* at) {
  IndexVector<Index> v;
  std::memcpy(&v, at, sizeof(v));
  return v;
}

/// One pass: each index is loaded once, stored and folded into the range,
/// four vectors at a time with a scalar tail. Client pointers may be
/// unaligned, so loads and stores go through memcpy, which the compiler
/// turns into plain unaligned vector moves.
template <typename Index>
void copyIndicesWithRange(void* destination, const void* source, uint64_t byteLength, uint32_t& minimum,
                          uint32_t& maximum) {
  using Vector = IndexVector<Index>;
  constexpr uint64_t kLanes = sizeof(Vector) / sizeof(Index);
  constexpr uint64_t kStep = 4 * sizeof(Vector);
  // A trailing partial index is neither copied nor counted. For 151 bytes of 16-bit indices, count
  // is 75; the vector loop takes 128 bytes in two steps and the scalar tail takes indices 64 to
  // 74.
  const uint64_t count = byteLength / sizeof(Index);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  uint8_t* to = static_cast<uint8_t*>(destination);
  // Each lane starts at the largest value for the minimum and at 0 for the maximum, so the first
  // index replaces both. Empty input keeps these values and returns a minimum above the maximum.
  Vector lowV = Vector{} + Index(~Index(0));
  Vector highV = Vector{};
  const uint64_t vectorBytes = count * sizeof(Index) / kStep * kStep;
  for (uint64_t at = 0; at < vectorBytes; at += kStep) {
    const Vector a = loadVector<Index>(from + at);
    const Vector b = loadVector<Index>(from + at + sizeof(Vector));
    const Vector c = loadVector<Index>(from + at + 2 * sizeof(Vector));
    const Vector d = loadVector<Index>(from + at + 3 * sizeof(Vector));
    std::memcpy(to + at, &a, sizeof(Vector));
    std::memcpy(to + at + sizeof(Vector), &b, sizeof(Vector));
    std::memcpy(to + at + 2 * sizeof(Vector), &c, sizeof(Vector));
    std::memcpy(to + at + 3 * sizeof(Vector), &d, sizeof(Vector));
    // The selects work lane by lane. Combining the four vectors in pairs first means that the
    // running minimum and maximum are updated once per step.
    const Vector lowAB = a < b ? a : b;
    const Vector lowCD = c < d ? c : d;
    const Vector highAB = a > b ? a : b;
    const Vector highCD = c > d ? c : d;
    const Vector low = lowAB < lowCD ? lowAB : lowCD;
    const Vector high = highAB > highCD ? highAB : highCD;
    lowV = low < lowV ? low : lowV;
    highV = high > highV ? high : highV;
  }
  Index lowest = Index(~Index(0));
  Index highest = 0;
  // Folds the lanes into one pair, which the scalar tail then carries on.
  for (uint64_t lane = 0; lane < kLanes; ++lane) {
    lowest = lowV[lane] < lowest ? lowV[lane] : lowest;
    highest = highV[lane] > highest ? highV[lane] : highest;
  }
  for (uint64_t i = vectorBytes / sizeof(Index); i < count; ++i) {
    Index value;
    std::memcpy(&value, from + i * sizeof(Index), sizeof(Index));
    std::memcpy(to + i * sizeof(Index), &value, sizeof(Index));
    lowest = value < lowest ? value : lowest;
    highest = value > highest ? value : highest;
  }
  // All copied indices count, a primitive restart index among them: a 16-bit 65535 in the data
  // makes the maximum 65535.
  minimum = lowest;
  maximum = highest;
}

/// Returns one client-upload store to its system data, keeping its uploader.
void releaseUploadBlock(StoreContext& ctx, BufferStore& store) {
  BufferUploader* up = store.uploader;
  if (!up || !up->resource)
    return;
  // Must precede both the delete and the reset below: the unmap unlocks the block, and for a
  // GPU-backed store it nulls the CPU pointer, which would otherwise wipe out the system address.
  store.unmap(ctx);
  up->resource->releaseDeviceBuffer(ctx.gpu ? ctx.gpu->commandBuffer : nullptr);
  delete up->resource;
  up->resource = nullptr;
  up->cpuPointer = nullptr;
  // Users that compare generations learn from this that the data has left the block.
  store.generation = nextGenerationStamp(storeGenerationCounter);
  store.cpuPointer = static_cast<uint8_t*>(store.systemData);
  store.gpuBacked = 0;
  store.dataOffset = 0;
}

} // namespace

void copyIndicesWithRange16(void* destination, const void* source, uint64_t byteLength, uint32_t& minimum,
                            uint32_t& maximum) {
  copyIndicesWithRange<uint16_t>(destination, source, byteLength, minimum, maximum);
}

void copyIndicesWithRange32(void* destination, const void* source, uint64_t byteLength, uint32_t& minimum,
                            uint32_t& maximum) {
  copyIndicesWithRange<uint32_t>(destination, source, byteLength, minimum, maximum);
}

void releaseClientUploadBlocks(StoreContext& ctx, ClientUploadStores& uploads) {
  // Visits the set bits from lowest to highest, each step clearing the lowest. A mask of 20
  // releases arrays 2 and 4; the loop ends at 0, so the bit scan never sees an empty mask.
  for (uint32_t mask = uploads.releaseMask; mask; mask &= mask - 1)
    releaseUploadBlock(ctx, uploads.arrays[__builtin_ctz(mask)]);
  if (uploads.indicesOversized)
    releaseUploadBlock(ctx, uploads.indices);
  // Both marks are cleared so that a repeated call releases nothing until a store is marked again.
  uploads.releaseMask = 0;
  uploads.indicesOversized = 0;
}

} // namespace qa::resources
