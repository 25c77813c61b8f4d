// Texture and sampler objects: creation with per-target defaults, the view
// chain references, destruction, the built-in dummy textures, and the
// texture part of context creation and destruction.
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStorage.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/SurfaceStorage.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SamplerStates.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// The flag-word bits of texture bindings and texture state, and the ones
/// added while the texture is bound to an image unit.
constexpr uint64_t kTextureStateDirtyBits = (1ull << 40) | (1ull << 50);
constexpr uint64_t kImageUnitDirtyBits = (1ull << 46) | (1ull << 56);

// One counter for the whole process, so stamps drawn by different contexts do not collide until
// the 32-bit range wraps. The first stamp handed out is 1.
std::atomic<uint32_t> generationCounter{0};
// While this is null, built-in textures are made without GPU memory: their storage resource stays
// null and their pitch is 0.
BuiltinResourceAllocator builtinResourceAllocator = nullptr;

// Cube map arrays are not counted here, so through createTextureObject they get one face and
// surface kind 0. Only the plain cube map and its proxy get six faces and kind 2.
bool isCubeTarget(uint32_t targetIndex) {
  return targetIndex == TextureTargetCubeMap || targetIndex == TextureTargetProxyCubeMap;
}

bool isRectangleTarget(uint32_t targetIndex) {
  return targetIndex == TextureTargetRectangle || targetIndex == TextureTargetProxyRectangle;
}

bool isMultisampleTarget(uint32_t targetIndex) {
  return targetIndex == TextureTarget2DMultisample ||
         targetIndex == TextureTarget2DMultisampleArray ||
         targetIndex == TextureTargetProxy2DMultisample ||
         targetIndex == TextureTargetProxy2DMultisampleArray;
}

// This count sizes the image block at creation and bounds the loops that walk it at teardown, so
// it must stay the same for as long as a texture lives.
uint32_t maxTextureLevels(const GlContext* ctx) { return ctx->info.limits.textureLevelCount; }

/// The sampler defaults every texture and sampler object starts from.
SamplerParams defaultSamplerParams() {
  SamplerParams params{};
  params.minFilter = FilterNearestMipmapLinear;
  params.magFilter = FilterLinear;
  params.wrapS = params.wrapT = params.wrapR = WrapRepeat;
  params.minLod = -1000.0f;
  params.maxLod = 1000.0f;
  params.compareFunc = 3;
  params.maxAnisotropy = 1.0f;
  // Each set of defaults draws its own stamp, so two objects with equal parameters still carry
  // different stamps.
  params.stateStamp = nextGenerationStamp();
  params.srgbDecode = 1;
  params.parameter950F = 1;
  return params;
}

/// Frees a block allocated with its raw pointer in the word before it.
void freeAlignedBlock(void* block) {
  // The word before the block is read to find the raw pointer, so null has to be caught here and
  // cannot be left to free.
  if (block)
    std::free(static_cast<void**>(block)[-1]);
}

// Takes the head by reference and leaves it null. Only the nodes are freed, not what they refer
// to.
void freeListNodes(TextureListNode*& head) {
  while (TextureListNode* node = head) {
    head = node->next;
    std::free(node);
  }
}

// Frees the lists and the record, but not the GPU memory. On the normal path releaseTextureImages
// has already given that back through releaseStorageResource.
void freeStorage(TextureStorage* storage) {
  freeListNodes(storage->resolveSurfaces);
  freeListNodes(storage->renderSurfaceList);
  freeListNodes(storage->cpuWrittenSurfaces);
  std::free(storage);
}

/// The raw allocation of a texture object, kept in the word before it.
void* rawAllocationOf(TextureObject* texture) { return reinterpret_cast<void**>(texture)[-1]; }

/// Frees what init allocated and the object itself: the undo of a creation
/// that could not be completed.
void discardTexture(TextureObject* texture) {
  // A view borrows its storage and must leave it alone. Init can only fail for a view before the
  // storage is borrowed, so there is no owner reference to give back here.
  if (!texture->isView && texture->storage)
    freeStorage(texture->storage);
  texture->storage = nullptr;
  texture->renderSurfaces = TextureListNode{};
  std::free(texture->imageBlock);
  freeAlignedBlock(texture->eglExtraStates);
  std::free(texture->label);
  void* raw = rawAllocationOf(texture);
  texture->~TextureObject();
  std::free(raw);
}

