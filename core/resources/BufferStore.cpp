//===- core/resources/BufferStore.cpp - Data stores of buffers and streams ===//
#include "core/resources/BufferStore.h"

#include "core/context/Settings.h"
#include "core/resources/BufferUploader.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa::resources {

std::atomic<uint32_t> storeGenerationCounter{0};

namespace {

/// Byte and bit of the resource flags that mark a block the CPU must not
/// write while a staged GPU write can do it.
constexpr uint32_t kGpuWriteFlagByte = 10;
constexpr uint8_t kGpuWriteFlagBit = 0x20;

// Called wherever the data may have moved to another place or block. The object's seenGeneration
// is compared with this stamp, so a move without it would leave the buffer's users on the old
// location.
void renewGeneration(BufferStore& store) { store.generation = nextGenerationStamp(storeGenerationCounter); }

// Gives null at the first missing link, so it can be asked of a store that was never specified.
KernelBuffer* blockOf(const BufferStore& store) {
  const BufferUploader* up = store.uploader;
  return up && up->resource ? up->resource->kernelBuffer : nullptr;
}

// A block without resource info carries no flags and is written by the CPU.
bool wantsGpuWrite(const KernelBuffer& block) {
  if (!block.resourceInfo)
    return false;
  HvqResourceFlags flags;
  getResourceFlags(flags, *block.resourceInfo);
  return (flags.bytes[kGpuWriteFlagByte] & kGpuWriteFlagBit) != 0;
}

/// Maps with \p code, attaches the store and copies the data in.
bool mapAndCopy(StoreContext& ctx, BufferStore& store, uint32_t code, uint32_t offset, uint32_t length,
                const void* data) {
  // On success the store stays mapped, unlike after readBufferStore. Paths that need it unmapped,
  // such as the staged write and the GPU copy, therefore call unmap first.
  if (!store.map(ctx, code))
    return false;
  BufferUploader& up = *store.uploader;
  uploader::attachStore(up, store);
  if (length && data)
    std::memcpy(up.cpuPointer + offset, data, length);
  store.dataChanged = 1;
  return true;
}

/// The staged GPU write; on failure the data goes in through a map.
bool stagedWrite(StoreContext& ctx, BufferStore& store, KernelBuffer* block, uint32_t offset, uint32_t length,
                 const void* data, bool* staged) {
  store.unmap(ctx);
  const GpuCopyServices& copies = ctx.copies;
  // The GPU addresses the block, not the data, so the store's own offset is added: byte 64 of a
  // store placed at 256 is byte 320. The CPU path adds only the caller's offset to the mapped
  // pointer.
  const uint64_t at = uint64_t(offset) + store.uploader->offset;
  if (copies.writeBufferThroughStaging && copies.writeBufferThroughStaging(copies.ctx, data, length, block, at)) {
    if (staged)
      *staged = true;
    return true;
  }
  // The fallback copies the whole range again, including chunks that were already drawn before the
  // staging failed.
  return mapAndCopy(ctx, store, kMapAccessWrite, offset, length, data);
}

/// The block-level placement of allocateBufferStore: the map code, or
/// false when no block could be had.
bool placeSpecification(StoreContext& ctx, uint32_t usage, BufferStore& store, uint32_t length, const void* data,
                        bool append, bool clientMemory, uint32_t& code) {
  BufferUploader& up = *store.uploader;
  const uint64_t need = uint64_t(length) + kSpecificationSlack;
  // A block the store already has is tried first. Appending leaves the recorded length alone,
  // while reserving replaces it.
  if (up.resource) {
    code = append ? uploader::append(up, ctx, store, need) : uploader::reserve(up, ctx, store, need);
    if (!append)
      store.length = length;
    code |= kMapAccessWrite;
    // The stamp is renewed even if the uploader ended up without a resource; control then falls
    // through to a fresh allocation.
    renewGeneration(store);
    if (up.resource)
      return true;
  }
  // Client memory is wrapped at exactly its length, since slack would reach past the end of what
  // the client supplied.
  uint64_t size = clientMemory ? length : need;
  const int32_t minimum = settings().OGL_bufferObjectMinSizeWhenAppend;
  // Only appending stores are enlarged to the configured minimum. With a minimum of 65,536, a
  // first append of 1,000 bytes allocates 65,536.
  if (!clientMemory && append && minimum > 0)
    size = std::max<uint64_t>(size, uint64_t(minimum));
  if (!uploader::allocate(up, ctx, uint32_t(size), usage, clientMemory ? data : nullptr))
    return false;
  renewGeneration(store);
  store.length = length;
  // Takes the need of this specification, not the enlarged allocation size.
  up.fillEnd = uint32_t(need);
  code = kMapAccessWrite;
  return true;
}

// Either both stores end up mapped or neither does: when one map fails the other is undone, so
// copyBufferStore can simply try again.
bool mapBoth(StoreContext& ctx, BufferStore& source, BufferStore& destination, uint8_t*& from, uint8_t*& to) {
  from = static_cast<uint8_t*>(source.map(ctx, kMapAccessRead));
  to = static_cast<uint8_t*>(destination.map(ctx, kMapAccessWrite));
  if (from && to)
    return true;
  if (from)
    source.unmap(ctx);
  if (to)
    destination.unmap(ctx);
  return false;
}

} // namespace

