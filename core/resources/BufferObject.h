//===- core/resources/BufferObject.h - GL buffer objects ------------------===//
//
// A BufferObject is a GL buffer: its GL state (size, usage, access, storage
// flags, the current mapping) and the data store that holds its bytes,
// embedded as the last member. Buffer objects live in the buffer namespace's
// name table, which contexts share; the context's name-0 object is not in
// the table, is never reference-counted and fills every binding point that
// holds no buffer, so binding points are never null once the context's
// state exists.
//
// Whoever re-specifies or writes a store compares the store's generation
// with the object's seen generation and tells the buffer's users when the
// data moved (notifyBufferStorageChanged).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/context/ObjectNameTable.h"
#include "core/resources/BufferStore.h"
#include "core/resources/StoreContext.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;

/// Storage-flag bit (not a GL bit) of a buffer whose storage wraps the
/// client's memory.
constexpr uint32_t kBufferStorageClientMemory = 0x400;

/// Flag-word bits of the users of a buffer whose store moved: the buffer
/// texture, the uniform blocks, the atomic-counter buffers and the storage
/// blocks (the element array's bit is resources::kElementArrayBufferDirty).
constexpr uint64_t kBufferTextureChanged = uint64_t(1) << 40;
/// The buffer texture's surface state must be rebuilt.
constexpr uint64_t kBufferTextureSurfaceDirty = uint64_t(1) << 50;
constexpr uint64_t kUniformBlocksDirty = (uint64_t(1) << 44) | (uint64_t(1) << 54);
constexpr uint64_t kAtomicCounterBuffersDirty = (uint64_t(1) << 47) | (uint64_t(1) << 57);
constexpr uint64_t kStorageBlocksDirty = (uint64_t(1) << 48) | (uint64_t(1) << 58);

struct BufferObject : NamedObjectHeader {
  /// GL_BUFFER_SIZE.
  int64_t size;
  /// GL_BUFFER_USAGE.
  GLenum usage;
  /// GL_BUFFER_ACCESS: GL_READ_WRITE, GL_WRITE_ONLY in OpenGL ES contexts.
  GLenum access;
  /// GL_BUFFER_ACCESS_FLAGS of the current mapping.
  uint32_t accessFlags;
  /// GL_BUFFER_STORAGE_FLAGS, plus kBufferStorageClientMemory.
  uint32_t storageFlags;
  /// GL_BUFFER_IMMUTABLE_STORAGE.
  uint8_t immutable;
  /// GL_BUFFER_MAPPED.
  uint8_t mapped;
  void* mapPointer;
  int64_t mapOffset;
  int64_t mapLength;
  /// The client memory the storage wraps; null otherwise.
  void* clientStorage;
  /// Bit i set while uniform-buffer binding point i (0 to 83) holds this
  /// buffer.
  uint64_t uniformBindingBits[2];
  /// Address of the whole data for CPU readers; renewed by mapping the
  /// store whenever it is null or the store's data changed.
  void* cachedCpuPointer;
  /// The store generation the buffer's users were last refreshed for.
  uint32_t seenGeneration;
  /// Raised by every specification, sub-data write, write mapping and
  /// storage call.
  int32_t modificationCount;
  /// Drawn from a process-wide counter at creation and at every CPU-side
  /// change of the data (specification, sub-data write, write mapping,
  /// copy into the buffer, clear), so that data derived from the bytes is
  /// known stale even when a deleted name is made again.
  uint32_t contentGeneration;
  /// Set once the GPU may have written the data (transform-feedback
  /// capture); never cleared.
  uint8_t gpuWritten;
  resources::BufferStore store;
};

/// Gives \p buffer a new content generation.
void noteBufferContentChanged(BufferObject* buffer);

/// A zero-filled buffer object of \p name with the defaults (usage
/// GL_STATIC_DRAW, access GL_READ_WRITE or, in OpenGL ES contexts,
/// GL_WRITE_ONLY); GL_OUT_OF_MEMORY and null when it cannot be allocated.
BufferObject* createBufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);

/// Releases the store, the label and the record. The last reference must
/// be gone.
void destroyBufferObject(GlContext* ctx, BufferObject* buffer);

/// Creates the context's name-0 buffer object and puts it into every
/// binding point (a vertex array object's element-array binding keeps it as
/// null); GL_OUT_OF_MEMORY (the points stay empty) when it cannot be made.
void createDefaultBufferObject(GlContext* ctx);

/// What the data stores need of \p ctx: its hardware half (none before the
/// context has a command buffer), its flag word, whether a buffer
/// invalidation orphans (desktop and OpenGL ES 3.0 or later) and the GPU
/// copies.
resources::StoreContext storeContextFor(GlContext* ctx);

/// Points every buffer texture bound to a texture unit whose texels come
/// from \p buffer at the store the buffer has now: its surface state is
/// built again and its dirty bits raised, so that no draw describes the
/// store the data left (which may be freed already). Every unit is
/// searched, not only the active one: a draw does not check the store of
/// a buffer texture whose binding did not change. True when one was found
/// (core/resources/BufferTexture.cpp).
bool refreshBufferTexturesOfStore(GlContext* ctx, const BufferObject* buffer);

/// Whether a buffer surface entry of a stage the current program runs
/// still names \p previousBlock, the block the buffer's data lay in before
/// its store moved: an entry keeps the block it was written with until its
/// stage is validated again. The stages searched follow the program's
/// stage combination (vertex and fragment; with geometry; with hull and
/// domain; with all five); the compute stage's entries are searched too,
/// since a dispatch binds the same points. False for a null block.
bool isBufferBoundToActiveStage(const GlContext* ctx, const GpuResource* previousBlock);

/// Marks the users of \p buffer whose store moved (new block, new place
/// or orphaned block) away from \p previousBlock: the buffer textures of
/// the units that use the buffer (bits 40 and 50), the uniform,
/// atomic-counter and storage binding points that hold the buffer when a
/// stage's surfaces still name the previous block (flag-word bits 44 and
/// 54, 47 and 57, 48 and 58), the element array of the current vertex
/// array object (bit 34) and its enabled arrays fed from the buffer (bit
/// 33).
void notifyBufferStorageChanged(GlContext* ctx, BufferObject* buffer, const GpuResource* previousBlock);

} // namespace qa