/// A zero-filled object aligned to 32 bytes with its raw pointer before it.
TextureObject* allocateTexture() {
  // The 39 extra bytes are 8 for the saved raw pointer and up to 31 for rounding to a multiple of
  // 32.
  void* raw = std::calloc(1, sizeof(TextureObject) + 39);
  if (!raw)
    return nullptr;
  // With raw at 0x1010 the sum is 0x1037, which rounds down to 0x1020. The raw pointer then sits
  // at 0x1018, still inside the allocation. At least 8 bytes always remain in front of the object.
  uintptr_t address = (reinterpret_cast<uintptr_t>(raw) + 39) & ~uintptr_t(31);
  reinterpret_cast<void**>(address)[-1] = raw;
  // Built by placement new in calloc memory, so the object must be ended with an explicit
  // destructor call and a free of the raw pointer, never with delete.
  return new (reinterpret_cast<void*>(address)) TextureObject();
}

/// The common initialiser; false when the image block or the storage
/// cannot be allocated (the object is then discarded by the caller).
bool initTexture(TextureObject* texture, ObjectFactoryOps* ops, uint32_t name, uint32_t levelCount,
                 uint32_t faceCount, TextureObject* viewOrigin) {
  texture->name = name;
  texture->factory = ops;
  texture->next = nullptr;
  // The creator holds this first reference.
  texture->refCount.store(1, std::memory_order_relaxed);
  texture->changeCount = 1;
  texture->samples = 1;
  texture->fixedSampleLocations = 1;
  texture->completeSamplerStamp = kNoGenerationStamp;
  texture->incompleteSamplerStamp = kNoGenerationStamp;
  size_t perLevel = sizeof(TextureImage*) + sizeof(TextureImage);
  // One allocation serves all faces: for each face, levelCount pointers followed by levelCount
  // image records. With 6 faces and 15 levels that is room for 90 pointers and 90 records. calloc
  // also fails cleanly if the product overflows.
  texture->imageBlock = std::calloc(size_t(faceCount) * levelCount, perLevel);
  if (!texture->imageBlock)
    return false;
  if (viewOrigin) {
    texture->isView = 1;
    // The storage pointer itself is shared, not a copy of the record. isView is what later keeps
    // this texture from freeing it.
    texture->storage = viewOrigin->storage;
    // The view keeps the owner of the storage alive, not the view it was
    // made from.
    if (texture->storage && texture->storage->owner)
      texture->storage->owner->addViewChainReference();
    return true;
  }
  auto* storage = static_cast<TextureStorage*>(std::calloc(1, sizeof(TextureStorage)));
  if (!storage)
    return false;
  storage->flags[0] = 1;
  // The owner is the non-view texture that made the storage, so a view of a view also points
  // straight at it and the chain is one step long.
  storage->owner = texture;
  texture->storage = storage;
  return true;
}

/// Points every face at its part of the image block and gives each image
/// record its creation values.
void initFaces(TextureObject* texture, uint32_t levelCount, const PixelFormatDescriptor* format) {
  // Relies on texture->faceCount being set already and on the block having been sized with the
  // same levelCount.
  auto* block = static_cast<uint8_t*>(texture->imageBlock);
  size_t faceBytes = levelCount * (sizeof(TextureImage*) + sizeof(TextureImage));
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    TextureFace& face = texture->faces[f];
    face = TextureFace{};
    face.faceIndex = f;
    auto** pointers = reinterpret_cast<TextureImage**>(block + f * faceBytes);
    // The records start right after the pointer array. With 8-byte pointers and 15 levels that is
    // 120 bytes into the face's part of the block.
    auto* records = reinterpret_cast<TextureImage*>(pointers + levelCount);
    face.levels = pointers;
    for (uint32_t n = 0; n < levelCount; ++n) {
      TextureImage& image = records[n];
      image.level = int32_t(n);
      image.internalFormat = GL_RGBA;
      image.formatMark = 0xFF;
      image.format = format;
      // The pointers lead into the same block, so levels and images are never freed one by one;
      // freeing imageBlock ends them together.
      pointers[n] = &image;
    }
  }
}