void* BufferStore::map(StoreContext& ctx, uint32_t code) {
  if (!uploader)
    return nullptr;
  uint8_t* pointer = uploader::map(*uploader, ctx, code);
  // cpuPointer follows the mapping only for a GPU-backed store, where a failed map also makes it
  // null. Otherwise it keeps its value, which after a release is the system copy.
  if (gpuBacked)
    cpuPointer = pointer;
  return pointer;
}

// Callers use this without asking whether a mapping exists; a store without an uploader is left as
// it is.
void BufferStore::unmap(StoreContext& ctx) {
  if (!uploader)
    return;
  uploader::unmap(*uploader, ctx);
  if (gpuBacked)
    cpuPointer = nullptr;
}

bool BufferStore::isMapped() const { return uploader && uploader::isMapped(*uploader); }

// Any access other than read-only or write-only maps for both.
void* mapBufferStoreForAccess(StoreContext& ctx, BufferStore& store, uint32_t access) {
  uint32_t code = kMapAccessReadWrite;
  if (access == GL_READ_ONLY)
    code = kMapAccessRead;
  else if (access == GL_WRITE_ONLY)
    code = kMapAccessWrite;
  return store.map(ctx, code);
}

void* mapBufferStoreRange(StoreContext& ctx, BufferStore& store, uint32_t targetIndex, uint32_t access) {
  uint32_t code = kMapAccessReadWrite;
  if (access & GL_MAP_WRITE_BIT)
    code = kMapAccessWrite;
  else if (access & GL_MAP_READ_BIT)
    code = kMapAccessRead;
  if (access & GL_MAP_UNSYNCHRONIZED_BIT)
    code |= kMapAccessUnsynchronised;
  // Orphaning starts the data again at the beginning of the block. The old offset is saved before
  // it is cleared, and the store is unmapped before either changes.
  if ((access & GL_MAP_INVALIDATE_BUFFER_BIT) && ctx.invalidateOrphans) {
    store.unmap(ctx);
    if (store.uploader) {
      store.uploader->previousOffset = store.uploader->offset;
      store.uploader->offset = 0;
    }
    // Target indices 0 and 1 raise the vertex and element-array bits because the place those users
    // read from has changed. The flag word is optional.
    if (ctx.flags && targetIndex == 0)
      *ctx.flags |= kVertexBuffersDirty;
    if (ctx.flags && targetIndex == 1)
      *ctx.flags |= kElementArrayBufferDirty;
    // This assignment replaces the code built above, so a request that also carries the
    // unsynchronised bit maps with discard alone.
    code = kMapAccessDiscard;
  }
  return store.map(ctx, code);
}

