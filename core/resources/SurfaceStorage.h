// The storage behind a render surface on the single-allocation path:
// renderbuffers, window-system buffers and images of textures whose storage
// holds one GPU resource. A storage records the image's format, sample
// count and device resource, owns the block of hardware allocations,
// forwards allocation, mapping and release to its surface's hooks, holds
// the separate depth and stencil companions of packed depth-stencil images
// and keeps a render target coherent with the texture it stands for.
//
// There is one class per storage kind; whoever creates the surface chooses
// the kind. The virtual operations keep their slot order: other parts of
// the driver index them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qa {

struct FramebufferState;
struct GlContext;
struct GpuResource;
struct PixelFormatDescriptor;
struct RenderSurface;
struct TextureObject;

/// What the surface of a storage is, the argument of createSurfaceStorage.
enum SurfaceStorageKind : uint32_t {
  kStorageInternalTemporary = 0,
  kStorageRenderbufferColor = 1,
  kStorageRenderbufferDepth = 2,
  kStorageRenderbufferStencil = 3,
  kStorageRenderbufferDepthStencil = 4,
  kStorageTextureColor = 5,
  kStorageTextureDepth = 6,
  kStorageTextureStencil = 7,
  kStorageTextureDepthStencil = 8,
  kStorageWindowMultisampleColor = 9,
  kStorageWindowMultisampleDepth = 10,
};
constexpr uint32_t kSurfaceStorageKindCount = 11;

/// One 64-byte surface-parameter record and the 12-byte control record of
/// a storage's surface description.
struct SurfaceParameterRecord {
  uint32_t words[16];
};
struct SurfaceControlRecord {
  uint32_t words[3];
};

/// The inline surface description of a storage state.
struct SurfaceDescription {
  SurfaceParameterRecord leading[3];
  SurfaceControlRecord control;
  SurfaceParameterRecord trailing[2];
};

/// The records a new storage state starts from. Zero at load; the hardware
/// layer writes them once when it builds its surface templates.
extern SurfaceParameterRecord defaultSurfaceParameters;
extern SurfaceControlRecord defaultSurfaceControl;

/// A storage's block of hardware allocations: 32-byte aligned, the raw
/// allocation kept in the word before it.
struct SurfaceStorageState {
  GpuResource* resource;
  uint32_t leadingWord;
  uint8_t leadingByte;
  SurfaceDescription description;
  /// Points at description until a pending block is promoted.
  SurfaceDescription* currentDescription;
  /// The second allocation of the image; while null the copy syncs do
  /// nothing.
  RenderSurface* copySurface;
  GpuResource* copyResource;
  /// The hierarchical-depth buffer of a depth-only image, single-sampled
  /// or multisampled (null: none), the image size it was made for, the
  /// depth of its last fast clear, and whether blocks of it may still hold
  /// that clear (the depth image then lacks it).
  GpuResource* hizResource;
  int32_t hizWidth, hizHeight;
  double hizClearDepth;
  uint8_t hizClearPending;
  /// The storage asks for the second allocation at its first resolve.
  uint8_t wantsSeparateAllocation;
  void* auxAllocation;
  /// Records whose device resource is the one mapped and bound for the
  /// image; the primary one is preferred.
  void* secondaryBinding;
  void* primaryBinding;
  uint8_t samplesConfigured;
  uint32_t trailingWord;
};

/// Guards the surface lists of every texture and texture storage (the
/// storage's resolve and render lists, the texture's renderSurfaces):
/// contexts on other threads render to and sample one shared texture.
/// Taken inside the texture namespace mutex when both are held.
extern std::mutex surfaceListMutex;

/// What a CPU mapping of a surface asks for; the map operations add the
/// planes they mapped to flags.
struct SurfaceMapRequest {
  uint32_t flags;
};
constexpr uint32_t kMappedDepthPlane = 0x800;
constexpr uint32_t kMappedStencilPlane = 0x1000;

/// A new, initialised state block; null when out of memory.
SurfaceStorageState* allocateSurfaceStorageState();
/// Frees a block from allocateSurfaceStorageState (null: nothing).
void freeSurfaceStorageState(SurfaceStorageState* state);
/// Sets a block to its initial contents.
void initSurfaceStorageState(SurfaceStorageState* state);

/// The hook signature of the sampling and copy syncs: direction 0 brings
/// the texture (or copy) up to date from the surface, 1 the other way.
/// 0 is success; the blitting hooks give 12 when the blit failed.
using SurfaceSyncHook = int (*)(GlContext* ctx, RenderSurface* surface, uint32_t direction);