void initPalette(TextureObject* texture) {
  TexturePalette& palette = texture->palette;
  palette.data = nullptr;
  palette.width = 1;
  palette.internalFormat = GL_RGBA;
  // With no data and no ownership, teardown has nothing to free until a palette is really
  // allocated.
  palette.ownsData = 0;
  palette.format = pixelFormat(PixelFormatRow::Rgba8);
}

/// The hardware bookkeeping of a new texture: its surface kind and the
/// texture dirty bits.
void initTextureHardwareState(GlContext* ctx, TextureObject* texture) {
  texture->hardwareFlags = 0;
  // Derived from targetIndex, which the caller must therefore have set before this call.
  texture->surfaceKind = isRectangleTarget(texture->targetIndex) ? 1
                         : isCubeTarget(texture->targetIndex)    ? 2
                                                                 : 0;
  ctx->flags |= kTextureStateDirtyBits;
  // Marks the hardware surface description as stale, so that it is not taken as current for the
  // new texture.
  texture->surfaceStateValid = 0;
}

/// changeCount steps from 0xFFFFFFFF to 1, never 0.
void stepChangeCountSkippingZero(TextureObject* texture) {
  if (++texture->changeCount == 0)
    texture->changeCount = 1;
}

void releaseImageLayout(ImageLayout& layout) {
  // A layout with a single entry may point at the inlineEntry inside itself, as
  // createBuiltinTexture sets it up. That memory belongs to the image record and must not go to
  // free.
  if (layout.entries && layout.entries != layout.inlineEntry)
    std::free(layout.entries);
  layout.entries = nullptr;
  layout.entryCount = 0;
  freeAlignedBlock(layout.dataBlock);
  layout.dataBlock = nullptr;
}

/// The row pitch of a resource's device allocation; 0 without one.
uint32_t resourcePitch(const GpuResource* resource) {
  // Every link may be missing, for instance when a built-in texture was made without an allocator,
  // so each is tested before the next is followed.
  if (!resource || !resource->kernelBuffer || !resource->kernelBuffer->resourceInfo)
    return 0;
  return uint32_t(getPitch(*resource->kernelBuffer->resourceInfo));
}

/// The GPU memory of a storage, given back to the device.
void releaseStorageResource(TextureStorage* storage) {
  if (storage->resource)
    storage->resource->dispose(nullptr, storage->resource);
  releaseTexturePlanes(*storage);
}

/// The render surfaces the images keep for attachments, before the
/// storage they share goes.
void destroyCachedImageSurfaces(GlContext* ctx, TextureObject* texture) {
  if (!texture->imageBlock) return;
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    TextureImage** levels = texture->faces[f].levels;
    for (uint32_t n = 0; levels && n < maxTextureLevels(ctx); ++n) {
      TextureImage* image = levels[n];
      for (int32_t i = 0; i < image->renderSurfaceCount; ++i) destroyTextureRenderSurface(image->renderSurfaces[i]);
      destroyTextureRenderSurface(image->layeredSurface);
      image->layeredSurface = nullptr;
      // Only the pointers are cleared here. The array and its count stay until
      // releaseTextureImages frees them.
      for (int32_t i = 0; i < image->renderSurfaceCount; ++i) image->renderSurfaces[i] = nullptr;
    }
  }
}

