// Surface storages: the class of each kind, their creation, the state
// block and the render-target coherence lists.
#include "core/resources/SurfaceStorage.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <mutex>

namespace qa {

// Templates copied by value into each new state block by initSurfaceStorageState: this record goes
// into every leading and trailing entry, the control record below in once. A later change to
// either affects blocks initialised after it, not those already made.
SurfaceParameterRecord defaultSurfaceParameters;
SurfaceControlRecord defaultSurfaceControl;

// Guards the resolve, render and CPU-written lists of a texture storage, their pending flags and
// the membership flags that are changed along with them. It is not recursive, so code holding it
// must not call the leave and note functions below, which lock it themselves. The sync hooks run
// after it has been released.
std::mutex surfaceListMutex;

namespace {

// Must stay a power of two, because allocateSurfaceStorageState rounds addresses up with a mask
// built from it.
constexpr size_t kStateAlignment = 32;
constexpr uint32_t kMultisampleSlot = 14;

bool isSrgbInternalFormat(uint32_t internalFormat) {
  // Works as a range test because the four uncompressed sRGB enums have consecutive values,
  // GL_SRGB (0x8C40) to GL_SRGB8_ALPHA8 (0x8C43). Compressed sRGB formats lie outside it and give
  // false.
  return internalFormat >= GL_SRGB && internalFormat <= GL_SRGB8_ALPHA8;
}

/// The texture storage whose lists a texture surface belongs to; null for
/// surfaces that stand for no texture.
TextureStorage* listOwner(const RenderSurface* surface) {
  const TextureAttachment* link = surface->textureLink;
  if (!link || !link->texture) return nullptr;
  return link->texture->storage;
}

// Pushes the surface at the head of the list; the caller holds surfaceListMutex. The member flag
// keeps a surface from being listed twice without a walk. When no node can be allocated, neither
// flag is set, so a later call tries again.
void appendToList(TextureListNode*& head, uint8_t& pending, uint8_t& member,
                  RenderSurface* surface) {
  if (member) return;
  auto* node = static_cast<TextureSurfaceListNode*>(std::malloc(sizeof(TextureSurfaceListNode)));
  if (!node) return;
  node->surface = surface;
  node->link.prev = nullptr;
  node->link.next = head;
  if (head) head->prev = &node->link;
  head = &node->link;
  pending = 1;
  member = 1;
}

/// Removes every node holding surface; the pending flag is cleared once
/// the list is empty.
void removeFromList(TextureListNode*& head, uint8_t& pending, const RenderSurface* surface) {
  // The walk goes on after a match, so repeated nodes would all go. The successor is read first
  // because the node may be freed in this step. The caller holds surfaceListMutex.
  TextureListNode* node = head;
  while (node) {
    TextureListNode* next = node->next;
    // The list is threaded through the link embedded in each node. Casting back to the whole node
    // holds only while link is the first member of TextureSurfaceListNode.
    if (reinterpret_cast<TextureSurfaceListNode*>(node)->surface == surface) {
      if (node->prev)
        node->prev->next = next;
      else
        head = next;
      if (next) next->prev = node->prev;
      std::free(node);
    }
    node = next;
  }
  if (!head) pending = 0;
}

/// Takes a texture surface off its texture's resolve list (the texture now
/// sees its content).
void leaveResolveList(RenderSurface* surface) {
  TextureStorage* storage = listOwner(surface);
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  // The flag spares the walk for a surface that is not listed. It is cleared below in any case, so
  // a surface that has lost its texture does not keep a stale membership.
  if (storage && surface->inResolveList)
    removeFromList(storage->resolveSurfaces, storage->flags[kStorageResolvePendingFlag], surface);
  surface->inResolveList = 0;
}

void leaveRenderList(RenderSurface* surface) {
  TextureStorage* storage = listOwner(surface);
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  if (storage && surface->inRenderList)
    removeFromList(storage->renderSurfaceList, storage->flags[kStorageRenderPendingFlag], surface);
  surface->inRenderList = 0;
}

/// The sync hook of the kinds that need none.
int noSync(GlContext*, RenderSurface*, uint32_t) { return 1; }

struct KindHooks {
  SurfaceSyncHook sampling;
  SurfaceSyncHook copy;
};

// Indexed by the numeric storage kind, so the rows must stay in the order of SurfaceStorageKind.
// Kind 4 overrides all four sync methods and does not reach its row through them. Kind 8 overrides
// only syncForSampling and syncForRendering, so its copy hook is still used by the copy syncs.
constexpr KindHooks kKindHooks[kSurfaceStorageKindCount] = {
    {resolveColorAuxInPlace, resolveColorStorageInPlace},       // 0
    {resolveColorAuxInPlace, resolveColorStorageInPlace},       // 1
    {syncDepthCopy, resolveDepthRenderbufferInPlace},           // 2
    {noSync, syncStencilCopy},                                  // 3
    {noSync, noSync},                                           // 4
    {resolveColorFastClearHook, resolveColorStorageInPlace},    // 5
    {syncDepthCopy, resolveColorStorageInPlace},                // 6
    {syncPackedStencil, syncStencilCopy},                       // 7
    {resolveColorAuxInPlace, resolveColorStorageInPlace},       // 8
    {resolveColorAuxInPlace, resolveColorStorageInPlace},       // 9
    {noSync, noSync},                                           // 10
};

/// Encoding flags of the colour kinds.
uint32_t colorEncodingFlags(const SurfaceStorage& storage) {
  // Bit 0 is the storage's own sRGB mark, bit 1 says the internal format is sRGB and bit 2 says
  // the pixel format has alpha. A marked GL_SRGB8_ALPHA8 storage with alpha bits gives 1 + 2 + 4 =
  // 7; an unmarked linear format with alpha gives 4.
  uint32_t flags = storage.isSrgb ? 1u : 0u;
  if (isSrgbInternalFormat(storage.internalFormat)) flags |= 2u;
  if (storage.format && storage.format->alphaBits) flags |= 4u;
  return flags;
}

int storageSyncForSampling(RenderSurface* surface, GlContext* ctx) {
  // A missing surface or storage counts as success, so a packed parent with just one companion
  // does not report a failed sync.
  return surface && surface->storage ? surface->storage->syncForSampling(ctx) : 1;
}

// The packed depth-stencil kinds (4 and 8) render through companions they
// own: destruction, release and sampling go to both.
void destroyOwnedCompanions(SurfaceStorage& storage) {
  // Ownership decides, not the pointer: a companion whose owned flag is clear belongs to someone
  // else and is left alone.
  if (storage.ownsDepthSurface) destroyRenderSurface(storage.depthSurface);
  if (storage.ownsStencilSurface) destroyRenderSurface(storage.stencilSurface);
}

int releaseOwnedCompanion(GlContext* ctx, RenderSurface* companion, uint8_t owned) {
  // Nothing to release yields 0, the value releaseOwnedCompanions passes over when it looks for a
  // status to report. The sync functions use the opposite sense, where non-zero means success.
  if (!owned || !companion || !companion->releaseHook) return 0;
  return companion->releaseHook(ctx, companion);
}

int releaseOwnedCompanions(GlContext* ctx, SurfaceStorage& storage) {
  const int depth = releaseOwnedCompanion(ctx, storage.depthSurface, storage.ownsDepthSurface);
  const int stencil =
      releaseOwnedCompanion(ctx, storage.stencilSurface, storage.ownsStencilSurface);
  // By now both companions have been released. The first non-zero status is returned, depth before
  // stencil: 0 and 5 give 5, while 3 and 5 give 3.
  return depth ? depth : stencil;
}

/// Both companions are synchronised even when the first fails.
int syncCompanionsForSampling(GlContext* ctx, SurfaceStorage& storage) {
  const int depth = storageSyncForSampling(storage.depthSurface, ctx);
  const int stencil = storageSyncForSampling(storage.stencilSurface, ctx);
  return depth && stencil;
}

// Kinds 0 and 1: internal temporaries and renderbuffer and window colour.
class ColorStorage final : public SurfaceStorage {
public:
  explicit ColorStorage(SurfaceStorageKind kind) : SurfaceStorage(kind) {}
  uint32_t getEncodingFlags() const override { return colorEncodingFlags(*this); }
};

// Kinds 2 and 3.
class RenderbufferDepthStorage final : public SurfaceStorage {
public:
  RenderbufferDepthStorage() : SurfaceStorage(kStorageRenderbufferDepth) {}
};

class RenderbufferStencilStorage final : public SurfaceStorage {
public:
  RenderbufferStencilStorage() : SurfaceStorage(kStorageRenderbufferStencil) {}
};

// Kind 4.
class RenderbufferDepthStencilStorage final : public SurfaceStorage {
public:
  RenderbufferDepthStencilStorage() : SurfaceStorage(kStorageRenderbufferDepthStencil) {}
  ~RenderbufferDepthStencilStorage() override { destroyOwnedCompanions(*this); }
  // The packed parent has no memory of its own to allocate. Its images live in the companions,
  // which ensureRenderbufferCompanion allocates when it makes them.
  bool allocate(void*, FramebufferState*) override { return true; }
  int releaseAllocation(GlContext* ctx) override { return releaseOwnedCompanions(ctx, *this); }
  RenderSurface* getDepthSurface() const override { return depthSurface; }
  RenderSurface* getStencilSurface() const override { return stencilSurface; }
  int syncForSampling(GlContext* ctx) override { return syncCompanionsForSampling(ctx, *this); }
  int syncForRendering(GlContext* ctx) override {
    leaveRenderList(owner);
    // Multisampled images take the tiled path. The other path is told direction 1, the value that
    // stands for rendering throughout the sync hooks; 0 stands for sampling.
    return samples > 1 ? blitStorageSurfacesTiled(ctx, owner) : blitStorageSurfaces(ctx, owner, 1);
  }
  // Replaces the base version, which would return 1 without doing anything when this storage's own
  // state has no second allocation. Here the work belongs to the companions, so the plain syncs
  // serve for the copies too.
  int syncCopyForSampling(GlContext* ctx) override { return syncForSampling(ctx); }
  int syncCopyForRendering(GlContext* ctx) override { return syncForRendering(ctx); }
};

void clearMapping(RenderSurface* surface) {
  surface->mappedPointer = nullptr;
  surface->mappedBase = nullptr;
  surface->mappedOffset = 0;
  surface->mappedPitch = 0;
  surface->mappedTiling = kMappedLinear;
}

/// Ends the owner's mapping of its texture image: one mapping of the image
/// fewer (the last one unmaps it), and the owner forgets the addresses. An
/// owner that is not mapped leaves the image's count alone.
void dropTextureImageMapping(SurfaceStorage& storage, GlContext* ctx) {
  RenderSurface* owner = storage.owner;
  const TextureAttachment* link = owner->textureLink;
  TextureObject* texture = link ? link->texture : nullptr;
  // Each test guards a later step: mappedBase shows that the owner really holds a mapping, and a
  // negative level must not reach the unsigned cast below. Failing any of them skips the release
  // of the image, but the owner's addresses are still cleared at the end.
  if (owner->mappedBase && storage.getDeviceResource() && owner->isTexture && texture && texture->storage &&
      link->level >= 0) {
    // Only cube maps take the face from the link; for other targets the image is looked up under
    // face 0.
    const uint32_t face = texture->targetIndex == TextureTargetCubeMap ? uint32_t(link->face) : 0;
    if (face < texture->faceCount)
      if (TextureImage* image = textureImage(texture, face, uint32_t(link->level)))
        releaseTextureImage(ctx, texture, face, image);
  }
  clearMapping(owner);
}

/// Kinds 5-8: images of textures, which may be transient.
class TextureImageStorage : public SurfaceStorage {
public:
  explicit TextureImageStorage(SurfaceStorageKind kind) : SurfaceStorage(kind) {}
  /// The surface maps through its texture image, shared with the other
  /// surfaces over that image.
  void installHooks() override {
    // Must run after createSurfaceStorage, which installs the renderbuffer map hook that is
    // replaced here. It also clears the transient mark, so markTransient has to come after this
    // call.
    isTransient = 0;
    owner->mapHook = mapTextureImageSurface;
  }
  int dropMapping(GlContext* ctx, void*, uint32_t) override {
    dropTextureImageMapping(*this, ctx);
    return 0;
  }
  /// Drops the attachment's references on the texture; a transient
  /// surface (or the transient parent of a companion attached alone) has
  /// its state torn down first and is destroyed last, with this storage.
  void release(GlContext* ctx) override {
    // A companion attached alone stands in for its transient parent: the parent is the surface
    // torn down and destroyed, while the texture reference is dropped through the owner's own
    // link.
    RenderSurface* surface = transientParent ? transientParent : owner;
    const bool transient = transientParent || isTransient != 0;
    // The state goes before the texture reference because leaving the texture's lists follows the
    // link to the texture, which the last reference may take with it. The second teardown inside
    // destroyTextureRenderSurface then finds no state and clear membership flags, so it does not
    // look at the texture again.
    if (transient) releaseSurfaceStorageState(surface, ctx);
    if (TextureAttachment* link = owner->textureLink)
      if (link->texture) link->texture->releaseTextureReference(ctx);
    if (transient) destroyTextureRenderSurface(surface);
  }
  void markTransient() override { isTransient = 1; }
  uint32_t getEncodingFlags() const override { return colorEncodingFlags(*this); }