class SurfaceStorage {
public:
  /// Storages live in malloc memory so that allocation faults reach them;
  /// a failed allocation makes the new expression give null.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Slots 0 and 1: the base frees the state block.
  virtual ~SurfaceStorage();
  /// Slot 2: the texture-image kinds (5-8) keep the surface in its
  /// image's table and map it through the image (mapTextureImageSurface).
  virtual void installHooks();
  /// Slot 3: the owner's allocate hook.
  virtual bool allocate(void* screen, FramebufferState* framebuffer);
  /// Slot 4: the owner's map hook, without the access flags. request is a
  /// SurfaceMapRequest.
  virtual int map(GlContext* ctx, void* request, uint32_t access);
  /// Slot 5: ends the owner's CPU mapping (bit 0 of access: it was read
  /// only).
  virtual int dropMapping(GlContext* ctx, void* request, uint32_t access);
  /// Slot 6: the owner's release hook.
  virtual int releaseAllocation(GlContext* ctx);
  /// Slot 7: releases the owner's renderbuffer.
  virtual void release(GlContext* ctx);
  /// Slot 8: drops the window-system framebuffer's reference on the
  /// owner's renderbuffer.
  virtual void releaseInFramebuffer(GlContext* ctx, void* drawable);
  /// Slots 9 and 10.
  virtual void setPixelFormat(const PixelFormatDescriptor* descriptor);
  virtual const PixelFormatDescriptor* getPixelFormat() const;
  /// Slots 11-14: the companions of packed depth-stencil images.
  virtual void setDepthSurface(RenderSurface* surface);
  virtual void setStencilSurface(RenderSurface* surface);
  virtual RenderSurface* getDepthSurface() const;
  virtual RenderSurface* getStencilSurface() const;
  /// Slot 15: bit 0 sRGB storage, bit 1 an sRGB internal format, bit 2 a
  /// format with alpha; 0 for the kinds that encode nothing.
  virtual uint32_t getEncodingFlags() const;
  /// Slot 16.
  virtual void markTransient();
  /// Slots 17-20: render-target coherence with the texture (and with the
  /// copy surface); true or the hook's result.
  virtual int syncForSampling(GlContext* ctx);
  virtual int syncForRendering(GlContext* ctx);
  virtual int syncCopyForSampling(GlContext* ctx);
  virtual int syncCopyForRendering(GlContext* ctx);
  /// Slot 21: an unused check; true.
  virtual bool unnamedCheck() const;
  /// Slot 22: resolves into surface; true except for kind 9.
  virtual int resolveMultisampleInto(GlContext* ctx, FramebufferState* framebuffer,
                                     RenderSurface* surface);

  /// The kinds of texture images (5-8), whose surfaces belong to their
  /// image rather than to a renderbuffer.
  bool isTextureImage() const { return kind >= kStorageTextureColor && kind <= kStorageTextureDepthStencil; }
  SurfaceStorageState* getState() const { return state; }
  GpuResource* getDeviceResource() const { return deviceResource; }
  void setDeviceResource(GpuResource* resource) { deviceResource = resource; }
  /// With dropOnly, forgets the block (the caller released it); otherwise
  /// replaces it with a new initialised one. False when out of memory (the
  /// storage is then without a block).
  bool reallocateState(bool dropOnly);
  /// Marks the storage sRGB for the four sRGB internal formats.
  void noteSrgbFormat(uint32_t internalFormat);
  /// Exchange the state blocks, or the device resources, of two storages:
  /// the window's front and back buffers at a swap.
  static void swapState(SurfaceStorage& a, SurfaceStorage& b);
  static void swapDeviceResource(SurfaceStorage& a, SurfaceStorage& b);

  /// Builds or refreshes the owned depth (kind 2) or stencil (kind 3)
  /// companion of a packed depth-stencil renderbuffer image: 24-bit depth
  /// with stencil gives 24-bit depth in 32 bits, float depth with stencil
  /// 32-bit float depth, and the stencil companion is always 8-bit stencil.
  /// Any other layout has no companion; a companion whose state block
  /// cannot be allocated is destroyed.
  void ensureRenderbufferDepthCompanion(GlContext* ctx);
  void ensureRenderbufferStencilCompanion(GlContext* ctx);
  /// The same for a packed depth-stencil texture image (kind 8): the depth
  /// (kind 6) and stencil (kind 7) companions read the image's format as
  /// depth or stencil, take its size, samples and image record, and point
  /// at each other. The depth companion keeps the parent's layout, which
  /// must be 24-bit or float depth with stencil (any other destroys it);
  /// the stencil companion takes the layout of the texture's format.
  void ensureTextureDepthCompanion(GlContext* ctx, const TextureObject* texture);
  void ensureTextureStencilCompanion(const TextureObject* texture);