/// The image-related allocations of a texture: an owned palette, the GPU
/// memory of a storage it owns, every image's surfaces and layout tables.
void releaseTextureImages(GlContext* ctx, TextureObject* texture) {
  // Has to run first: it needs both the renderSurfaces arrays, which are freed further down, and
  // the storage resource still in place.
  destroyCachedImageSurfaces(ctx, texture);
  if (texture->palette.ownsData)
    std::free(texture->palette.data);
  texture->palette.data = nullptr;
  texture->palette.ownsData = 0;
  // For a view the GPU memory belongs to the storage's owner and goes when that texture is
  // destroyed.
  if (!texture->isView && texture->storage)
    releaseStorageResource(texture->storage);
  if (!texture->imageBlock)
    return;
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    TextureImage** levels = texture->faces[f].levels;
    if (!levels)
      continue;
    // Frees what the records point to, not the records. The image block must still exist here and
    // is freed by the caller afterwards.
    for (uint32_t n = 0; n < maxTextureLevels(ctx); ++n) {
      TextureImage* image = levels[n];
      std::free(image->renderSurfaces);
      image->renderSurfaces = nullptr;
      image->renderSurfaceCount = 0;
      releaseImageLayout(image->placement);
      releaseImageLayout(image->subresourceLayout);
    }
  }
}

void releaseTexture(GlContext* ctx, TextureObject* texture) {
  // An object goes back through the factory recorded at its creation. Without one it is destroyed
  // directly.
  if (texture->factory)
    texture->factory->destroy(ctx, texture);
  else
    destroyTextureObject(ctx, texture);
}

/// A texture of the given shape, before its defaults: allocation, init and
/// the faces. GL_OUT_OF_MEMORY and null when any part cannot be made.
TextureObject* makeTexture(GlContext* ctx, uint32_t name, ObjectFactoryOps* ops,
                           uint32_t faceCount, TextureObject* viewOrigin) {
  TextureObject* texture = allocateTexture();
  if (!texture) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  uint32_t levels = maxTextureLevels(ctx);
  if (!initTexture(texture, ops, name, levels, faceCount, viewOrigin)) {
    // Whatever init managed to allocate is freed here. The faces are not set up yet, and
    // discardTexture does not walk them.
    discardTexture(texture);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // initFaces loops over faceCount, so this must come first. targetIndex is still unset on return
  // and is left to the callers.
  texture->faceCount = faceCount;
  initFaces(texture, levels, placeholderPixelFormat);
  return texture;
}

} // namespace

void raiseTextureDirtyBits(GlContext* ctx, TextureObject* texture) {
  ctx->flags |= kTextureStateDirtyBits;
  // The image unit bits are raised only when at least one image unit holds the texture, so other
  // changes do not force that state to be rebuilt.
  if (texture->imageUnitBindCount > 0)
    ctx->flags |= kImageUnitDirtyBits;
  texture->surfaceStateValid = 0;
}

uint32_t nextGenerationStamp(std::atomic<uint32_t>& counter) {
  for (;;) {
    // From 0xFFFFFFFD the caller gets 0xFFFFFFFE. The next caller reads 0xFFFFFFFE and must not
    // return 0xFFFFFFFF, so it tries to move the counter on. If another thread's fetch_add has
    // already read 0xFFFFFFFF, that thread returns 0 by wrapping and this one loops. Relaxed order
    // is enough, as only uniqueness matters.
    uint32_t before = counter.fetch_add(1, std::memory_order_relaxed);
    if (before != 0xFFFFFFFEu)
      return before + 1;
    // The counter now holds 0xFFFFFFFF, which is never handed out: the
    // thread that moves it on to 0 takes 0; if another thread got there
    // first, draw again.
    uint32_t expected = 0xFFFFFFFFu;
    if (counter.compare_exchange_strong(expected, 0, std::memory_order_relaxed))
      return 0;
  }
}

uint32_t nextGenerationStamp() { return nextGenerationStamp(generationCounter); }

void TextureObject::addViewChainReference() {
  // Each reference to a view is counted on its owner too. An owner with count 1 goes to 2 when a
  // view is made, and to 3 when that view gains a second reference.
  if (isView && storage && storage->owner)
    storage->owner->addViewChainReference();
  refCount.fetch_add(1, std::memory_order_relaxed);
}

void TextureObject::releaseTextureReference(GlContext* ctx) {
  // The owner is let go after the view, so that a view being destroyed
  // never sees its storage freed first.
  TextureObject* owner = isView && storage ? storage->owner : nullptr;
  // The object may be gone after this, and its destruction clears storage. That is why the owner
  // was read into a local beforehand and no member is touched below.
  if (dropReference() == 0)
    releaseTexture(ctx, this);
  if (owner)
    owner->releaseTextureReference(ctx);
}