  uint8_t isTransient = 0;
};

class TextureColorStorage final : public TextureImageStorage {
public:
  TextureColorStorage() : TextureImageStorage(kStorageTextureColor) {}
};

/// The depth half of a packed texture points at its stencil sibling.
class TextureDepthStorage final : public TextureImageStorage {
public:
  TextureDepthStorage() : TextureImageStorage(kStorageTextureDepth) {}
  // Keeps a plain pointer without setting ownsStencilSurface, and this class destroys no
  // companions. The two halves can therefore point at each other while the packed parent that owns
  // them destroys each one once.
  void setStencilSurface(RenderSurface* surface) override { stencilSurface = surface; }
  RenderSurface* getStencilSurface() const override { return stencilSurface; }
};

class TextureStencilStorage final : public TextureImageStorage {
public:
  TextureStencilStorage() : TextureImageStorage(kStorageTextureStencil) {}
  void setDepthSurface(RenderSurface* surface) override { depthSurface = surface; }
  RenderSurface* getDepthSurface() const override { return depthSurface; }
};

/// The byte of the first texel's stencil in a mapped packed image: after
/// 24 or 32 bits of depth.
uint32_t stencilByteOffset(const RenderSurface* surface) {
  const PixelFormatDescriptor* format =
      surface->storage ? surface->storage->getPixelFormat() : nullptr;
  if (!format) return 0;
  // With 24 bits of depth in the first three bytes the stencil is byte 3; with 32 bits it starts
  // the next word, at byte 4. Other depths, and a surface without a format, give 0.
  return format->depthBits == 24 ? 3 : format->depthBits == 32 ? 4 : 0;
}

void addMappedPlane(void* request, uint32_t plane) {
  if (request) static_cast<SurfaceMapRequest*>(request)->flags |= plane;
}

/// Maps a packed depth-stencil texture image for its stencil: through the
/// depth companion when it stands for a renderbuffer, else through the
/// owner's own mapping; the owner's pointer then addresses the stencil
/// byte of the first texel. 2 when already mapped.
int mapPackedTextureImage(SurfaceStorage& storage, GlContext* ctx, void* request,
                          uint32_t access) {
  RenderSurface* owner = storage.owner;
  // Returning here also protects the pointer: on the path through the owner's own hook the pointer
  // is moved on in place, and a second pass would add the stencil offset twice.
  if (owner->mappedPointer) return 2;
  RenderSurface* depth = storage.depthSurface;
  RenderSurface* mapped = owner;
  if (depth && depth->owner && depth->storage) {
    // A non-zero result is handed back before any of the owner's mapping fields change, so a
    // failed map leaves the owner unmapped.
    if (int result = depth->storage->map(ctx, request, access)) return result;
    // The pitch has to be copied because the mapping was made on the depth surface. The owner's
    // mappedBase is not set here, as the mapping is not the owner's to end.
    owner->mappedPitch = depth->mappedPitch;
    addMappedPlane(request, kMappedDepthPlane);
    mapped = depth;
  } else {
    if (int result = owner->mapHook(owner, ctx, request, access)) return result;
    addMappedPlane(request, kMappedStencilPlane);
  }
  // The offset comes from the format of the surface that was mapped. A 24-bit depth image mapped
  // at 0x1000 gives the owner 0x1003. The mapped surface's own pointer stays at the start of the
  // texel when it is the depth companion.
  owner->mappedPointer = static_cast<uint8_t*>(mapped->mappedPointer) + stencilByteOffset(mapped);
  return 0;
}

bool inRenderList(const RenderSurface* surface) { return surface->inRenderList != 0; }

/// Ends the mapping, and after a mapping that may have written the stencil
/// brings the copy up to date when it is due.
int dropPackedTextureImageMapping(SurfaceStorage& storage, GlContext* ctx, void*,
                                  uint32_t access) {
  RenderSurface* owner = storage.owner;
  const RenderSurface* depth = storage.depthSurface;
  // Mapped through a renderbuffer depth companion, the owner only forgets
  // the addresses; otherwise it held a mapping of its texture image.
  if (depth && depth->owner && depth->storage)
    clearMapping(owner);
  else
    dropTextureImageMapping(storage, ctx);
  // Bit 0 of access marks a mapping that did not write the stencil, so there is nothing to bring
  // up to date.
  if (access & 1u) return 0;
  const SurfaceStorageState* depthState =
      depth && depth->storage ? depth->storage->getState() : nullptr;
  // The copy is looked for in the depth companion's state, not in this storage's own. Without a
  // copy surface there, nothing needs updating.
  if (!depthState || !depthState->copySurface || !owner->storage) return 0;
  // A sync is due when the owner is on its texture's render list, or at every unmap under
  // OGL_forceResolve.
  if (settings().OGL_forceResolve != 0 || inRenderList(owner))
    return storage.syncCopyForRendering(ctx);
  return 0;
}

// Kind 8.
class TextureDepthStencilStorage final : public TextureImageStorage {
public:
  TextureDepthStencilStorage() : TextureImageStorage(kStorageTextureDepthStencil) {}
  ~TextureDepthStencilStorage() override { destroyOwnedCompanions(*this); }
  bool allocate(void*, FramebufferState*) override { return true; }
  int releaseAllocation(GlContext* ctx) override { return releaseOwnedCompanions(ctx, *this); }
  void setDepthSurface(RenderSurface* surface) override { depthSurface = surface; }
  void setStencilSurface(RenderSurface* surface) override { stencilSurface = surface; }
  RenderSurface* getDepthSurface() const override { return depthSurface; }
  RenderSurface* getStencilSurface() const override { return stencilSurface; }
  int syncForSampling(GlContext* ctx) override { return syncCompanionsForSampling(ctx, *this); }
  int syncForRendering(GlContext* ctx) override {
    leaveRenderList(owner);
    // Calls the hook directly with direction 1 for the packed owner, whereas syncForSampling goes
    // through each companion's own storage.
    return syncPackedStencil(ctx, owner, 1);
  }
  int map(GlContext* ctx, void* request, uint32_t access) override {
    return mapPackedTextureImage(*this, ctx, request, access);
  }
  int dropMapping(GlContext* ctx, void* request, uint32_t access) override {
    return dropPackedTextureImageMapping(*this, ctx, request, access);
  }
};

// Kind 9: the multisampled window colour buffer resolves into slot 14's
// surface and into attachments.
class WindowMultisampleColorStorage final : public SurfaceStorage {
public:
  WindowMultisampleColorStorage() : SurfaceStorage(kStorageWindowMultisampleColor) {}
  uint32_t getEncodingFlags() const override { return colorEncodingFlags(*this); }
  int resolveMultisampleInto(GlContext* ctx, FramebufferState* framebuffer,
                             RenderSurface* surface) override {
    leaveRenderList(owner);
    // The samples are read from whatever surface the framebuffer holds in slot 14, which need not
    // be the owner. Without a framebuffer a null source is passed on.
    RenderSurface* multisample = framebuffer ? framebuffer->slots[kMultisampleSlot] : nullptr;
    return resolveSurfaceSamples(ctx, multisample, surface);
  }
  /// Slot 23.
  virtual int resolveMultisampleToAttachment(GlContext* ctx, FramebufferState* framebuffer) {
    // This direction takes the owner off the resolve list, whereas resolveMultisampleInto takes it
    // off the render list.
    leaveResolveList(owner);
    return resolveAttachmentSamples(ctx, framebuffer, owner);
  }
};

// Kind 10: its mapping belongs to the window system; ending it only
// forgets the addresses.
class WindowMultisampleDepthStorage final : public SurfaceStorage {
public:
  WindowMultisampleDepthStorage() : SurfaceStorage(kStorageWindowMultisampleDepth) {}
  int dropMapping(GlContext*, void*, uint32_t) override {
    // Replaces the base version so that unmapStorageBuffer is not called on memory this storage
    // did not map. Offset, pitch and tiling keep their last values.
    owner->mappedPointer = nullptr;
    owner->mappedBase = nullptr;
    return 0;
  }
};

// Null means an unknown kind or no memory; createSurfaceStorage treats both alike. Kinds 0 and 1
// share a class, so that class is told its kind while the others fix their own.
SurfaceStorage* newStorageOfKind(uint32_t kind) {
  switch (kind) {
  case kStorageInternalTemporary:
  case kStorageRenderbufferColor:
    return new ColorStorage(static_cast<SurfaceStorageKind>(kind));
  case kStorageRenderbufferDepth: return new RenderbufferDepthStorage();
  case kStorageRenderbufferStencil: return new RenderbufferStencilStorage();
  case kStorageRenderbufferDepthStencil: return new RenderbufferDepthStencilStorage();
  case kStorageTextureColor: return new TextureColorStorage();
  case kStorageTextureDepth: return new TextureDepthStorage();
  case kStorageTextureStencil: return new TextureStencilStorage();
  case kStorageTextureDepthStencil: return new TextureDepthStencilStorage();
  case kStorageWindowMultisampleColor: return new WindowMultisampleColorStorage();
  case kStorageWindowMultisampleDepth: return new WindowMultisampleDepthStorage();
  default: return nullptr;
  }
}

/// What an internal format makes of a surface.
enum class FormatClass : uint8_t { Depth, Stencil, SizedDepthStencil, UnsizedDepthStencil };

struct FormatClassRow {
  uint32_t internalFormat;
  FormatClass formatClass;
};

// Formats not listed here are treated as colour by both kind functions. The sized and unsized
// packed formats are separate classes because renderbufferStorageKind and textureStorageKind
// disagree on the unsized one.
constexpr FormatClassRow kFormatClasses[] = {
    {GL_DEPTH_COMPONENT, FormatClass::Depth},
    {GL_DEPTH_COMPONENT16, FormatClass::Depth},
    {GL_DEPTH_COMPONENT24, FormatClass::Depth},
    {GL_DEPTH_COMPONENT32, FormatClass::Depth},
    {GL_DEPTH_COMPONENT32F, FormatClass::Depth},
    {GL_STENCIL_INDEX, FormatClass::Stencil},
    {GL_STENCIL_INDEX1, FormatClass::Stencil},
    {GL_STENCIL_INDEX4, FormatClass::Stencil},
    {GL_STENCIL_INDEX8, FormatClass::Stencil},
    {GL_STENCIL_INDEX16, FormatClass::Stencil},
    {GL_DEPTH24_STENCIL8, FormatClass::SizedDepthStencil},
    {GL_DEPTH32F_STENCIL8, FormatClass::SizedDepthStencil},
    {GL_DEPTH_STENCIL, FormatClass::UnsizedDepthStencil},
};

const FormatClassRow* formatClassOf(uint32_t internalFormat) {
  for (const FormatClassRow& row : kFormatClasses)
    if (row.internalFormat == internalFormat) return &row;
  return nullptr;
}

// The surface layouts of the packed depth-stencil formats.
constexpr uint16_t kDepth24Stencil8Layout = 433;
constexpr uint16_t kDepth32fStencil8Layout = 435;

/// The fixed format of a renderbuffer companion; null when the parent's
/// layout has no companions.
const PixelFormatDescriptor* renderbufferCompanionFormat(uint16_t parentLayout, bool depth) {
  // Only the two packed layouts split into companions. Layout 433 gives DepthComponent24 for depth
  // and 435 gives DepthComponent32f; the stencil companion is StencilIndex8 for both.
  if (parentLayout != kDepth24Stencil8Layout && parentLayout != kDepth32fStencil8Layout)
    return nullptr;
  if (!depth) return pixelFormat(PixelFormatRow::StencilIndex8);
  return pixelFormat(parentLayout == kDepth24Stencil8Layout ? PixelFormatRow::DepthComponent24
                                                            : PixelFormatRow::DepthComponent32f);
}

bool companionIsCurrent(const RenderSurface* companion, const SurfaceStorage& parent) {
  return companion && companion->storage && companion->width == parent.owner->width &&
         companion->height == parent.owner->height &&
         companion->storage->internalFormat == parent.internalFormat;
}

void dropCompanion(RenderSurface*& companion, uint8_t& owned) {
  // The parameters refer to the parent's own fields, so the parent forgets the companion here as
  // well. One that is not owned is forgotten without being destroyed.
  if (owned) destroyRenderSurface(companion);
  companion = nullptr;
  owned = 0;
}

/// Gives \p companion a surface with storage of \p kind whose state is made
/// anew: a new surface named \p name of \p surfaceOwner when it has no
/// storage yet. False, with the companion dropped, when a step fails.
bool prepareCompanion(RenderSurface*& companion, uint8_t& owned, Renderbuffer* surfaceOwner, uint32_t name,
                      uint32_t kind) {
  // A companion that already has storage keeps its surface and just gets a fresh state below; one
  // without storage is replaced as a whole.
  if (!companion || !companion->storage) {
    dropCompanion(companion, owned);
    companion = createRenderbufferSurface(surfaceOwner, name, false);
    if (!companion) return false;
    // Set before the storage is made, so that dropCompanion destroys the new surface if that step
    // fails.
    owned = 1;
    if (!createSurfaceStorage(companion, kind)) {
      dropCompanion(companion, owned);
      return false;
    }
  }
  if (!companion->storage->reallocateState(false)) {
    dropCompanion(companion, owned);
    return false;
  }
  return true;
}

/// Gives \p companion its parent's size, internal format and samples, its
/// storage's hooks and \p format.
void takeParentShape(RenderSurface& companion, const SurfaceStorage& parent, const PixelFormatDescriptor* format) {
  SurfaceStorage& storage = *companion.storage;
  companion.width = parent.owner->width;
  companion.height = parent.owner->height;
  // Needed for texture kinds, whose new storage still has the renderbuffer map hook at this point.
  storage.installHooks();
  storage.internalFormat = parent.internalFormat;
  storage.samples = parent.samples;
  storage.multisample = parent.multisample;
  storage.setPixelFormat(format);
}

void ensureRenderbufferCompanion(GlContext* ctx, SurfaceStorage& parent, bool depth) {
  RenderSurface* owner = parent.owner;
  RenderSurface*& companion = depth ? parent.depthSurface : parent.stencilSurface;
  uint8_t& owned = depth ? parent.ownsDepthSurface : parent.ownsStencilSurface;
  const PixelFormatDescriptor* format = renderbufferCompanionFormat(owner->formatId, depth);
  // A parent whose layout no longer has companions loses the one it had, so an old companion does
  // not outlive a format change.
  if (!format) {
    dropCompanion(companion, owned);
    return;
  }
  if (companionIsCurrent(companion, parent)) return;
  if (!prepareCompanion(companion, owned, owner->owner, owner->renderbufferName,
                        depth ? kStorageRenderbufferDepth : kStorageRenderbufferStencil))
    return;
  SurfaceStorage& storage = *companion->storage;
  takeParentShape(*companion, parent, format);
  companion->formatId = uint16_t(format->formatId);
  // A parent with no area gets a companion without memory. Once the parent has a real size,
  // companionIsCurrent sees the difference and the companion is prepared again, this time with an
  // allocation.
  if (owner->storage && owner->width > 0 && owner->height > 0) {
    FramebufferState* framebuffer =
        ctx && ctx->drawFramebuffer ? &ctx->drawFramebuffer->state : nullptr;
    storage.allocate(nullptr, framebuffer);
  }
  owned = 1;
}

/// The record of the texture image a texture surface stands for, copied
/// from \p parent's (made when missing, dropped when the parent has none).
/// False when it cannot be made.
bool copyTextureLink(RenderSurface* companion, const RenderSurface* parent) {
  if (!parent->textureLink) {
    std::free(companion->textureLink);
    companion->textureLink = nullptr;
    return true;
  }
  if (!companion->textureLink) {
    companion->textureLink = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
    if (!companion->textureLink) return false;
  }
  *companion->textureLink = *parent->textureLink;
  // The struct copy also brought the parent's list position and back pointer. They are reset
  // because the companion is not linked into any list yet and its record must name the companion
  // itself.
  companion->textureLink->listNode = {};
  companion->textureLink->linked = 0;
  companion->textureLink->surface = companion;
  return true;
}

/// The depth (kind 6) or stencil (kind 7) companion of a packed
/// depth-stencil texture image: the parent's format read as depth or as
/// stencil, its size, samples and image record.
void ensureTextureCompanion(SurfaceStorage& parent, const TextureObject* texture, bool depth) {
  RenderSurface* owner = parent.owner;
  RenderSurface*& companion = depth ? parent.depthSurface : parent.stencilSurface;
  uint8_t& owned = depth ? parent.ownsDepthSurface : parent.ownsStencilSurface;
  // The layout test applies to depth alone; a stencil companion is made whatever the parent's
  // layout is.
  if (depth && owner->formatId != kDepth24Stencil8Layout && owner->formatId != kDepth32fStencil8Layout) {
    dropCompanion(companion, owned);
    return;
  }
  if (companionIsCurrent(companion, parent)) return;
  if (!prepareCompanion(companion, owned, nullptr, 0, depth ? kStorageTextureDepth : kStorageTextureStencil))
    return;
  if (!copyTextureLink(companion, owner)) {
    dropCompanion(companion, owned);
    return;
  }
  SurfaceStorage& storage = *companion->storage;
  companion->isTexture = 1;
  takeParentShape(*companion, parent, parent.getPixelFormat());
  // Has to follow takeParentShape, whose setPixelFormat call sets the base format from the
  // parent's packed descriptor. This line narrows it to the one half the companion stands for.
  storage.baseFormat = depth ? GL_DEPTH_COMPONENT : GL_STENCIL_INDEX;
  const PixelFormatDescriptor* textureFormat = texture ? texture->format : nullptr;
  // The depth half keeps the parent's packed layout, for example 433. The stencil half takes the
  // texture's format id when there is one that is not negative, else kNoSurfaceFormatId.
  companion->formatId = depth ? owner->formatId
                        : textureFormat && textureFormat->formatId >= 0 ? uint16_t(textureFormat->formatId)
                                                                        : kNoSurfaceFormatId;
  owned = 1;
  RenderSurface* other = depth ? parent.stencilSurface : parent.depthSurface;
  // Whichever half is made second ties the two together in both directions. With one half present
  // there is nothing to tie, and the links are left for the call that makes the other.
  if (other && other->storage) {
    if (depth) {
      storage.setStencilSurface(other);
      other->storage->setDepthSurface(companion);
    } else {
      storage.setDepthSurface(other);
      other->storage->setStencilSurface(companion);
    }
  }
}

} // namespace

void SurfaceStorage::ensureTextureDepthCompanion(GlContext*, const TextureObject* texture) {
  ensureTextureCompanion(*this, texture, true);
}

void SurfaceStorage::ensureTextureStencilCompanion(const TextureObject* texture) {
  ensureTextureCompanion(*this, texture, false);
}

void SurfaceStorage::ensureRenderbufferDepthCompanion(GlContext* ctx) {
  ensureRenderbufferCompanion(ctx, *this, true);
}

void SurfaceStorage::ensureRenderbufferStencilCompanion(GlContext* ctx) {
  ensureRenderbufferCompanion(ctx, *this, false);
}

SurfaceStorageState* allocateSurfaceStorageState() {
  // The extra room holds the original pointer and the worst-case rounding. With 8-byte pointers, a
  // block at 0x1010 gives first = 0x1018 and aligned = 0x1020, and the original address is stored
  // at 0x1018, just below the state.
  void* raw = std::malloc(sizeof(SurfaceStorageState) + kStateAlignment + sizeof(void*));
  if (!raw) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  const uintptr_t aligned = (first + kStateAlignment - 1) & ~uintptr_t(kStateAlignment - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  auto* state = reinterpret_cast<SurfaceStorageState*>(aligned);
  initSurfaceStorageState(state);
  return state;
}

void freeSurfaceStorageState(SurfaceStorageState* state) {
  // The state pointer is not what malloc returned, so the original address is read from just below
  // it. Only blocks from allocateSurfaceStorageState may be passed; null is accepted.
  if (state) std::free(reinterpret_cast<void**>(state)[-1]);
}

void initSurfaceStorageState(SurfaceStorageState* state) {
  std::memset(static_cast<void*>(state), 0, sizeof(*state));
  for (SurfaceParameterRecord& record : state->description.leading)
    record = defaultSurfaceParameters;
  for (SurfaceParameterRecord& record : state->description.trailing)
    record = defaultSurfaceParameters;
  state->description.control = defaultSurfaceControl;
  // Points into the block itself, so a state must not be copied byte by byte: the copy would still
  // refer to the source's description. swapState avoids this by exchanging pointers.
  state->currentDescription = &state->description;
}

// Being noexcept, a null from malloc makes the new expression yield null without running the
// constructor, which is how newStorageOfKind reports a lack of memory.
void* SurfaceStorage::operator new(size_t size) noexcept { return std::malloc(size); }

void SurfaceStorage::operator delete(void* block) noexcept { std::free(block); }

SurfaceStorage::SurfaceStorage(SurfaceStorageKind storageKind)
    : kind(storageKind),
      format(placeholderPixelFormat),
      samplingSyncHook(kKindHooks[storageKind].sampling),
      copySyncHook(kKindHooks[storageKind].copy) {
  // The two marks are not symmetrical: the packed kinds 4 and 8 count as having stencil but not as
  // depth.
  isDepth = storageKind == kStorageRenderbufferDepth || storageKind == kStorageTextureDepth;
  hasStencil = storageKind == kStorageRenderbufferStencil ||
               storageKind == kStorageRenderbufferDepthStencil ||
               storageKind == kStorageTextureStencil ||
               storageKind == kStorageTextureDepthStencil;
}

// Frees the state block alone. The resource and the HiZ buffer it may refer to are released by
// releaseSurfaceStorageState, which has to run first for surfaces that hold them.
SurfaceStorage::~SurfaceStorage() { freeSurfaceStorageState(state); }

void SurfaceStorage::installHooks() {}

bool SurfaceStorage::allocate(void* screen, FramebufferState* framebuffer) {
  return owner->allocateHook(owner, screen, framebuffer, nullptr, 0, nullptr);
}

int SurfaceStorage::map(GlContext* ctx, void* request, uint32_t) {
  // The access argument is not passed on; the hook gets 0 in its place.
  return owner->mapHook(owner, ctx, request, 0);
}

int SurfaceStorage::dropMapping(GlContext*, void*, uint32_t) {
  unmapStorageBuffer(owner);
  return 0;
}

int SurfaceStorage::releaseAllocation(GlContext* ctx) { return owner->releaseHook(ctx, owner); }

void releaseSurfaceStorageState(RenderSurface* surface, GlContext*) {
  SurfaceStorage* storage = surface->storage;
  if (!storage) return;
  if (SurfaceStorageState* state = storage->getState()) {
    // The state's resource shares the texture's memory; the memory stays.
    // The level's hierarchical-depth buffer is the surface's own.
    delete state->resource;
    releaseHizBuffer(*state);
    freeSurfaceStorageState(state);
    // Only forgets the pointer, as the block was freed just above. Without this the storage's
    // destructor would free it a second time.
    storage->reallocateState(true);
  }
  storage->setDeviceResource(nullptr);
  leaveTextureSurfaceLists(surface);
}

void destroyTextureRenderSurface(RenderSurface* surface) {
  if (!surface) return;
  if (SurfaceStorage* storage = surface->storage) {
    // Destroying a packed surface destroys its owned companions, whose destructors free just their
    // state blocks, so their resources are released here first. The kind test matters because
    // kinds 6 and 7 return a sibling here, whose state is not theirs to release.
    for (RenderSurface* companion : {storage->getDepthSurface(), storage->getStencilSurface()})
      if (companion && storage->kind == kStorageTextureDepthStencil) releaseSurfaceStorageState(companion, nullptr);
    releaseSurfaceStorageState(surface, nullptr);
  }
  destroyRenderSurface(surface);
}

void SurfaceStorage::release(GlContext* ctx) {
  if (owner->owner) releaseRenderbuffer(owner->owner, ctx);
}

void SurfaceStorage::releaseInFramebuffer(GlContext* ctx, void*) {
  Renderbuffer* renderbuffer = owner->owner;
  if (!renderbuffer) return;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference; from
  // 2 the count drops to 1 and the renderbuffer stays. The acquire-release order lets the thread
  // that destroys it see what earlier holders wrote.
  if (renderbuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (renderbuffer->factory) destroyRenderbuffer(ctx, renderbuffer);
}

void SurfaceStorage::setPixelFormat(const PixelFormatDescriptor* descriptor) {
  // The descriptor must not be null, as the next line reads it. The base format is overwritten
  // too, so a caller wanting another one sets it after this call.
  format = descriptor;
  baseFormat = descriptor->baseInternalFormat;
}

const PixelFormatDescriptor* SurfaceStorage::getPixelFormat() const { return format; }

void SurfaceStorage::setDepthSurface(RenderSurface*) {}

void SurfaceStorage::setStencilSurface(RenderSurface*) {}

RenderSurface* SurfaceStorage::getDepthSurface() const { return nullptr; }

RenderSurface* SurfaceStorage::getStencilSurface() const { return nullptr; }

uint32_t SurfaceStorage::getEncodingFlags() const { return 0; }

void SurfaceStorage::markTransient() {}

int SurfaceStorage::syncForSampling(GlContext* ctx) {
  // The surface leaves its list before the hook runs and is not put back here if the hook fails.
  // The hook's last argument is 0 for sampling and 1 for rendering.
  leaveResolveList(owner);
  return samplingSyncHook(ctx, owner, 0);
}

int SurfaceStorage::syncForRendering(GlContext* ctx) {
  leaveRenderList(owner);
  return samplingSyncHook(ctx, owner, 1);
}

namespace {

/// The storage keeps a second allocation for its copies to move between.
bool hasSecondAllocation(const SurfaceStorageState* state) {
  return state && (state->copySurface || state->copyResource);
}

} // namespace

int SurfaceStorage::syncCopyForSampling(GlContext* ctx) {
  // With no second allocation this reports success and returns before touching the list, so a
  // listed surface stays listed for syncForSampling.
  if (!hasSecondAllocation(state)) return 1;
  leaveResolveList(owner);
  return copySyncHook(ctx, owner, 0);
}

int SurfaceStorage::syncCopyForRendering(GlContext* ctx) {
  if (!hasSecondAllocation(state)) return 1;
  leaveRenderList(owner);
  return copySyncHook(ctx, owner, 1);
}

bool SurfaceStorage::unnamedCheck() const { return true; }

int SurfaceStorage::resolveMultisampleInto(GlContext*, FramebufferState*, RenderSurface*) {
  return 1;
}

bool SurfaceStorage::reallocateState(bool dropOnly) {
  // Dropping frees nothing, so the caller must already have freed or handed over the block.
  // Otherwise the old block is freed before the new one is requested, and a failure leaves the
  // storage with no state.
  if (dropOnly) {
    state = nullptr;
    return true;
  }
  freeSurfaceStorageState(state);
  state = allocateSurfaceStorageState();
  return state != nullptr;
}

// Exchanges the pointers to the state blocks and nothing else: owner, kind, formats and device
// resource stay where they are.
void SurfaceStorage::swapState(SurfaceStorage& a, SurfaceStorage& b) { std::swap(a.state, b.state); }

void SurfaceStorage::swapDeviceResource(SurfaceStorage& a, SurfaceStorage& b) {
  std::swap(a.deviceResource, b.deviceResource);
}

void SurfaceStorage::noteSrgbFormat(uint32_t internalFormat) {
  // Sets the mark but does not clear it, so passing a linear format later leaves an earlier sRGB
  // mark in place.
  if (isSrgbInternalFormat(internalFormat)) isSrgb = 1;
}

bool SurfaceStorage::isFloatFormat() const { return format->componentType == GL_FLOAT; }

bool SurfaceStorage::isSignedIntFormat() const { return format->componentType == GL_INT; }

bool SurfaceStorage::isUnsignedIntFormat() const {
  return format->componentType == GL_UNSIGNED_INT;
}

bool SurfaceStorage::isIntegerFormat() const {
  return isSignedIntFormat() || isUnsignedIntFormat();
}

bool SurfaceStorage::isSnormFormat() const {
  return format->componentType == GL_SIGNED_NORMALIZED;
}

bool SurfaceStorage::isNormalizedFormat() const {
  return isSnormFormat() || format->componentType == GL_UNSIGNED_NORMALIZED;
}

bool createSurfaceStorage(RenderSurface* surface, uint32_t kind) {
  // The new storage is made before the old one is deleted, so a failure leaves the surface as it
  // was. On success the old storage's destructor runs, which also destroys any companions it
  // owned.
  SurfaceStorage* storage = newStorageOfKind(kind);
  if (!storage) return false;
  storage->owner = surface;
  delete surface->storage;
  surface->storage = storage;
  // These hooks are installed for all kinds. Texture kinds need a later installHooks call to map
  // through their texture image.
  surface->allocateHook = allocateRenderbufferBuffer;
  surface->mapHook = mapRenderbufferStorage;
  surface->releaseHook = releaseRenderSurfaceAllocations;
  return true;
}

SurfaceStorageKind renderbufferStorageKind(uint32_t internalFormat) {
  const FormatClassRow* row = formatClassOf(internalFormat);
  if (!row) return kStorageRenderbufferColor;
  switch (row->formatClass) {
  case FormatClass::Depth: return kStorageRenderbufferDepth;
  case FormatClass::Stencil: return kStorageRenderbufferStencil;
  case FormatClass::SizedDepthStencil: return kStorageRenderbufferDepthStencil;
  // An unsized GL_DEPTH_STENCIL renderbuffer gets colour storage, whereas textureStorageKind gives
  // the same format the packed kind.
  case FormatClass::UnsizedDepthStencil: return kStorageRenderbufferColor;
  }
  return kStorageRenderbufferColor;
}

SurfaceStorageKind textureStorageKind(uint32_t internalFormat) {
  const FormatClassRow* row = formatClassOf(internalFormat);
  if (!row) return kStorageTextureColor;
  switch (row->formatClass) {
  case FormatClass::Depth: return kStorageTextureDepth;
  case FormatClass::Stencil: {
    // Stencil-only textures have a kind of their own when either stencil texture setting is on;
    // otherwise they are stored as colour.
    const SettingsValues& s = settings();
    const bool stencilTextures =
        s.OGL_support_GL_ARB_texture_stencil8 || s.OGL_support_GL_OES_texture_stencil8;
    return stencilTextures ? kStorageTextureStencil : kStorageTextureColor;
  }
  case FormatClass::SizedDepthStencil:
  case FormatClass::UnsizedDepthStencil: return kStorageTextureDepthStencil;
  }
  return kStorageTextureColor;
}

int syncStencilCopy(GlContext* ctx, RenderSurface* surface, uint32_t direction) {
  // Sample counts of 0 and 1 are both single-sampled. With more samples, rendering (direction 1)
  // takes the tiled blit and sampling resolves into the companion, with a flag telling whether the
  // surface has a texture link.
  if (surface->storage->samples < 2) return blitStorageSurfaces(ctx, surface, direction);
  if (direction == 1) return blitStorageSurfacesTiled(ctx, surface);
  return resolveStencilToCompanion(ctx, surface, surface->textureLink != nullptr);
}

// Puts the surface on its texture's resolve list, meaning the texture has yet to see what was
// drawn; syncForSampling takes it off. Repeated calls add nothing, and a surface without a texture
// is ignored.
void noteSurfaceRendered(RenderSurface* surface) {
  TextureStorage* storage = listOwner(surface);
  if (!storage) return;
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  appendToList(storage->resolveSurfaces, storage->flags[kStorageResolvePendingFlag],
               surface->inResolveList, surface);
}

namespace {

void leaveCpuWrittenList(RenderSurface* surface) {
  TextureStorage* storage = listOwner(surface);
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  // Unlike the two functions for the other lists, this walks the list whatever the flag says.
  if (storage) removeFromList(storage->cpuWrittenSurfaces, storage->cpuWrittenPending, surface);
  surface->cpuWritten = 0;
}

} // namespace

bool noteSurfaceWrittenByCpu(RenderSurface* surface) {
  if (!surface) return false;
  TextureStorage* storage = listOwner(surface);
  if (!surface->storage && !storage) return false;
  if (storage) {
    std::lock_guard<std::mutex> lock(surfaceListMutex);
    appendToList(storage->cpuWrittenSurfaces, storage->cpuWrittenPending, surface->cpuWritten, surface);
  }
  // Set after the append, which would otherwise take the surface for a listed one and return
  // early. It also marks surfaces with no texture, and those whose node could not be allocated, so
  // syncSurfaceWrittenByCpu still handles them.
  surface->cpuWritten = 1;
  return true;
}

void syncSurfaceWrittenByCpu(GlContext* ctx, RenderSurface* surface) {
  if (!surface || !surface->cpuWritten) return;
  // Clearing the mark first makes a second call return at once. The sync that follows also takes
  // the surface off the render list.
  leaveCpuWrittenList(surface);
  if (surface->storage) surface->storage->syncForRendering(ctx);
}

void leaveTextureSurfaceLists(RenderSurface* surface) {
  // An unlisted surface does not look at its texture, which may be gone.
  if (surface->inResolveList) leaveResolveList(surface);
  if (surface->inRenderList) leaveRenderList(surface);
  if (surface->cpuWritten) leaveCpuWrittenList(surface);
}

// The counterpart of noteSurfaceRendered: the texture's content is newer, so the surface goes on
// the render list, and syncForRendering takes it off again.
void noteTextureWritten(RenderSurface* surface) {
  TextureStorage* storage = listOwner(surface);
  if (!storage) return;
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  appendToList(storage->renderSurfaceList, storage->flags[kStorageRenderPendingFlag],
               surface->inRenderList, surface);
}

} // namespace qa