  /// Predicates on the component type of the storage's format.
  bool isFloatFormat() const;
  bool isSignedIntFormat() const;
  bool isUnsignedIntFormat() const;
  bool isIntegerFormat() const;
  bool isSnormFormat() const;
  bool isNormalizedFormat() const;

  RenderSurface* owner = nullptr;
  /// The framebuffer slots holding the owner.
  uint32_t attachCount = 0;
  /// A companion attached on its own for a packed image that no table
  /// keeps: the parent surface the companion's release destroys, since no
  /// slot holds the parent itself.
  RenderSurface* transientParent = nullptr;
  SurfaceStorageState* state = nullptr;
  uint32_t samples = 1;
  uint32_t baseFormat = 0;
  uint8_t multisample = 0;
  uint8_t isDepth = 0;
  uint8_t hasStencil = 0;
  uint8_t isSrgb = 0;
  GpuResource* deviceResource = nullptr;
  SurfaceStorageKind kind;
  const PixelFormatDescriptor* format;
  uint32_t internalFormat = 0;
  RenderSurface* depthSurface = nullptr;
  uint8_t ownsDepthSurface = 0;
  RenderSurface* stencilSurface = nullptr;
  uint8_t ownsStencilSurface = 0;
  SurfaceSyncHook samplingSyncHook;
  SurfaceSyncHook copySyncHook;

protected:
  explicit SurfaceStorage(SurfaceStorageKind storageKind);
};

/// Builds the storage class of kind (0-10) into surface and sets the
/// surface's allocate, map and release hooks. False when out of memory:
/// the surface is then left as it was.
bool createSurfaceStorage(RenderSurface* surface, uint32_t kind);

/// Tears down the storage state of a texture-image surface: the state's
/// resource (which only shares the texture's memory) and block go, the
/// storage is left without a device resource and the surface leaves its
/// texture's resolve and render lists.
void releaseSurfaceStorageState(RenderSurface* surface, GlContext* ctx);

/// Destroys a texture-image surface that no image table keeps: the storage
/// states of the surface (and of a packed image's companions) torn down,
/// then the surface with its storage and image record (null: nothing).
void destroyTextureRenderSurface(RenderSurface* surface);

/// The storage kind a renderbuffer's storage gets for a sized or unsized
/// internal format.
SurfaceStorageKind renderbufferStorageKind(uint32_t internalFormat);
/// The storage kind a texture image attached to a framebuffer gets.
SurfaceStorageKind textureStorageKind(uint32_t internalFormat);

/// The copy hook of the stencil kinds: blits below two samples, otherwise
/// a tiled blit towards the copy or a sample resolve back from it.
int syncStencilCopy(GlContext* ctx, RenderSurface* surface, uint32_t direction);

/// The texture-backed surface was rendered to (appended to its texture's
/// resolve list) or its texture was written by another path (appended to
/// the render list); listed once at most.
void noteSurfaceRendered(RenderSurface* surface);
void noteTextureWritten(RenderSurface* surface);
/// The CPU pixel path wrote depth or stencil into \p surface behind the
/// GPU's back: a surface with storage or of a texture image is marked,
/// and a texture-backed one (with a storage of its own or following the
/// texture's planes) is entered once into its texture's list of
/// CPU-written surfaces. Nothing for a null surface or a renderbuffer one
/// without storage. True when marked.
bool noteSurfaceWrittenByCpu(RenderSurface* surface);
/// Hands a surface marked by noteSurfaceWrittenByCpu to its storage: it
/// leaves its texture's CPU-written list and loses its mark, and the
/// storage brings what the GPU renders with beside the image
/// (hierarchical depth, a separate depth or stencil copy) up to date from
/// the image the CPU wrote. Nothing for an unmarked surface.
void syncSurfaceWrittenByCpu(GlContext* ctx, RenderSurface* surface);
/// Takes a texture-backed surface off every list of its texture's storage
/// (nothing for a surface in none). A surface leaves them while its
/// texture is still referenced, before it is destroyed or describes
/// another image, so no list keeps a surface that is gone.
void leaveTextureSurfaceLists(RenderSurface* surface);

} // namespace qa