int32_t TextureObject::dropReference() {
  // fetch_sub yields the old value, so one is taken off to return the new count; 0 tells the
  // caller to destroy. The acquire-release order lets the destroying thread see writes made by
  // threads that dropped their references earlier.
  return refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

TextureImage* textureImage(const TextureObject* texture, uint32_t face, uint32_t level) {
  // There is no range check: face must be below faceCount, and level below the context's level
  // limit that sized the image block.
  return texture->faces[face].levels[level];
}

void applyTextureDefaults(GlContext* ctx, TextureObject* texture) {
  // The defaults follow the context's pending target index, not texture->targetIndex.
  uint32_t target = ctx->texture.pendingTextureTargetIndex;
  SamplerParams& params = texture->sampler;
  params = defaultSamplerParams();
  texture->mipmapTarget = 1;
  if (isMultisampleTarget(target)) {
    params.minFilter = params.magFilter = FilterNearest;
    params.minLod = params.maxLod = 0.0f;
  } else if (isRectangleTarget(target) || target == TextureTargetExternal) {
    // These targets have no mipmaps, so the usual mipmapping minification filter would leave the
    // texture incomplete. Repeat wrapping is replaced for the same targets.
    params.minFilter = params.magFilter = FilterLinear;
    params.wrapS = params.wrapT = params.wrapR = WrapClampToEdge;
    texture->mipmapTarget = isRectangleTarget(target) ? 0 : 1;
  }
  texture->lodSwitchPoint = 0.5f;
  texture->priority = 1.0f;
  texture->baseLevel = 0;
  texture->maxLevel = 1000;
  texture->storageLevels = texture->requestedBaseLevel = texture->requestedMaxLevel = 0;
  texture->singleLevelMode = 0;
  texture->viewMinLevel = texture->immutableLevels = 0;
  texture->viewMinLayer = texture->layerCount = 0;
  texture->generateMipmap = 0;
  texture->memoryLayout = TextureMemoryTiled;
  texture->sparse = 0;
  texture->virtualPageSizeIndex = 0;
  texture->depthStencilMode = GL_DEPTH_COMPONENT;
  texture->depthStencilPlane = 0;
  texture->copySourceLayout = kSwizzleClassOrdinary;
  texture->swizzle[0] = GL_RED;
  texture->swizzle[1] = GL_GREEN;
  texture->swizzle[2] = GL_BLUE;
  texture->swizzle[3] = GL_ALPHA;
  texture->bufferBinding = nullptr;
  // Any format set earlier is overwritten here, so a caller with a real format must store it after
  // this call.
  texture->format = placeholderPixelFormat;
  texture->stencilFormat = nullptr;
  const ContextVersion& version = ctx->version;
  // Only a desktop compatibility context starts with luminance; OpenGL ES and the other desktop
  // profiles start with red. The mode and its index are chosen by the same test and must stay in
  // step.
  bool compatibility = !version.gles && version.profile == ProfileCompatibility;
  texture->depthTextureMode = compatibility ? kGlLuminance : GL_RED;
  texture->depthTextureModeIndex = compatibility ? 2 : 0;
}

TextureObject* createTextureObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* ops) {
  // The target and the view origin are passed through the context, so the caller sets both before
  // calling. A non-null origin makes the new texture a view that shares its storage.
  uint32_t target = ctx->texture.pendingTextureTargetIndex;
  TextureObject* texture =
      makeTexture(ctx, name, ops, isCubeTarget(target) ? 6 : 1, ctx->texture.pendingViewOrigin);
  if (!texture)
    return nullptr;
  // Must precede initTextureHardwareState, which derives the surface kind from it.
  texture->targetIndex = target;
  texture->afterMipmapTarget = 0;
  applyTextureDefaults(ctx, texture);
  initPalette(texture);
  initTextureHardwareState(ctx, texture);
  return texture;
}