bool allocateBufferStore(StoreContext& ctx, uint32_t usage, BufferStore& store, uint32_t length, const void* data,
                         KernelBuffer** outBuffer, bool append, bool clientMemory) {
  // The slack after the data must not wrap the 32-bit need.
  if (uint64_t(length) + kSpecificationSlack > UINT32_MAX)
    return false;
  // The first specification creates the uploader. Without a hardware half there is no factory, and
  // the call fails with the store unchanged.
  if (!store.gpuBacked && !store.uploader) {
    BufferUploaderFactory* factory = ctx.gpu ? ctx.gpu->uploaderFactory : nullptr;
    BufferUploader* up = factory ? factory->create() : nullptr;
    if (!up)
      return false;
    up->streaming = 0;
    store.uploader = up;
    renewGeneration(store);
  }
  if (!store.uploader)
    return false;
  uint32_t code = 0;
  if (!placeSpecification(ctx, usage, store, length, data, append, clientMemory, code))
    return false;
  // With no client data there are no bytes to copy in, so a setting allows the map to go ahead
  // unsynchronised.
  if (!data && settings().OGL_useLockNoOverwriteForUninitializedBuffers != 0)
    code |= kMapAccessUnsynchronised;
  // Reported before mapping, so the caller learns the block even if the map then fails.
  if (outBuffer)
    *outBuffer = blockOf(store);
  // The block already holds the client's bytes, so nothing is mapped or copied. This return
  // bypasses attachStore, which is why the store is marked GPU-backed here.
  if (clientMemory) {
    store.gpuBacked = 1;
    return true;
  }
  if (!store.map(ctx, code))
    return false;
  // Must come before the copy. On a first specification the store is not yet GPU-backed, so map
  // left cpuPointer alone, and the copy below writes through that pointer.
  uploader::attachStore(*store.uploader, store);
  if (data && length)
    std::memcpy(store.cpuPointer, data, length);
  return true;
}

// Picks one of three ways: a discarding map for a busy block that is rewritten whole, a staged GPU
// write for a block that is flagged for it or busy with the option on, and a plain write map
// otherwise. A store that was never specified fails.
bool writeBufferStore(StoreContext& ctx, BufferStore& store, uint32_t offset, uint32_t length, const void* data,
                      KernelBuffer** outBuffer, bool direct, bool allowDiscard, bool* staged) {
  if (!store.uploader || !store.uploader->resource)
    return false;
  KernelBuffer* block = store.uploader->resource->kernelBuffer;
  if (outBuffer)
    *outBuffer = block;
  // The direct way asks neither the block's flags nor whether the GPU is using it.
  if (direct || !block)
    return mapAndCopy(ctx, store, kMapAccessWrite, offset, length, data);
  const bool gpuWrite = wantsGpuWrite(*block);
  const bool busy = ctx.gpu && isBufferBusy(*ctx.gpu, *block, true);
  if (busy) {
    // Discarding loses all old bytes, so the write must cover the store exactly: for a length of
    // 4,096, a write of 4,096 at offset 0 qualifies and one of 4,095 does not.
    const bool wholeStore = offset == 0 && allowDiscard && length == store.length;
    if (settings().OGL_useLockDiscardForEntireBufferSubData != 0 && !gpuWrite && wholeStore) {
      store.unmap(ctx);
      // A discard may give the data a new place, so the stamp changes before the map.
      renewGeneration(store);
      return mapAndCopy(ctx, store, kMapAccessWrite | kMapAccessDiscard, offset, length, data);
    }
    if (settings().OGL_enableBltBufferSubDataOpt || gpuWrite)
      return stagedWrite(ctx, store, block, offset, length, data, staged);
  } else if (gpuWrite) {
    return stagedWrite(ctx, store, block, offset, length, data, staged);
  }
  store.unmap(ctx);
  // Reached for an idle block, or a busy one with the options off. No unsynchronised bit is
  // passed, so synchronising is left to the map.
  return mapAndCopy(ctx, store, kMapAccessWrite, offset, length, data);
}

