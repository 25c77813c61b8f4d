// The compute-API sharing table's operations: the object descriptions a
// compute runtime imports GL storage with, and the sync references.
#include "core/context/ComputeSharing.h"

#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/TextureSharing.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SyncObject.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"

#include <GL/glcorearb.h>

namespace qa {

namespace {

/// The sync-owning context of the calling thread: its current context, or
/// the dummy one, which has no sync names to search.
GlContext* sharingContext() { return getCurrentContextOrDummy(); }

/// The context whose name tables slots 1 to 3 search: null for a thread
/// without a current context, since the dummy context has no objects.
GlContext* describingContext() {
  GlContext* ctx = sharingContext();
  return ctx && ctx != getDummyContext() ? ctx : nullptr;
}

/// Flush-context-rendering flag of a submission the runtime waits for.
constexpr uint32_t kFlushForComputeRuntime = 16;

/// The answer of a surface without a layout the runtime knows.
constexpr uint32_t kUnknownSharedSurfaceFormat = 199;

/// The checks every object description makes once the object is found:
/// none inside glBegin/glEnd, and immediate-mode vertices drawn first.
/// Called with no name table locked: drawing the vertices may take the
/// shader mutex, which every path that holds both takes before a table's
/// lock, so flushing under the table's lock could deadlock against another
/// thread of the share group.
bool passEntryChecks(GlContext* ctx) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return true;
}

/// Submits the work the runtime must wait for when it was told the object
/// is busy; the description then succeeds.
bool finishDescription(GlContext* ctx, uint8_t busy) {
  if (busy == 1)
    flushContextRendering(ctx, kFlushForComputeRuntime);
  return true;
}

KernelBuffer* kernelBufferOf(const GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

/// The object of \p name in \p table with the table's lock held by the
/// caller; null for name 0 and names never generated.
NamedObjectHeader* findSharedObject(const ObjectNameTable* table, uint32_t name) {
  if (!table || name == 0 || !isNameGenerated(table, name))
    return nullptr;
  return findObject(table, name);
}

/// Whether \p name names an object of \p table, the table's lock held for
/// the look-up only.
bool sharedObjectExists(const ObjectNameTable* table, uint32_t name) {
  NameTableLock lock(table);
  return findSharedObject(table, name) != nullptr;
}

/// A texture that is the target of an EGL image carries the image's
/// handle: a file descriptor (second word non-zero) or a global name.
bool holdsEglImage(const TextureObject& texture) {
  ExternalImageDesc image{};
  image.handle = texture.eglImageWords[0];
  image.handleKind = texture.eglImageWords[1];
  return hasValidHandle(image);
}

/// The base level checked as a draw would check it: the binding check,
/// then, for a mutable texture other than a buffer texture whose faces
/// have no place for the base level yet, its storage.
bool revalidateSharedTexture(GlContext* ctx, TextureObject& texture) {
  if (texture.baseLevel < 0 || texture.baseLevel >= 32)
    return false;
  const uint32_t base = 1u << texture.baseLevel;
  uint32_t usable = base;
  if (!validateTextureBinding(ctx, &texture, texture.sampler, usable))
    return false;
  if (texture.targetIndex == TextureTargetBuffer || texture.immutable)
    return true;
  uint32_t placed = ~0u;
  for (uint32_t face = 0; face < texture.faceCount && face < kMaxTextureFaces; ++face)
    placed &= texture.faces[face].allocatedLevelMask;
  return (placed & base) || validateTextureStorage(ctx, &texture, base);
}

/// Depth a draw rendered into the texture's single surface reaches the
/// storage before the runtime reads it; a single-sampled storage is then
/// marked as holding its rendered depth.
void syncSharedDepth(GlContext* ctx, TextureObject& texture) {
  TextureStorage* storage = texture.storage;
  const TextureImage* base = texture.baseImage(ctx);
  if (!storage || !storage->resource || !base || !base->format || !base->format->depthBits ||
      !storage->flags[kStorageResolvePendingFlag])
    return;
  syncTextureStorageSurfaces(ctx, storage);
  if (texture.samples <= 1)
    storage->flags[kStorageDepthSyncedFlag] = 1;
}

}  // namespace

bool setComputeSharingFlag(void*, void*, uint8_t flag) {
  if (GlContext* ctx = sharingContext())
    ctx->computeSharing = flag;
  return true;
}

bool describeSharedBuffer(void*, void*, void*, void* record) {
  auto* share = static_cast<BufferShareRecord*>(record);
  GlContext* ctx = describingContext();
  if (!share || !ctx)
    return false;
  if (!sharedObjectExists(ctx->bufferTable, share->name) || !passEntryChecks(ctx))
    return false;
  // Looked up again: another context of the share group may have deleted
  // it while the table was unlocked.
  NameTableLock lock(ctx->bufferTable);
  auto* buffer = static_cast<BufferObject*>(findSharedObject(ctx->bufferTable, share->name));
  if (!buffer)
    return false;
  resources::StoreContext stores = storeContextFor(ctx);
  resources::BufferStoreLocation location{};
  location.bufferName = share->name;
  location.busy = share->busy;
  if (!resources::getBufferStoreLocation(stores, buffer->store, location))
    return false;
  share->primeFd = location.handle;
  share->resourceDesc = location.resourceInfo;
  share->systemData = const_cast<void*>(location.systemData);
  share->size = location.length;
  share->offset = location.offset;
  share->busy = location.busy;
  return finishDescription(ctx, share->busy);
}

uint32_t sharedSurfaceHardwareFormat(const PixelFormatDescriptor* descriptor, bool srgb) {
  if (!descriptor || descriptor->formatId == kNoPixelFormatId)
    return kUnknownSharedSurfaceFormat;
  const uint32_t selected = srgb ? descriptor->surfaceFormat : descriptor->linearSurfaceFormat;
  HardwareFormatEntry entry{};
  if (lookupHardwareFormat(selected, entry) && entry.renderFormat != kRenderFormatUnchanged)
    return entry.renderFormat;
  return descriptor->surfaceFormat;
}

bool describeSharedRenderbuffer(void*, void*, void*, void* record) {
  auto* share = static_cast<RenderbufferShareRecord*>(record);
  GlContext* ctx = describingContext();
  if (!share || !ctx)
    return false;
  if (!sharedObjectExists(ctx->renderbufferTable, share->name) || !passEntryChecks(ctx))
    return false;
  NameTableLock lock(ctx->renderbufferTable);
  auto* renderbuffer = static_cast<Renderbuffer*>(findSharedObject(ctx->renderbufferTable, share->name));
  if (!renderbuffer)
    return false;
  const RenderSurface* surface = renderbuffer->mainSurface;
  GpuResource* image = surfaceImageResource(surface);
  if (!image || !exportSharedKernelBuffer(ctx, kernelBufferOf(image), share->primeFd, share->resourceDesc, share->busy))
    return false;
  share->internalFormat = surface->internalFormat;
  share->internalFormatAgain = surface->internalFormat;
  // The other API sees the surface in the encoding this context renders
  // it with.
  const bool srgbWrite = (ctx->raster.enables & CapFramebufferSrgb) != 0;
  share->hardwareFormat = sharedSurfaceHardwareFormat(surfaceStoredFormat(surface), srgbWrite);
  return finishDescription(ctx, share->busy);
}

bool describeSharedTexture(void*, void*, void*, void* record) {
  auto* share = static_cast<SharedTextureDesc*>(record);
  GlContext* ctx = describingContext();
  if (!share || !ctx)
    return false;
  const TextureObject* checked = nullptr;
  {
    NameTableLock lock(ctx->textureTable);
    auto* found = static_cast<TextureObject*>(findSharedObject(ctx->textureTable, share->name));
    if (!found || holdsEglImage(*found) || !revalidateSharedTexture(ctx, *found))
      return false;
    checked = found;
  }
  if (!passEntryChecks(ctx))
    return false;
  // The texture the name gives now must be the one revalidated above.
  NameTableLock lock(ctx->textureTable);
  auto* texture = static_cast<TextureObject*>(findSharedObject(ctx->textureTable, share->name));
  if (!texture || texture != checked)
    return false;
  syncSharedDepth(ctx, *texture);
  resolveTextureFastClears(ctx, texture);
  if (!describeTextureForSharing(ctx, *texture, *share))
    return false;
  return finishDescription(ctx, share->busy);
}

bool computeSharingNoOperation(void*, void*, void*, void*) { return true; }

bool referenceSharedSync(void*, void*, void*, void* record) {
  auto* share = static_cast<SyncShareRecord*>(record);
  GlContext* ctx = sharingContext();
  if (!share || !ctx || !ctx->syncTable) return false;
  NameTableLock lock(ctx->syncTable);
  if (share->name == 0 || !isNameGenerated(ctx->syncTable, share->name)) return false;
  NamedObjectHeader* object = findObject(ctx->syncTable, share->name);
  if (!object) return false;
  retainObject(object);
  share->sync = static_cast<SyncObject*>(object);
  return true;
}

bool releaseSharedSync(void*, void*, void*, void* sync) {
  if (!sync) return false;
  releaseObjectReference(sharingContext(), static_cast<SyncObject*>(sync));
  return true;
}

bool getSharedSyncParameter(void* sync, uint32_t pname, void* value) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || ctx == getDummyContext()) return false;
  if (!sync || !value) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (!static_cast<const SyncObject*>(sync)->getParameter(ctx, pname, static_cast<GLint*>(value))) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  return true;
}

}  // namespace qa