void destroyTextureObject(GlContext* ctx, TextureObject* texture) {
  // The reference count is not consulted here. Counted users come through releaseTextureReference,
  // while context teardown calls this directly for its default and dummy textures.
  if (!texture)
    return;
  // The default textures all have name 0 and the dummies all share kBuiltinTextureName, so
  // releasing handles by those names would not single out one texture.
  if (ctx && ctx->bindlessHandleTable && texture->name != 0 && texture->name != kBuiltinTextureName)
    ctx->bindlessHandleTable->releaseTextureHandles(texture->name);
  detachBufferTexture(ctx, texture);
  // The context's sampler tables must not name the texture past its end.
  if (GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr)
    forgetSampledTexture(gpu->hardware, &texture->hardwareState.binding);
  // Reads the image records and storage->resource, so it must run before the block and the storage
  // are freed below.
  releaseTextureImages(ctx, texture);
  std::free(texture->imageBlock);
  texture->imageBlock = nullptr;
  if (!texture->isView && texture->storage)
    freeStorage(texture->storage);
  texture->storage = nullptr;
  texture->renderSurfaces = TextureListNode{};
  freeAlignedBlock(texture->eglExtraStates);
  std::free(texture->label);
  void* raw = rawAllocationOf(texture);
  texture->~TextureObject();
  std::free(raw);
}

SamplerObject* createSamplerObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* ops) {
  // Memory from calloc with placement new, which is why destroySamplerObject calls the destructor
  // and then free.
  void* memory = std::calloc(1, sizeof(SamplerObject));
  if (!memory) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  SamplerObject* sampler = new (memory) SamplerObject();
  sampler->name = name;
  sampler->factory = ops;
  sampler->refCount.store(1, std::memory_order_relaxed);
  sampler->params = defaultSamplerParams();
  return sampler;
}

void destroySamplerObject(GlContext* ctx, SamplerObject* sampler) {
  if (!sampler)
    return;
  if (ctx && ctx->bindlessHandleTable && sampler->name != 0)
    ctx->bindlessHandleTable->releaseSamplerHandles(sampler->name);
  std::free(sampler->label);
  sampler->~SamplerObject();
  std::free(sampler);
}

bool TextureObject::usedSinceLastCacheFlush(const GlContext* ctx) const {
  const GpuResource* resource = storage ? storage->wholeResource() : nullptr;
  if (!resource || !resource->kernelBuffer || !ctx->commandBuffer)
    return false;
  // The slot of the context's hardware context; its second serial is the
  // batch that last wrote the memory.
  const ContextSlot* use = findContextSlot(*resource->kernelBuffer, ctx->contextIndex);
  // The comparison is strict: with a last flushed serial of 7, a use in batch 8 returns true and
  // one in batch 7 returns false. No slot means no recorded use by this context, hence false.
  return use && use->lastBatchSerial > ctx->commandBuffer->lastFlushedSerial;
}

GpuResource* allocateBuiltinTextureResource(GlContext* ctx, bool cube, bool integer) {
  // The nothrow form reports exhaustion as null, which the caller can turn into GL_OUT_OF_MEMORY.
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource)
    return nullptr;
  HvqResourceDesc desc{};
  desc.type = cube ? ResourceCube : Resource2D;
  desc.format = integer ? kBuiltinIntegerResourceFormat : kBuiltinFloatResourceFormat;
  // Tiled like the colour surfaces the device makes for drawables.
  desc.flags.set(HvqFlag::tiledTall);
  desc.flags.set(HvqFlag::unitAlignment);
  desc.width = desc.height = desc.depth = 1;
  desc.maxLod = 0;
  desc.arraySize = 1;
  desc.samples = 1;
  int status = 0;
  resource->kernelBuffer = createNamedBuffer(*ctx->kernelDevice, desc, "BuiltinTexture", status);
  // A null buffer is the sign of failure. The half-made resource is disposed of, so the caller
  // gets either a resource with memory or null.
  if (!resource->kernelBuffer) {
    GpuResource* holder = resource;
    resource->dispose(nullptr, holder);
    return nullptr;
  }
  return resource;
}