bool readBufferStore(StoreContext& ctx, BufferStore& store, uint32_t offset, uint32_t length, void* destination) {
  // The map is made even for a null destination or zero length, so the result still tells whether
  // the store could be mapped.
  if (!store.map(ctx, kMapAccessRead))
    return false;
  if (destination && length)
    std::memcpy(destination, store.uploader->cpuPointer + offset, length);
  store.unmap(ctx);
  return true;
}

bool copyBufferStore(StoreContext& ctx, BufferStore& source, BufferStore& destination, uint32_t sourceOffset,
                     uint32_t destinationOffset, uint32_t length) {
  // Both stores leave the CPU before the GPU copy is tried, and the loop below also starts with
  // neither mapped.
  source.unmap(ctx);
  destination.unmap(ctx);
  KernelBuffer* from = blockOf(source);
  KernelBuffer* to = blockOf(destination);
  const GpuCopyServices& copies = ctx.copies;
  if (from && to && copies.copyBufferOnGpu &&
      copies.copyBufferOnGpu(copies.ctx, length, to, from, uint64_t(destinationOffset) + destination.uploader->offset,
                             uint64_t(sourceOffset) + source.uploader->offset))
    return true;
  // The CPU copy covers the whole range, whatever passes the GPU copy had drawn, and gets a second
  // attempt if mapping fails.
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint8_t* read = nullptr;
    uint8_t* write = nullptr;
    if (!mapBoth(ctx, source, destination, read, write))
      continue;
    // The ranges may overlap when source and destination share memory, which memcpy would not
    // allow.
    std::memmove(write + destinationOffset, read + sourceOffset, length);
    source.unmap(ctx);
    destination.unmap(ctx);
    return true;
  }
  return false;
}

void releaseBufferStore(StoreContext& ctx, BufferStore& store) {
  BufferUploader* up = store.uploader;
  if (!up)
    return;
  // Unmapping needs the uploader and its block, so it comes before both are destroyed.
  store.unmap(ctx);
  if (up->resource) {
    up->resource->releaseDeviceBuffer(ctx.gpu ? ctx.gpu->commandBuffer : nullptr);
    delete up->resource;
    up->resource = nullptr;
  }
  // With the backing mark and the uploader cleared, the store looks as it did before its first
  // specification, and allocateBufferStore can give it a new uploader.
  store.gpuBacked = 0;
  store.cpuPointer = static_cast<uint8_t*>(store.systemData);
  store.dataOffset = 0;
  if (ctx.gpu && ctx.gpu->uploaderFactory)
    ctx.gpu->uploaderFactory->destroy(up);
  else
    delete up; // what the factory's destroy does

  store.uploader = nullptr;
}

bool getBufferStoreLocation(StoreContext& ctx, BufferStore& store, BufferStoreLocation& location) {
  // A store without an uploader has only system memory, so the handle is 0 and the pointer locates
  // the data. A GPU-backed mark without an uploader is refused.
  if (!store.uploader) {
    if (store.gpuBacked)
      return false;
    location.handle = 0;
    location.systemData = store.systemData;
    location.length = store.length;
    location.offset = 0;
    return true;
  }
  KernelBuffer* block = blockOf(store);
  if (!block)
    return false;
  int fd = -1;
  if (!getBufferPrimeFd(*block->device, *block, fd))
    return false;
  location.handle = fd;
  location.resourceInfo = block->resourceInfo;
  location.length = store.length;
  // A block exists but the data is still in system memory, so the location is usable only if that
  // pointer is set.
  if (!store.gpuBacked) {
    location.offset = 0;
    location.systemData = store.systemData;
    return store.systemData != nullptr;
  }
  location.systemData = nullptr;
  location.offset = store.uploader->offset;
  // The busy mark is only raised here and never lowered, so the caller has to pass it in cleared.
  if (ctx.gpu && isBufferBusy(*ctx.gpu, *block, true))
    location.busy = 1;
  return true;
}

} // namespace qa::resources
