//===- core/resources/BufferData.cpp - Buffer data, mapping and copies -----===//
#include "core/resources/BufferData.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/ContextSharing.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BufferDataClear.h"
#include "core/draw/DrawGpuState.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/ClearValue.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/IndexedBindingTable.h"
#include "core/resources/NamedObjectLookup.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/detail/EntryChecks.h"
#include "device/KernelDevice.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qa {
namespace {

using detail::flushPendingVertices;
using detail::outsideBeginEnd;

using resources::StoreContext;

constexpr uint32_t kArrayTargetIndex = 0;
constexpr uint32_t kShaderStorageTargetIndex = 11;
constexpr uint32_t kDispatchIndirectTargetIndex = 12;
constexpr uint32_t kUniformTargetIndex = 7;
constexpr uint32_t kAtomicCounterTargetIndex = 10;
constexpr uint32_t kTextureBufferTargetIndex = 8;

/// The pixel targets' usage where the product family has no other.
constexpr uint32_t kPixelUsage = 48;
constexpr uint32_t kPixelUsageWideFamilies = 47;
/// Marks the pixel targets in kUsageByTarget.
constexpr uint32_t kUsagePixel = 0;

/// Allocation usage by target index.
constexpr uint32_t kUsageByTarget[kBufferTargetCount] = {
    60,          // array
    41,          // element array
    kUsagePixel, // pixel pack
    kUsagePixel, // pixel unpack
    50,          // transform feedback
    47,          // copy read
    47,          // copy write
    44,          // uniform
    47,          // texture
    60,          // draw indirect
    47,          // atomic counter
    47,          // shader storage
    47,          // dispatch indirect
    47,          // query
    60,          // parameter
};

/// The storage flags glBufferStorage accepts.
constexpr GLbitfield kStorageFlagsAccepted = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | 0x8 | GL_MAP_PERSISTENT_BIT |
                                             GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT;
/// What glBufferData gives a buffer when the context has buffer storage.
constexpr uint32_t kMutableStorageFlags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT;
/// The exact access of the whole-buffer write fast path.
constexpr GLbitfield kWholeBufferWriteAccess =
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
/// Accesses that read cannot be combined with.
constexpr GLbitfield kReadExcludedAccess =
    GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

/// The resource-streamer start command after a staged uniform-buffer write.
constexpr uint32_t kResourceStreamerStart = 0x03000001;

constexpr const char kNegativeSubData[] = "glBufferSubData of buffer %d, \"%s\", with <size> or <offset> less than 0";

/// ctx when the call goes on: outside glBegin/glEnd (GL_INVALID_OPERATION
/// inside), with the pending vertices drawn; null when it stops.
GlContext* continueOutsideBeginEnd(GlContext* ctx) {
  if (!ctx || !outsideBeginEnd(ctx))
    return nullptr;
  flushPendingVertices(ctx);
  return ctx;
}

/// The prologue: a lost context (GL_CONTEXT_LOST), then as
/// continueOutsideBeginEnd.
GlContext* enterBufferCall() { return continueOutsideBeginEnd(getLiveCurrentContext()); }

/// The binding point of a target; OpenGL ES 1.x knows the array and
/// element-array targets only. GL_INVALID_ENUM recorded otherwise.
bool targetIndexFor(GlContext* ctx, GLenum target, uint32_t& index) {
  if (!bufferTargetIndex(ctx, target, index))
    return false;
  if (ctx->version.gles1 && index > kElementArrayTargetIndex) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  return true;
}

/// The named buffer bound at index, or null (GL_INVALID_OPERATION) when
/// the point holds the name-0 object.
BufferObject* namedBoundBuffer(GlContext* ctx, uint32_t index) {
  BufferObject* buffer = boundBuffer(ctx, index);
  if (!buffer || buffer->name == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return buffer;
}

/// The offset + size test without overflow; both are known non-negative.
bool rangeExceeds(int64_t offset, int64_t size, int64_t limit) { return offset > limit || size > limit - offset; }

bool hasBufferStorage(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_buffer_storage] || enabled[Ext_GL_EXT_buffer_storage];
}

uint32_t pixelUsageOf(const GlContext* ctx) {
  if (!ctx->kernelDevice)
    return kPixelUsage;
  switch (ctx->kernelDevice->platform.eProductFamily) {
  case PRODUCT_SOLMORE:
  case PRODUCT_PALVINE:
  case PRODUCT_COBRIK:
    return kPixelUsageWideFamilies;
  default:
    return kPixelUsage;
  }
}

/// Whether a specification appends after the previous one in the block.
bool appendsFor(uint32_t targetIndex, bool clientStorage) {
  return !clientStorage && targetIndex != kShaderStorageTargetIndex && targetIndex != kDispatchIndirectTargetIndex;
}

/// The GPU block the store's data lies in now; null when none.
const GpuResource* storeBlock(const resources::BufferStore& store) {
  return store.uploader ? store.uploader->resource : nullptr;
}

/// Tells the buffer's users that its store moved away from
/// \p previousBlock: only the users of the point just used when that point
/// and the name table hold the only references, else every user.
void refreshUsers(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, const GpuResource* previousBlock) {
  if (buffer->store.generation == buffer->seenGeneration)
    return;
  buffer->seenGeneration = buffer->store.generation;
  if (targetIndex == kNoBufferTarget || buffer->refCount.load(std::memory_order_acquire) != 2) {
    notifyBufferStorageChanged(ctx, buffer, previousBlock);
    return;
  }
  switch (targetIndex) {
  case kElementArrayTargetIndex:
    ctx->flags |= resources::kElementArrayBufferDirty;
    break;
  case kUniformTargetIndex:
  case kAtomicCounterTargetIndex:
    flagUniformBlocksDirty(ctx);
    break;
  case kTextureBufferTargetIndex:
    ctx->flags |= kBufferTextureChanged;
    break;
  case kShaderStorageTargetIndex:
    flagBufferBackedBlocksDirty(ctx);
    break;
  default:
    break;
  }
}

/// After a staged write into a buffer a uniform binding point holds, the
/// resource streamer must not read the old bytes.
void fenceResourceStreamer(GlContext* ctx, StoreContext& stores, const BufferObject* buffer) {
  GpuContextState* gpu = stores.gpu;
  if (!gpu || !gpu->indirectState.resourceStreamer ||
      (buffer->uniformBindingBits[0] | buffer->uniformBindingBits[1]) == 0)
    return;
  emitResourceStreamerSerialStore(*gpu);
  emitCommand(*gpu, ctx, &kResourceStreamerStart, sizeof(kResourceStreamerStart));
}

GLenum defaultAccess(const GlContext* ctx) { return ctx->version.gles ? GL_WRITE_ONLY : GL_READ_WRITE; }

bool validMapAccess(const GlContext* ctx, GLenum access) {
  if (ctx->version.gles)
    return access == GL_WRITE_ONLY;
  return access == GL_READ_ONLY || access == GL_WRITE_ONLY || access == GL_READ_WRITE;
}

uint32_t accessFlagsFor(GLenum access) {
  switch (access) {
  case GL_READ_ONLY:
    return GL_MAP_READ_BIT;
  case GL_WRITE_ONLY:
    return GL_MAP_WRITE_BIT;
  default:
    return GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
  }
}

/// Immutable storage must grant what the access asks for; storage over
/// client memory is never mapped.
bool storageGrants(const BufferObject* buffer, GLbitfield access) {
  if (buffer->storageFlags & kBufferStorageClientMemory)
    return false;
  if (!buffer->immutable)
    return true;
  constexpr GLbitfield kGranted = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT;
  return (access & kGranted & ~buffer->storageFlags) == 0;
}

/// The combinations a ranged map refuses once its range is known.
bool accessCombinationValid(GLbitfield access) {
  const bool read = access & GL_MAP_READ_BIT;
  const bool write = access & GL_MAP_WRITE_BIT;
  if (!read && !write)
    return false;
  if ((access & GL_MAP_FLUSH_EXPLICIT_BIT) && !write)
    return false;
  return !(read && (access & kReadExcludedAccess));
}

/// The buffer of a name for a named-buffer call, with a reference the
/// caller drops (releaseNamedBuffer). A name without an object is made on
/// first use, except a name glGenBuffers never returned in a core-profile
/// context (GL_INVALID_OPERATION); name 0 has no object
/// (GL_INVALID_OPERATION).
BufferObject* lookupBufferForDsa(GlContext* ctx, GLuint name) {
  if (name == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  ObjectNameTable* table = ctx->bufferTable;
  NameTableLock lock(table);
  if (!table)
    return nullptr;
  if (!findObject(table, name)) {
    const bool coreProfile = !ctx->version.gles && ctx->version.profile == ProfileCore;
    if (coreProfile && !isNameGenerated(table, name)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return nullptr;
    }
    insertNewObject(table, ctx, getBufferFactoryOps(), name);
  }
  auto* buffer = static_cast<BufferObject*>(findObject(table, name));
  if (buffer)
    retainObject(buffer);
  return buffer;
}

void releaseNamedBuffer(GlContext* ctx, BufferObject* buffer) {
  NameTableLock lock(ctx->bufferTable);
  releaseObjectReference(ctx, buffer);
}

/// Whether a named-buffer call draws the pending immediate-mode vertices
/// first; the queries and the unmap leave them pending.
enum class PendingVertices : uint8_t { Flushed, Kept };

/// Whether a named-buffer call refuses a lost context. The parameter
/// query answers in a lost context, as the unsigned 64-bit bound form does.
enum class LostContext : uint8_t { Refused, Answered };

GlContext* enterNamedBufferCall(PendingVertices pending, LostContext lost) {
  GlContext* ctx = lost == LostContext::Refused ? getLiveCurrentContext() : getCurrentGlContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return nullptr;
  if (pending == PendingVertices::Flushed)
    flushPendingVertices(ctx);
  return ctx;
}

/// A named-buffer call: the prologue, the lookup, the core, the release.
/// The lookup's reference is held while the core runs: another context
/// sharing the buffer may delete its name meanwhile.
template <typename Core>
void withNamedBuffer(GLuint name, PendingVertices pending, Core core,
                     LostContext lost = LostContext::Refused) {
  GlContext* ctx = enterNamedBufferCall(pending, lost);
  if (!ctx)
    return;
  BufferObject* buffer = lookupBufferForDsa(ctx, name);
  if (!buffer)
    return;
  noteNamedObjectLookedUp(NamedObjectKind::Buffer, name);
  core(ctx, buffer);
  releaseNamedBuffer(ctx, buffer);
}

template <typename Core> void withNamedBuffer(GLuint name, Core core) {
  withNamedBuffer(name, PendingVertices::Flushed, core);
}

} // namespace

uint32_t bufferAllocationUsage(uint32_t targetIndex, uint32_t pixelUsage) {
  if (targetIndex >= kBufferTargetCount)
    return resources::bufferObjectUsageKind();
  const uint32_t usage = kUsageByTarget[targetIndex];
  return usage == kUsagePixel ? pixelUsage : usage;
}

namespace {

/// bufferDataCore; true when the buffer was specified.
bool specifyBuffer(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLsizeiptr size, const void* data,
                   GLenum usage) {
  // A bindless handle made from a buffer texture freezes the buffer's
  // storage: the handles are kept by texture name, so the textures with
  // handles are searched for one over this buffer.
  if (targetIndex == kTextureBufferTargetIndex && isBufferBehindTextureHandle(ctx, buffer)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (size < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (buffer->mapped) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (int64_t(size) > kMaxBufferStoreSize) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  NameTableLock lock(ctx->bufferTable);
  ++buffer->modificationCount;
  noteBufferContentChanged(buffer);
  const bool clientStorage = (buffer->storageFlags & kBufferStorageClientMemory) != 0;
  const uint32_t allocationUsage = bufferAllocationUsage(targetIndex, pixelUsageOf(ctx));
  StoreContext stores = storeContextFor(ctx);
  const GpuResource* previousBlock = storeBlock(buffer->store);
  if (!resources::allocateBufferStore(stores, allocationUsage, buffer->store, uint32_t(size), data, nullptr,
                                      appendsFor(targetIndex, clientStorage), clientStorage)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  buffer->usage = usage;
  buffer->clientStorage = clientStorage ? const_cast<void*>(data) : nullptr;
  buffer->store.dataChanged = 1;
  buffer->size = size;
  refreshUsers(ctx, buffer, targetIndex, previousBlock);
  return true;
}

} // namespace

namespace {
std::atomic<BufferSubDataObserver> subDataObserver{nullptr};
} // namespace

void setBufferSubDataObserver(BufferSubDataObserver observer) { subDataObserver.store(observer); }

void bboxOptBufferWriteHook(GlContext* ctx, BufferObject* buffer, const void* data, GLintptr offset,
                            GLsizeiptr size) {
  if (BufferSubDataObserver observer = subDataObserver.load())
    observer(ctx, buffer, data, offset, size);
}

void bufferDataCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLsizeiptr size, const void* data,
                    GLenum usage) {
  specifyBuffer(ctx, buffer, targetIndex, size, data, usage);
}

void bufferSubDataCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLintptr offset, GLsizeiptr size,
                       const void* data) {
  if (size < 0 || offset < 0) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kNegativeSubData, int(buffer->name),
                             buffer->label ? buffer->label : "");
    return;
  }
  const bool mappedMutable = buffer->mapped && !buffer->immutable;
  if (mappedMutable || (buffer->immutable && !(buffer->storageFlags & GL_DYNAMIC_STORAGE_BIT))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (rangeExceeds(offset, size, buffer->size)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (size == 0 || !data)
    return;
  NameTableLock lock(ctx->bufferTable);
  ++buffer->modificationCount;
  noteBufferContentChanged(buffer);
  bboxOptBufferWriteHook(ctx, buffer, data, offset, size);
  StoreContext stores = storeContextFor(ctx);
  const GpuResource* previousBlock = storeBlock(buffer->store);
  bool staged = false;
  if (!resources::writeBufferStore(stores, buffer->store, uint32_t(offset), uint32_t(size), data, nullptr, false,
                                   !buffer->immutable, &staged)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  if (staged)
    fenceResourceStreamer(ctx, stores, buffer);
  refreshUsers(ctx, buffer, targetIndex, previousBlock);
}

void bufferStorageCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLsizeiptr size, const void* data,
                       GLbitfield flags) {
  const bool persistent = flags & GL_MAP_PERSISTENT_BIT;
  if ((flags & ~kStorageFlagsAccepted) || (persistent && !(flags & (GL_MAP_READ_BIT | GL_MAP_WRITE_BIT))) ||
      ((flags & GL_MAP_COHERENT_BIT) && !persistent)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (buffer->immutable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Giving the store its data reads the flags it is made with; a refusal
  // puts the old ones back.
  const uint32_t formerFlags = buffer->storageFlags;
  buffer->storageFlags = flags;
  if (!specifyBuffer(ctx, buffer, targetIndex, size, data, GL_DYNAMIC_DRAW)) {
    buffer->storageFlags = formerFlags;
    return;
  }
  buffer->immutable = 1;
}

void* mapBufferCore(GlContext* ctx, BufferObject* buffer, GLenum access) {
  if (!validMapAccess(ctx, access)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
  if (buffer->mapped) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  NameTableLock lock(ctx->bufferTable);
  StoreContext stores = storeContextFor(ctx);
  // Always through the store's busy test: an idle live mapping comes back
  // without a kernel call, a busy one waits for the GPU's work on it.
  void* pointer = resources::mapBufferStoreForAccess(stores, buffer->store, access);
  if (!pointer) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  const bool readOnly = access == GL_READ_ONLY;
  if (!readOnly) {
    ++buffer->modificationCount;
    noteBufferContentChanged(buffer);
    buffer->store.writtenWhileMapped = 1;
  }
  buffer->access = access;
  buffer->accessFlags = accessFlagsFor(access);
  buffer->mapped = 1;
  buffer->mapOffset = 0;
  buffer->mapLength = buffer->size;
  ++ctx->mappedBufferCount;
  // The cached pointer is fresh again: CPU readers need not map until the
  // data is next specified or written.
  buffer->cachedCpuPointer = pointer;
  buffer->store.dataChanged = 0;
  buffer->mapPointer = pointer;
  return pointer;
}

GLboolean unmapBufferCore(GlContext* ctx, BufferObject* buffer) {
  if (buffer->name == 0 || !buffer->mapped) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  NameTableLock lock(ctx->bufferTable);
  // The store stays mapped: the next map reuses its mapping.
  buffer->mapPointer = nullptr;
  buffer->mapped = 0;
  --ctx->mappedBufferCount;
  buffer->mapOffset = 0;
  buffer->mapLength = 0;
  buffer->access = defaultAccess(ctx);
  buffer->accessFlags = 0;
  return GL_TRUE;
}

void* mapBufferRangeCore(GlContext* ctx, BufferObject* buffer, uint32_t targetIndex, GLintptr offset,
                         GLsizeiptr length, GLbitfield access) {
  if (access & ~GLbitfield(0xFF)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  if (!storageGrants(buffer, access)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (offset < 0 || length < 0 || rangeExceeds(offset, length, buffer->size)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  // The whole-buffer write takes glMapBuffer's path, after the checks above
  // so that storage without write access is never mapped for writing.
  if (offset == 0 && access == kWholeBufferWriteAccess && length == buffer->size) {
    void* pointer = mapBufferCore(ctx, buffer, GL_WRITE_ONLY);
    if (pointer)
      buffer->accessFlags = kWholeBufferWriteAccess;
    return pointer;
  }
  if (buffer->mapped) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  NameTableLock lock(ctx->bufferTable);
  if (!accessCombinationValid(access)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  StoreContext stores = storeContextFor(ctx);
  uint8_t* base = static_cast<uint8_t*>(resources::mapBufferStoreRange(stores, buffer->store, targetIndex, access));
  if (!base) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  const bool write = access & GL_MAP_WRITE_BIT;
  const bool read = access & GL_MAP_READ_BIT;
  buffer->accessFlags = access;
  buffer->access = !write ? GL_READ_ONLY : read ? GL_READ_WRITE : GL_WRITE_ONLY;
  if (write) {
    ++buffer->modificationCount;
    noteBufferContentChanged(buffer);
  }
  buffer->mapped = 1;
  ++ctx->mappedBufferCount;
  buffer->mapOffset = offset;
  buffer->mapLength = length;
  buffer->mapPointer = base + offset;
  return buffer->mapPointer;
}

void flushMappedBufferRangeCore(GlContext* ctx, BufferObject* buffer, GLintptr offset, GLsizeiptr length) {
  if (buffer->name == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (offset < 0 || length < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!buffer->mapped || !(buffer->accessFlags & GL_MAP_FLUSH_EXPLICIT_BIT)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Mappings are coherent: there is nothing to flush.
  if (rangeExceeds(offset, length, buffer->mapLength))
    recordGlError(ctx, GL_INVALID_VALUE);
}

void copyBufferSubDataCore(GlContext* ctx, BufferObject* source, BufferObject* destination, GLintptr readOffset,
                           GLintptr writeOffset, GLsizeiptr size) {
  if (readOffset < 0 || writeOffset < 0 || size < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Both offsets are non-negative, so their distance cannot overflow.
  const int64_t distance = readOffset > writeOffset ? readOffset - writeOffset : writeOffset - readOffset;
  if (source == destination && distance < size) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if ((source->mapped && !source->immutable) || (destination->mapped && !destination->immutable)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (rangeExceeds(readOffset, size, source->size) || rangeExceeds(writeOffset, size, destination->size)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (size == 0)
    return;
  NameTableLock lock(ctx->bufferTable);
  noteBufferContentChanged(destination);
  StoreContext stores = storeContextFor(ctx);
  if (!resources::copyBufferStore(stores, source->store, destination->store, uint32_t(readOffset),
                                  uint32_t(writeOffset), uint32_t(size)))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void getBufferSubDataCore(GlContext* ctx, BufferObject* buffer, GLintptr offset, GLsizeiptr size, void* data) {
  if (offset < 0 || size < 0 || rangeExceeds(offset, size, buffer->size)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (buffer->mapped && !(buffer->accessFlags & GL_MAP_PERSISTENT_BIT)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (size == 0)
    return;
  NameTableLock lock(ctx->bufferTable);
  StoreContext stores = storeContextFor(ctx);
  if (!resources::readBufferStore(stores, buffer->store, uint32_t(offset), uint32_t(size), data))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

// --- Target entry points -------------------------------------------------

namespace {

bool validBufferUsage(const GlContext* ctx, GLenum usage) {
  if (ctx->version.gles1)
    return usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW;
  switch (usage) {
  case GL_STREAM_DRAW:
  case GL_STREAM_READ:
  case GL_STREAM_COPY:
  case GL_STATIC_DRAW:
  case GL_STATIC_READ:
  case GL_STATIC_COPY:
  case GL_DYNAMIC_DRAW:
  case GL_DYNAMIC_READ:
  case GL_DYNAMIC_COPY:
    return true;
  default:
    return false;
  }
}

} // namespace

void APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return;
  if (!validBufferUsage(ctx, usage)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  NameTableLock lock(ctx->bufferTable);
  BufferObject* buffer = namedBoundBuffer(ctx, index);
  if (!buffer)
    return;
  if (buffer->immutable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (hasBufferStorage(ctx))
    buffer->storageFlags = kMutableStorageFlags | (buffer->storageFlags & kBufferStorageClientMemory);
  bufferDataCore(ctx, buffer, index, size, data, usage);
}

void APIENTRY glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return;
  NameTableLock lock(ctx->bufferTable);
  if (BufferObject* buffer = namedBoundBuffer(ctx, index))
    bufferSubDataCore(ctx, buffer, index, offset, size, data);
}

void APIENTRY glBufferStorage(GLenum target, GLsizeiptr size, const void* data, GLbitfield flags) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return;
  if (size < 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->bufferTable);
  if (BufferObject* buffer = namedBoundBuffer(ctx, index))
    bufferStorageCore(ctx, buffer, index, size, data, flags);
}

void* APIENTRY glMapBuffer(GLenum target, GLenum access) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return nullptr;
  NameTableLock lock(ctx->bufferTable);
  BufferObject* buffer = namedBoundBuffer(ctx, index);
  if (!buffer)
    return nullptr;
  if (buffer->size == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return mapBufferCore(ctx, buffer, access);
}

void* APIENTRY glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return nullptr;
  NameTableLock lock(ctx->bufferTable);
  BufferObject* buffer = namedBoundBuffer(ctx, index);
  if (!buffer)
    return nullptr;
  if (length == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return mapBufferRangeCore(ctx, buffer, index, offset, length, access);
}

GLboolean APIENTRY glUnmapBuffer(GLenum target) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return GL_FALSE;
  uint32_t index = 0;
  if (!targetIndexFor(ctx, target, index))
    return GL_FALSE;
  NameTableLock lock(ctx->bufferTable);
  BufferObject* buffer = boundBuffer(ctx, index);
  if (!buffer) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  return unmapBufferCore(ctx, buffer);
}

void APIENTRY glFlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return;
  NameTableLock lock(ctx->bufferTable);
  if (BufferObject* buffer = namedBoundBuffer(ctx, index))
    flushMappedBufferRangeCore(ctx, buffer, offset, length);
}

void APIENTRY glGetBufferPointerv(GLenum target, GLenum pname, void** params) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return;
  uint32_t index = 0;
  if (!targetIndexFor(ctx, target, index))
    return;
  NameTableLock lock(ctx->bufferTable);
  BufferObject* buffer = namedBoundBuffer(ctx, index);
  if (!buffer)
    return;
  if (pname != GL_BUFFER_MAP_POINTER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  *params = buffer->mapPointer;
}

void APIENTRY glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                                  GLsizeiptr size) {
  GlContext* ctx = enterBufferCall();
  uint32_t readIndex = 0;
  uint32_t writeIndex = 0;
  if (!ctx || !targetIndexFor(ctx, readTarget, readIndex) || !targetIndexFor(ctx, writeTarget, writeIndex))
    return;
  NameTableLock lock(ctx->bufferTable);
  BufferObject* source = boundBuffer(ctx, readIndex);
  BufferObject* destination = boundBuffer(ctx, writeIndex);
  if (!source || !destination || source->name == 0 || destination->name == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  copyBufferSubDataCore(ctx, source, destination, readOffset, writeOffset, size);
}

void APIENTRY glGetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data) {
  GlContext* ctx = enterBufferCall();
  uint32_t index = 0;
  if (!ctx || !targetIndexFor(ctx, target, index))
    return;
  NameTableLock lock(ctx->bufferTable);
  if (BufferObject* buffer = namedBoundBuffer(ctx, index))
    getBufferSubDataCore(ctx, buffer, offset, size, data);
}

namespace {

/// The invalidate calls validate only: the data stays.
void invalidateBuffer(GLuint name, GLintptr offset, GLsizeiptr length, bool whole) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (name == 0 || offset < 0 || length < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->bufferTable);
  NamedObjectHeader* object = ctx->bufferTable ? findObject(ctx->bufferTable, name) : nullptr;
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  BufferObject* buffer = static_cast<BufferObject*>(object);
  retainObject(buffer);
  if (buffer->mapped)
    recordGlError(ctx, GL_INVALID_OPERATION);
  else if (!whole && rangeExceeds(offset, length, buffer->size))
    recordGlError(ctx, GL_INVALID_VALUE);
  releaseObjectReference(ctx, buffer);
}

} // namespace

void APIENTRY glInvalidateBufferData(GLuint buffer) { invalidateBuffer(buffer, 0, 0, true); }

void APIENTRY glInvalidateBufferSubData(GLuint buffer, GLintptr offset, GLsizeiptr length) {
  invalidateBuffer(buffer, offset, length, false);
}

// --- Clears ------------------------------------------------------------------

namespace {

/// The internal formats a buffer clear accepts, besides 0x8229 (GL_R8) to
/// 0x823C (GL_RG32UI).
constexpr GLenum kClearFormats[] = {
    GL_RGBA8,   GL_RGBA16,   GL_RGBA32F,   GL_RGB32F, GL_RGBA16F, GL_RGBA32UI, GL_RGB32UI,
    GL_RGBA16UI, GL_RGBA8UI, GL_RGBA32I, GL_RGB32I, GL_RGBA16I, GL_RGBA8I,
};

bool clearFormatAccepted(GLenum internalFormat) {
  if (internalFormat >= GL_R8 && internalFormat <= GL_RG32UI)
    return true;
  for (GLenum format : kClearFormats)
    if (format == internalFormat)
      return true;
  return false;
}

/// A client format of the clear value and whether it is an integer
/// format.
struct ClientFormat {
  GLenum format;
  bool integer;
};

constexpr ClientFormat kClientFormats[] = {
    {GL_RED, false},          {GL_GREEN, false},        {GL_BLUE, false},        {GL_ALPHA, false},
    {GL_RG, false},           {GL_RGB, false},          {GL_BGR, false},         {GL_RGBA, false},
    {GL_BGRA, false},         {GL_RED_INTEGER, true},   {GL_GREEN_INTEGER, true}, {GL_BLUE_INTEGER, true},
    {GL_RG_INTEGER, true},    {GL_RGB_INTEGER, true},   {GL_BGR_INTEGER, true},  {GL_RGBA_INTEGER, true},
    {GL_BGRA_INTEGER, true},
};

/// A client type of the clear value: whether it is a floating-point type,
/// and the client formats a packed type pairs with.
enum class Pairing : uint8_t { AnyFormat, RgbFormats, RgbOnly, RgbaFormats };

struct ClientType {
  GLenum type;
  bool floating;
  Pairing pairing;
};

constexpr ClientType kClientTypes[] = {
    {GL_UNSIGNED_BYTE, false, Pairing::AnyFormat},
    {GL_BYTE, false, Pairing::AnyFormat},
    {GL_UNSIGNED_SHORT, false, Pairing::AnyFormat},
    {GL_SHORT, false, Pairing::AnyFormat},
    {GL_UNSIGNED_INT, false, Pairing::AnyFormat},
    {GL_INT, false, Pairing::AnyFormat},
    {GL_HALF_FLOAT, true, Pairing::AnyFormat},
    {GL_FLOAT, true, Pairing::AnyFormat},
    {GL_UNSIGNED_BYTE_3_3_2, false, Pairing::RgbFormats},
    {GL_UNSIGNED_BYTE_2_3_3_REV, false, Pairing::RgbFormats},
    {GL_UNSIGNED_SHORT_5_6_5, false, Pairing::RgbFormats},
    {GL_UNSIGNED_SHORT_5_6_5_REV, false, Pairing::RgbFormats},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, false, Pairing::RgbOnly},
    {GL_UNSIGNED_INT_5_9_9_9_REV, false, Pairing::RgbOnly},
    {GL_UNSIGNED_SHORT_4_4_4_4, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_SHORT_5_5_5_1, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_INT_8_8_8_8, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_INT_8_8_8_8_REV, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_INT_10_10_10_2, false, Pairing::RgbaFormats},
    {GL_UNSIGNED_INT_2_10_10_10_REV, false, Pairing::RgbaFormats},
};

/// Whether a packed type's fields match the client format.
bool pairingAdmits(Pairing pairing, GLenum format) {
  switch (pairing) {
  case Pairing::AnyFormat:
    return true;
  case Pairing::RgbFormats:
    return format == GL_RGB || format == GL_RGB_INTEGER;
  case Pairing::RgbOnly:
    return format == GL_RGB;
  case Pairing::RgbaFormats:
    return format == GL_RGBA || format == GL_BGRA || format == GL_RGBA_INTEGER || format == GL_BGRA_INTEGER;
  }
  return false;
}

const ClientFormat* findClientFormat(GLenum format) {
  for (const ClientFormat& row : kClientFormats)
    if (row.format == format)
      return &row;
  return nullptr;
}

const ClientType* findClientType(GLenum type) {
  for (const ClientType& row : kClientTypes)
    if (row.type == type)
      return &row;
  return nullptr;
}

/// What a validated clear works with.
struct ClearFormat {
  const PixelFormatDescriptor* descriptor;
  const ClientFormat* clientFormat;
  const ClientType* clientType;
  uint32_t elementBytes;
  uint32_t components;
};

/// GL error or 0: the internal format, the client format and type (as for
/// texture images, an unknown enum there being GL_INVALID_VALUE) and the
/// stored format of the internal format.
GLenum validateClearBufferDataFormat(GlContext* ctx, GLenum internalFormat, GLenum format, GLenum type,
                                     ClearFormat& out) {
  if (!clearFormatAccepted(internalFormat))
    return GL_INVALID_ENUM;
  out.clientFormat = findClientFormat(format);
  out.clientType = findClientType(type);
  if (!out.clientFormat || !out.clientType)
    return GL_INVALID_VALUE;
  if ((out.clientFormat->integer && out.clientType->floating) ||
      !pairingAdmits(out.clientType->pairing, out.clientFormat->format))
    return GL_INVALID_OPERATION;
  out.descriptor = choosePixelFormatForTexture(*ctx, internalFormat, FormatClassNone, TypeNone, false, nullptr);
  if (!out.descriptor)
    return GL_INVALID_ENUM;
  const PixelFormatDescriptor& d = *out.descriptor;
  out.elementBytes = (uint32_t(d.redBits) + d.greenBits + d.blueBits + d.alphaBits) / 8;
  out.components = (d.redBits != 0) + (d.greenBits != 0) + (d.blueBits != 0) + (d.alphaBits != 0);
  return out.elementBytes ? GL_NO_ERROR : GL_INVALID_ENUM;
}

/// The client's value packed as one element of the format the application
/// named; zeros without data.
bool packedClearValue(GLenum internalFormat, GLenum format, GLenum type, const void* data, uint8_t* value,
                      uint32_t& valueBytes) {
  std::memset(value, 0, kClearValueBytes);
  valueBytes = clearTexelBytes(internalFormat);
  ClientFormatCode formatCode = 0;
  ClientTypeCode typeCode = TypeNone;
  if (!valueBytes || !clientFormatCodeOf(format, formatCode) || !clientTypeCodeOf(type, typeCode))
    return false;
  if (data)
    packClearValue(formatCode, typeCode, internalFormat, value, data);
  return true;
}

/// Fills the range with the value through a write mapping of the store.
bool fillBufferStore(StoreContext& stores, resources::BufferStore& store, uint32_t offset, uint32_t size,
                     const uint8_t* value, uint32_t valueBytes) {
  auto* data = static_cast<uint8_t*>(store.map(stores, kMapAccessWrite));
  if (!data)
    return false;
  for (uint32_t at = 0; at < size; at += valueBytes)
    std::memcpy(data + offset + at, value, std::min(valueBytes, size - at));
  store.dataChanged = 1;
  return true;
}

/// The two-component format of the same component type that stands for a
/// three-component 32-bit format in the fill; the format itself otherwise.
GLenum fillFormatOf(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_RGB32F:
    return GL_RG32F;
  case GL_RGB32I:
    return GL_RG32I;
  case GL_RGB32UI:
    return GL_RG32UI;
  default:
    return internalFormat;
  }
}

/// The clear of a GPU-backed store: the shared core fills the range.
void fillBufferWithGpu(GlContext* ctx, BufferObject* buffer, GLenum namedFormat, const ClearFormat& clear,
                       bool threeComponents, uint64_t offset, uint64_t size, GLenum format, GLenum type,
                       const void* data) {
  ClientFormatCode formatCode = 0;
  ClientTypeCode typeCode = TypeNone;
  const GLenum internalFormat = fillFormatOf(namedFormat);
  const PixelFormatDescriptor* descriptor =
      threeComponents ? choosePixelFormatForTexture(*ctx, internalFormat, FormatClassNone, TypeNone, false, nullptr)
                      : clear.descriptor;
  BufferClearFormat request{internalFormat, 0, 0, clear.elementBytes, clear.components, threeComponents,
                            descriptor};
  if (!descriptor || !clientFormatCodeOf(format, formatCode) || !clientTypeCodeOf(type, typeCode)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  request.formatCode = formatCode;
  request.typeCode = typeCode;
  if (!clearBufferDataCommon(ctx, buffer->store, request, offset, size, data, buffer->mapped != 0)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  buffer->store.dataChanged = 1;
}

/// glClearBufferData (whole set) and glClearBufferSubData on an object.
void clearBufferCore(GlContext* ctx, BufferObject* buffer, GLenum internalFormat, bool whole, GLintptr offset,
                     GLsizeiptr size, GLenum format, GLenum type, const void* data) {
  const GLenum namedFormat = internalFormat;
  const bool threeComponents =
      internalFormat == GL_RGB32F || internalFormat == GL_RGB32I || internalFormat == GL_RGB32UI;
  if (threeComponents)
    internalFormat = GL_R32I;
  if (buffer->name == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // A persistent mapping stays while the GPU fills; any other mapping
  // refuses the clear.
  if (buffer->mapped && !(buffer->accessFlags & GL_MAP_PERSISTENT_BIT)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ClearFormat clear{};
  if (GLenum error = validateClearBufferDataFormat(ctx, internalFormat, format, type, clear)) {
    recordGlError(ctx, error);
    return;
  }
  if (whole) {
    offset = 0;
    size = buffer->size;
  } else if (offset < 0 || size < 0 || offset % clear.elementBytes || size % clear.elementBytes ||
             rangeExceeds(offset, size, buffer->size)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (size == 0)
    return;
  noteBufferContentChanged(buffer);
  if (buffer->store.resource()) {
    fillBufferWithGpu(ctx, buffer, namedFormat, clear, threeComponents, uint64_t(offset), uint64_t(size), format,
                      type, data);
    return;
  }
  // Data in system memory has no GPU allocation to fill: the CPU writes it.
  uint8_t value[kClearValueBytes];
  uint32_t valueBytes = 0;
  StoreContext stores = storeContextFor(ctx);
  if (!packedClearValue(namedFormat, format, type, data, value, valueBytes) ||
      !fillBufferStore(stores, buffer->store, uint32_t(offset), uint32_t(size), value, valueBytes))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

/// The clears' prologue: no lost-context test, then as
/// continueOutsideBeginEnd.
GlContext* enterClearCall() { return continueOutsideBeginEnd(getCurrentGlContext()); }

void clearBoundBuffer(GLenum target, GLenum internalFormat, bool whole, GLintptr offset, GLsizeiptr size,
                      GLenum format, GLenum type, const void* data) {
  GlContext* ctx = enterClearCall();
  if (!ctx)
    return;
  NameTableLock lock(ctx->bufferTable);
  uint32_t index = 0;
  if (!targetIndexFor(ctx, target, index))
    return;
  BufferObject* buffer = boundBuffer(ctx, index);
  if (!buffer) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  clearBufferCore(ctx, buffer, internalFormat, whole, offset, size, format, type, data);
}

void clearNamedBuffer(GLuint name, GLenum internalFormat, bool whole, GLintptr offset, GLsizeiptr size,
                      GLenum format, GLenum type, const void* data) {
  GlContext* ctx = enterClearCall();
  if (!ctx)
    return;
  BufferObject* buffer = lookupBufferForDsa(ctx, name);
  if (!buffer)
    return;
  {
    NameTableLock lock(ctx->bufferTable);
    clearBufferCore(ctx, buffer, internalFormat, whole, offset, size, format, type, data);
  }
  releaseNamedBuffer(ctx, buffer);
}

} // namespace

void APIENTRY glClearBufferData(GLenum target, GLenum internalformat, GLenum format, GLenum type, const void* data) {
  clearBoundBuffer(target, internalformat, true, 0, 0, format, type, data);
}

void APIENTRY glClearBufferSubData(GLenum target, GLenum internalformat, GLintptr offset, GLsizeiptr size,
                                   GLenum format, GLenum type, const void* data) {
  clearBoundBuffer(target, internalformat, false, offset, size, format, type, data);
}

void APIENTRY glClearNamedBufferDataEXT(GLuint buffer, GLenum internalformat, GLenum format, GLenum type,
                                        const void* data) {
  clearNamedBuffer(buffer, internalformat, true, 0, 0, format, type, data);
}

void APIENTRY glClearNamedBufferSubDataEXT(GLuint buffer, GLenum internalformat, GLsizeiptr offset,
                                           GLsizeiptr size, GLenum format, GLenum type, const void* data) {
  clearNamedBuffer(buffer, internalformat, false, offset, size, format, type, data);
}

// --- Named-buffer entry points ---------------------------------------------

void APIENTRY glNamedBufferDataEXT(GLuint name, GLsizeiptr size, const void* data, GLenum usage) {
  withNamedBuffer(name, [&](GlContext* ctx, BufferObject* buffer) {
    if (!validBufferUsage(ctx, usage)) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    if (buffer->immutable) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    bufferDataCore(ctx, buffer, kNoBufferTarget, size, data, usage);
  });
}

void APIENTRY glNamedBufferSubDataEXT(GLuint name, GLintptr offset, GLsizeiptr size, const void* data) {
  withNamedBuffer(name, [&](GlContext* ctx, BufferObject* buffer) {
    bufferSubDataCore(ctx, buffer, kNoBufferTarget, offset, size, data);
  });
}

void APIENTRY glNamedBufferStorageEXT(GLuint name, GLsizeiptr size, const void* data, GLbitfield flags) {
  GlContext* ctx = enterBufferCall();
  if (!ctx)
    return;
  if (size < 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  BufferObject* buffer = lookupBufferForDsa(ctx, name);
  if (!buffer)
    return;
  noteNamedObjectLookedUp(NamedObjectKind::Buffer, name);
  bufferStorageCore(ctx, buffer, kNoBufferTarget, size, data, flags);
  releaseNamedBuffer(ctx, buffer);
}

void* APIENTRY glMapNamedBufferEXT(GLuint name, GLenum access) {
  void* pointer = nullptr;
  withNamedBuffer(name, [&](GlContext* ctx, BufferObject* buffer) { pointer = mapBufferCore(ctx, buffer, access); });
  return pointer;
}

void* APIENTRY glMapNamedBufferRangeEXT(GLuint name, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  GlContext* ctx = enterBufferCall();
  if (!ctx)
    return nullptr;
  // A range of no bytes is refused with the name, before any lookup.
  if (length == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  void* pointer = nullptr;
  withNamedBuffer(name, PendingVertices::Kept, [&](GlContext* ctx, BufferObject* buffer) {
    pointer = mapBufferRangeCore(ctx, buffer, kNoBufferTarget, offset, length, access);
    if (!(access & GL_MAP_INVALIDATE_BUFFER_BIT))
      return;
    // The invalidated data may be what the vertex fetch or the index
    // fetch of the next draw read.
    if (boundBuffer(ctx, kArrayTargetIndex) == buffer)
      ctx->flags |= kFlagWordVertexBufferBindings;
    if (boundBuffer(ctx, kElementArrayTargetIndex) == buffer)
      ctx->flags |= kFlagWordIndexState;
  });
  return pointer;
}

GLboolean APIENTRY glUnmapNamedBufferEXT(GLuint name) {
  GLboolean unmapped = GL_FALSE;
  withNamedBuffer(name, PendingVertices::Kept,
                  [&](GlContext* ctx, BufferObject* buffer) { unmapped = unmapBufferCore(ctx, buffer); });
  return unmapped;
}

void APIENTRY glFlushMappedNamedBufferRangeEXT(GLuint name, GLintptr offset, GLsizeiptr length) {
  withNamedBuffer(name, [&](GlContext* ctx, BufferObject* buffer) {
    flushMappedBufferRangeCore(ctx, buffer, offset, length);
  });
}

void APIENTRY glGetNamedBufferPointervEXT(GLuint name, GLenum pname, void** params) {
  withNamedBuffer(name, PendingVertices::Kept, [&](GlContext* ctx, BufferObject* buffer) {
    if (pname != GL_BUFFER_MAP_POINTER) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    *params = buffer->mapPointer;
  });
}

void APIENTRY glGetNamedBufferSubDataEXT(GLuint name, GLintptr offset, GLsizeiptr size, void* data) {
  withNamedBuffer(name, PendingVertices::Kept, [&](GlContext* ctx, BufferObject* buffer) {
    getBufferSubDataCore(ctx, buffer, offset, size, data);
  });
}

void APIENTRY glNamedCopyBufferSubDataEXT(GLuint readBuffer, GLuint writeBuffer, GLintptr readOffset,
                                         GLintptr writeOffset, GLsizeiptr size) {
  GlContext* ctx = enterBufferCall();
  if (!ctx)
    return;
  if (readBuffer == 0 || writeBuffer == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  BufferObject* source = nullptr;
  BufferObject* destination = nullptr;
  {
    // One holding of the lock for both names: neither can go between them.
    NameTableLock lock(ctx->bufferTable);
    source = lookupBufferForDsa(ctx, readBuffer);
    destination = source ? lookupBufferForDsa(ctx, writeBuffer) : nullptr;
    if (source && !destination) {
      releaseObjectReference(ctx, source);
      return;
    }
  }
  if (!source)
    return;
  noteNamedObjectLookedUp(NamedObjectKind::Buffer, readBuffer);
  copyBufferSubDataCore(ctx, source, destination, readOffset, writeOffset, size);
  releaseNamedBuffer(ctx, destination);
  releaseNamedBuffer(ctx, source);
}

namespace {

/// The parameter answering the data pointer a storage over client memory
/// was made with (0 for every other buffer).
constexpr GLenum kBufferClientStorageAddress = 0x6000;

/// GL's buffer parameters of \p buffer; false for a pname GL does not
/// define for buffers. \p address is set for the one answer that is an
/// address rather than a quantity.
bool bufferParameter(const BufferObject* buffer, GLenum pname, int64_t& value, bool& address) {
  address = false;
  switch (pname) {
  case kBufferClientStorageAddress:
    address = true;
    value = (buffer->storageFlags & kBufferStorageClientMemory) ? int64_t(uintptr_t(buffer->clientStorage)) : 0;
    return true;
  case GL_BUFFER_SIZE:
    value = buffer->size;
    return true;
  case GL_BUFFER_USAGE:
    value = buffer->usage;
    return true;
  case GL_BUFFER_ACCESS:
    value = buffer->access;
    return true;
  case GL_BUFFER_ACCESS_FLAGS:
    value = buffer->mapped ? buffer->accessFlags : 0;
    return true;
  case GL_BUFFER_MAPPED:
    value = buffer->mapped ? GL_TRUE : GL_FALSE;
    return true;
  case GL_BUFFER_MAP_OFFSET:
    value = buffer->mapped ? buffer->mapOffset : 0;
    return true;
  case GL_BUFFER_MAP_LENGTH:
    value = buffer->mapped ? buffer->mapLength : 0;
    return true;
  case GL_BUFFER_IMMUTABLE_STORAGE:
    value = buffer->immutable ? GL_TRUE : GL_FALSE;
    return true;
  case GL_BUFFER_STORAGE_FLAGS:
    value = buffer->storageFlags & kStorageFlagsAccepted;
    return true;
  default:
    return false;
  }
}

/// A parameter through a GLint form: a size or range past the integer
/// range is answered as its largest value, as GL's integer conversion
/// asks; the address keeps its low 32 bits.
GLint bufferParameterAsInt(int64_t value, bool address) {
  if (address)
    return GLint(uint32_t(uint64_t(value)));
  return GLint(std::min<int64_t>(value, INT32_MAX));
}

/// The target forms after their lost-context test: glBegin/glEnd, the
/// target, a bound buffer with a name, the pname; then \p put writes.
template <typename Put> void getBoundBufferParameter(GlContext* ctx, GLenum target, GLenum pname, Put put) {
  if (!ctx || !outsideBeginEnd(ctx))
    return;
  uint32_t index = 0;
  if (!targetIndexFor(ctx, target, index))
    return;
  const BufferObject* buffer = namedBoundBuffer(ctx, index);
  if (!buffer)
    return;
  int64_t value = 0;
  bool address = false;
  if (!bufferParameter(buffer, pname, value, address)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  put(value, address);
}

} // namespace

void APIENTRY glGetNamedBufferParameterivEXT(GLuint name, GLenum pname, GLint* params) {
  withNamedBuffer(name, PendingVertices::Kept, [&](GlContext* ctx, BufferObject* buffer) {
    int64_t value = 0;
    bool address = false;
    if (!bufferParameter(buffer, pname, value, address)) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    *params = bufferParameterAsInt(value, address);
  }, LostContext::Answered);
}

void APIENTRY glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  getBoundBufferParameter(getLiveCurrentContext(), target, pname,
                          [&](int64_t value, bool address) { *params = bufferParameterAsInt(value, address); });
}

void APIENTRY glGetBufferParameteri64v(GLenum target, GLenum pname, GLint64* params) {
  getBoundBufferParameter(getLiveCurrentContext(), target, pname, [&](int64_t value, bool) { *params = value; });
}

void APIENTRY glGetBufferParameterui64vZAREL(GLenum target, GLenum pname, GLuint64* params) {
  // The same answers as the signed 64-bit form, without its lost-context
  // test.
  getBoundBufferParameter(getCurrentGlContext(), target, pname,
                          [&](int64_t value, bool) { *params = GLuint64(value); });
}

namespace {

/// The only value glCalculateBufferAlignmentZAREL accepts.
constexpr GLint kAlignmentQueryValue = 1024;

/// The allocation usage kind an alignment query takes for a target.
struct AlignmentUsage {
  GLenum target;
  uint32_t usageKind;
};
constexpr AlignmentUsage kAlignmentUsages[] = {
    {GL_ARRAY_BUFFER, resources::bufferObjectUsageKind()},
    {GL_PARAMETER_BUFFER_ARB, resources::bufferObjectUsageKind()},
    {GL_DRAW_INDIRECT_BUFFER, resources::bufferObjectUsageKind()},
    {GL_ELEMENT_ARRAY_BUFFER, 41},
    {GL_UNIFORM_BUFFER, 44},
    {GL_TRANSFORM_FEEDBACK_BUFFER, 50},
    {GL_PIXEL_PACK_BUFFER, 47},
    {GL_PIXEL_UNPACK_BUFFER, 47},
    {GL_TEXTURE_BUFFER, 47},
    {GL_COPY_READ_BUFFER, 47},
    {GL_COPY_WRITE_BUFFER, 47},
    {GL_SHADER_STORAGE_BUFFER, 47},
    {GL_DISPATCH_INDIRECT_BUFFER, 47},
    {GL_QUERY_BUFFER, 47},
    {GL_ATOMIC_COUNTER_BUFFER, 47},
};

const AlignmentUsage* alignmentUsageOf(GLenum target) {
  for (const AlignmentUsage& row : kAlignmentUsages)
    if (row.target == target)
      return &row;
  return nullptr;
}

} // namespace

GLuint APIENTRY glCalculateBufferAlignmentZAREL(GLenum target, GLint value) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return 0;
  if (value != kAlignmentQueryValue) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  const AlignmentUsage* usage = alignmentUsageOf(target);
  if (!usage) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  if (!ctx->kernelDevice)
    return 0;
  // The description a one-byte buffer of that kind would be allocated
  // with: only its layout is made, no memory.
  HvqResourceDesc desc = describeLinearBuffer(1, usage->usageKind, PersistentBufferRole::State);
  int status = 0;
  HvqResourceInfo* info = createResourceInfo(*ctx->kernelDevice, desc, status);
  if (!info)
    return 0;
  const GLuint alignment = status == 0 ? getBaseAlignment(*info) : 0;
  destroyResourceInfo(info);
  return alignment;
}

namespace {

/// glSyncBufferStorageMemoryZAREL's events: a check of the names only,
/// then a wait for the GPU's writes, or for its writes and reads.
constexpr GLenum kSyncCheckNames = 0x6030;
constexpr GLenum kSyncAfterWrites = 0x6031;
constexpr GLenum kSyncAfterAccess = 0x6032;

/// The latest stamp of \p ctx's uses of \p buffer's GPU block the event
/// waits for: its last write, and for kSyncAfterAccess its last read too;
/// 0 without a block or a use.
uint64_t syncStampOf(GlContext* ctx, const BufferObject* buffer, GLenum syncEvent) {
  const KernelBuffer* block = buffer->store.resource();
  const GpuContextState* gpu = draw::gpuState(ctx);
  if (!block || !gpu)
    return 0;
  const ContextSlot* use = findContextSlot(*block, gpu->indirectState.hardwareContextIndex);
  if (!use)
    return 0;
  return syncEvent == kSyncAfterAccess ? std::max(use->lastBatchSerial, use->firstMark) : use->lastBatchSerial;
}

} // namespace

void APIENTRY glSyncBufferStorageMemoryZAREL(GLenum syncEvent, GLuint count, const GLuint* buffers) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (syncEvent < kSyncCheckNames || syncEvent > kSyncAfterAccess) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, "<syncEvent> %i is not valid.", int(syncEvent));
    return;
  }
  uint64_t latest = 0;
  {
    NameTableLock lock(ctx->bufferTable);
    if (!ctx->bufferTable)
      return;
    for (GLuint i = 0; i < count; ++i)
      if (!findObject(ctx->bufferTable, buffers[i]))
        recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "<buffers>[%i] = %d is not valid/exist.", int(i),
                                 int(buffers[i]));
    if (syncEvent == kSyncAfterWrites || syncEvent == kSyncAfterAccess)
      for (GLuint i = 0; i < count; ++i)
        if (const NamedObjectHeader* object = findObject(ctx->bufferTable, buffers[i]))
          latest = std::max(latest, syncStampOf(ctx, static_cast<const BufferObject*>(object), syncEvent));
  }
  const GpuContextState* gpu = draw::gpuState(ctx);
  uint64_t completed = 0;
  if (latest == 0 || !gpu || (completedSerial(*gpu, completed) && latest <= completed))
    return;
  flushContextRendering(ctx, kFlushWaitFinish);
}

} // namespace qa