BuiltinResourceAllocator setBuiltinResourceAllocator(BuiltinResourceAllocator allocator) {
  // The previous allocator is handed back so that a caller can restore it later. Passing null
  // switches GPU memory for built-in textures off.
  BuiltinResourceAllocator previous = builtinResourceAllocator;
  builtinResourceAllocator = allocator;
  return previous;
}

TextureObject* createBuiltinTexture(GlContext* ctx, uint32_t targetIndex, GLenum internalFormat,
                                    const PixelFormatDescriptor* format, ObjectFactoryOps* ops) {
  bool cubeArray = targetIndex == TextureTargetCubeMapArray;
  bool integer = internalFormat == GL_RGBA32UI;
  uint32_t faceCount = cubeArray ? 6 : 1;
  TextureObject* texture = makeTexture(ctx, kBuiltinTextureName, ops, faceCount, nullptr);
  if (!texture)
    return nullptr;
  // The integer cube-map-array dummy is a six-face 2D array texture.
  texture->targetIndex = cubeArray && integer ? uint32_t(TextureTarget2DArray) : targetIndex;
  for (uint32_t f = 0; f < faceCount; ++f) {
    TextureFace& face = texture->faces[f];
    face.verifiedLevelMask = 1;
    // Every level record is given the same 1x1x1 description with level 0, not just the first one,
    // replacing the values from initFaces.
    for (uint32_t n = 0; n < maxTextureLevels(ctx); ++n) {
      TextureImage& image = *face.levels[n];
      image.level = 0;
      image.width = image.height = image.depth = 1;
      image.widthBlocks = image.heightBlocks = image.depthBlocks = 1;
      image.levelsFromHere = 1;
      image.internalFormat = internalFormat;
      image.format = format;
    }
  }
  // Comes before the format and size fields are filled in, because it resets texture->format to
  // the placeholder.
  applyTextureDefaults(ctx, texture);
  initPalette(texture);
  initTextureHardwareState(ctx, texture);
  texture->internalFormat = internalFormat;
  // The surface state takes the texture's format: without it an integer
  // dummy would be described with no format of its own.
  texture->format = format;
  texture->samples = 0;
  texture->width = texture->height = texture->depth = 1;
  texture->widthBlocks = texture->heightBlocks = texture->depthBlocks = 1;
  // A fresh texture has count 1, so this takes it to 2.
  stepChangeCountSkippingZero(texture);
  texture->allocatedWidth = texture->allocatedHeight = texture->allocatedDepth = 1;
  texture->allocatedInternalFormat = internalFormat;
  raiseTextureDirtyBits(ctx, texture);

  GpuResource* resource = nullptr;
  if (builtinResourceAllocator) {
    resource = builtinResourceAllocator(ctx, faceCount == 6, integer);
    if (!resource) {
      // discardTexture is enough at this point: the storage has no resource yet and the layouts
      // have no allocations of their own.
      discardTexture(texture);
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return nullptr;
    }
  }
  texture->storage->resource = resource;
  uint32_t pitch = resourcePitch(resource);
  for (uint32_t f = 0; f < faceCount; ++f) {
    TextureImage& image = *texture->faces[f].levels[0];
    image.subresourceLayout = ImageLayout{};
    image.subresourceLayout.pitch = pitch;
    image.subresourceLayout.entryCount = 1;
    // The one level needs one entry, so the inline one is used and nothing is allocated.
    // releaseImageLayout recognises this pointer and does not free it.
    image.subresourceLayout.entries = image.subresourceLayout.inlineEntry;
    image.activeLayout = &image.subresourceLayout;
    // Bit 0 stands for level 0, the only level given a layout here.
    texture->faces[f].allocatedLevelMask |= 1;
  }
  return texture;
}

TextureObject* getDummyTexture(GlContext* ctx, uint32_t targetIndex, bool integer) {
  bool cube = targetIndex == TextureTargetCubeMap || targetIndex == TextureTargetCubeMapArray;
  // Slots are 0 for float, 1 for float cube, 2 for integer and 3 for integer cube. Every target
  // that is not a cube map or cube map array shares the 2D array dummies.
  uint32_t slot = cube ? (integer ? 3 : 1) : (integer ? 2 : 0);
  TextureObject*& dummy = ctx->texture.dummyTexture[slot];
  if (dummy)
    return dummy;
  uint32_t builtinTarget = cube ? TextureTargetCubeMapArray : TextureTarget2DArray;
  // The result goes straight into the context's slot through the reference, so later calls reuse
  // it. If creation fails the slot stays null and the next call tries again.
  dummy = integer ? createBuiltinTexture(ctx, builtinTarget, GL_RGBA32UI,
                                         pixelFormat(PixelFormatRow::Rgba32ui),
                                         getTextureFactoryOps())
                  : createBuiltinTexture(ctx, builtinTarget, GL_RGBA,
                                         pixelFormat(PixelFormatRow::R32f), getTextureFactoryOps());
  return dummy ? dummy : ctx->texture.defaultTexture[slot];
}

void initTextureState(GlContext* ctx) {
  TextureState& state = ctx->texture;
  state.activeTextureUnit = 0;
  TextureUnitBinding& unit0 = state.textureUnits[0];
  for (uint32_t i = 0; i < kTextureTargetSlots; ++i) {
    // createTextureObject and applyTextureDefaults read the target from here, so it must be set
    // before each creation.
    state.pendingTextureTargetIndex = i;
    TextureObject* texture = createTextureObject(ctx, 0, getTextureFactoryOps());
    state.defaultTexture[i] = texture;
    // Binding a default texture takes no reference. destroyTextureState relies on this and skips
    // name 0 when it releases bindings.
    unit0.boundTexture[i] = texture;
  }
  for (uint32_t u = 1; u < kTextureUnitCount; ++u)
    state.textureUnits[u] = unit0;
  // Slots 0, 2, 1, 3: the 2D-array dummies first.
  constexpr struct {
    uint32_t target;
    bool integer;
  } kDummyOrder[] = {{TextureTarget2D, false},
                     {TextureTarget2D, true},
                     {TextureTargetCubeMap, false},
                     {TextureTargetCubeMap, true}};
  for (const auto& dummy : kDummyOrder)
    getDummyTexture(ctx, dummy.target, dummy.integer);
  initTextureEnvironment(ctx);
  // The compiler reads the setting on other threads: -1 becomes 1 once,
  // with one atomic compare-and-swap.
  int32_t notSet = -1;
  // A value other than -1, such as an explicit 0, is left as it is.
  __atomic_compare_exchange_n(&settings().OGL_glslIntTexSample, &notSet, 1, false,
                              __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

void destroyTextureState(GlContext* ctx) {
  {
    // The lock covers only the release of the image units; the inner scope ends it before texture
    // references are dropped below.
    NameTableLock lock(ctx->textureTable);
    releaseImageUnits(ctx);
  }
  TextureState& state = ctx->texture;
  for (TextureUnitBinding& unit : state.textureUnits) {
    for (TextureObject*& texture : unit.boundTexture) {
      // Named textures hold one reference per binding, so a texture bound to three units is
      // released three times. Name 0 is a default texture, held without a reference and destroyed
      // below.
      if (texture && texture->name != 0)
        texture->releaseTextureReference(ctx);
      texture = nullptr;
    }
    unit.samplingTexture = nullptr;
  }
  for (TextureObject*& texture : state.defaultTexture) {
    // Comes after the unit bindings are cleared, so no unit still points at a default texture when
    // it is freed. Entries whose creation failed are null and are ignored.
    destroyTextureObject(ctx, texture);
    texture = nullptr;
  }
  for (TextureObject*& texture : state.dummyTexture) {
    destroyTextureObject(ctx, texture);
    texture = nullptr;
  }
}

void releaseSamplerBindings(GlContext* ctx) {
  for (SamplerObject*& sampler : ctx->texture.samplerBinding) {
    // fetch_sub returns the count before the drop, so 1 means this binding held the last
    // reference. A sampler deleted by name but still bound is destroyed here.
    if (sampler && sampler->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      destroySamplerObject(ctx, sampler);
    sampler = nullptr;
  }
}

} // namespace qa
