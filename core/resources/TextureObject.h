// The texture and sampler records: the texture object with its per-face
// and per-level images, the storage a texture shares with its views, the
// sampler parameter block textures and sampler objects both carry, and the
// process-wide generation stamp that caches compare instead of contents.
//
// A texture object is one zero-filled allocation aligned to 32 bytes; the
// raw pointer of the allocation sits in the word just before the object and
// is what is freed. All images of a texture live in one image block sized
// by the context's level count.
#pragma once

#include "core/context/ObjectNameTable.h"
#include "core/resources/TextureRecords.h"
#include "hw/TextureSurfaceState.h"

#include <GL/glcorearb.h>

#include <atomic>
#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
class GpuResource;
struct SurfRes;
class ObjectFactoryOps;

/// The name of the driver's own built-in textures.
constexpr uint32_t kBuiltinTextureName = 0xbaaaaaad;
/// The stamp value caches use for "none"; nextGenerationStamp never gives it.
constexpr uint32_t kNoGenerationStamp = 0xffffffffu;
/// Faces of a cube map; every other target has one.
constexpr uint32_t kMaxTextureFaces = 6;

/// SamplerParams::minFilter and magFilter codes.
enum SamplerFilter : uint32_t {
  FilterNearest = 0,
  FilterLinear = 1,
  FilterNearestMipmapNearest = 2,
  FilterLinearMipmapNearest = 3,
  FilterNearestMipmapLinear = 4,
  FilterLinearMipmapLinear = 5,
};

/// SamplerParams wrap codes.
enum SamplerWrap : uint32_t {
  WrapClamp = 0,
  WrapRepeat = 1,
  WrapClampToEdge = 2,
  WrapClampToBorder = 3,
  WrapMirroredRepeat = 4,
  WrapMirrorClampToEdge = 5,
};

/// The sampler parameters a texture and a sampler object hold by value.
struct SamplerParams {
  /// Floats or integers, as the parameter was given.
  uint32_t borderColor[4];
  uint32_t minFilter;
  uint32_t magFilter;
  uint32_t wrapS, wrapT, wrapR;
  uint8_t cubeMapSeamless;
  float minLod, maxLod;
  float lodBias;
  /// lodBias in the hardware's fixed-point form.
  uint32_t lodBiasFixed;
  GLenum compareMode;
  /// 0 GL_NEVER to 7 GL_ALWAYS in GL enum order.
  uint32_t compareFunc;
  float maxAnisotropy;
  /// Replaced by nextGenerationStamp on every change that reaches the
  /// hardware sampler state.
  uint32_t stateStamp;
  /// 1 GL_DECODE_EXT, 0 GL_SKIP_DECODE_EXT.
  uint8_t srgbDecode;
  /// The boolean of texture parameter 0x950F.
  uint8_t parameter950F;
  uint8_t reservedFlag;
};

/// Where the contents of one image lie.
struct ImageLayout {
  /// A separate block with the level's contents (8-byte aligned at least,
  /// the raw pointer of its allocation in the word before it); null while
  /// the level lives in the GPU resource.
  void* dataBlock;
  /// Bytes of a system-memory copy's texels as laid out (its pitches
  /// times its rows and slices); 0 without a copy and for the surface.
  uint64_t copyBytes;
  uint32_t reserved32[2];
  /// Row pitch in bytes.
  uint32_t pitch;
  /// Bytes from one layer or depth slice to the next; 0 for one slice.
  uint32_t slicePitch;
  uint32_t entryCount;
  /// entryCount 24-byte entries, one per layer or slice; inlineEntry while
  /// entryCount is at most 1.
  uint8_t* entries;
  uint8_t inlineEntry[24];
};

struct RenderSurface;

/// One face and level of a texture.
struct TextureImage {
  int32_t level;
  int32_t width, height, depth;
  int32_t widthBlocks, heightBlocks, depthBlocks;
  /// Levels of the storage chain from this level down.
  int32_t levelsFromHere;
  int32_t border;
  int32_t samples;
  GLenum internalFormat;
  /// OpenGL ES: the client type an unsized internal format was given with.
  GLenum unsizedType;
  /// 0xFF at creation.
  uint8_t formatMark;
  const PixelFormatDescriptor* format;
  const PixelFormatDescriptor* stencilFormat;
  ImageLayout placement;
  ImageLayout subresourceLayout;
  /// placement or subresourceLayout.
  ImageLayout* activeLayout;
  /// One per layer, made on demand.
  RenderSurface** renderSurfaces;
  int32_t renderSurfaceCount;
  RenderSurface* layeredSurface;
  int32_t log2Width, log2Height, log2Depth;
  int32_t refCount;
  uint32_t flags;
  /// Nested CPU maps of the image through its surfaces; the access flags
  /// of the first one; the address the storage was mapped at while the
  /// count is above 0 (null before).
  int32_t mapCount;
  uint32_t mapAccess;
  uint8_t* mappedBase;
};

struct TextureFace {
  /// Bit n: level n has its place in the storage's GPU resource.
  uint32_t allocatedLevelMask;
  /// Bit n: level n's contents live in a block of its own.
  uint32_t stagedLevelMask;
  /// Levels known to form a consistent chain.
  uint32_t verifiedLevelMask;
  /// Non-zero while the face's mipmaps must be regenerated before the
  /// texture is sampled; mipmap generation clears it.
  uint32_t mipmapRegenerate;
  /// Bit n: level n is to be placed in the GPU surface when it is first
  /// stored (else it gets a system-memory copy).
  uint32_t placeInSurfaceMask;
  uint32_t faceIndex;
  /// maxTextureLevels image pointers in the texture's image block.
  TextureImage** levels;
};

/// An intrusive list link and head.
struct TextureListNode {
  TextureListNode* next;
  TextureListNode* prev;
};

struct TextureObject;

/// The flag bytes of a TextureStorage that tell its two surface lists are
/// non-empty.
constexpr uint32_t kStorageResolvePendingFlag = 2;
constexpr uint32_t kStorageRenderPendingFlag = 3;
/// Set when depth rendered into a single-sampled storage was brought to
/// the storage for an outside reader.
constexpr uint32_t kStorageDepthSyncedFlag = 1;

/// How a texture's storage was last handed to the compute runtime.
enum TextureExportKind : uint32_t {
  kTextureExportNone = 0,
  /// The storage's own allocation, or its plane's.
  kTextureExportOwnBuffer = 1,
  /// The depth plane of a 24-bit depth-stencil storage.
  kTextureExportDepthPlane = 2,
  /// A copy of a 32-bit float depth-stencil storage's two planes, each
  /// texel its depth then its stencil (as a 32-bit word).
  kTextureExportDepthStencilCopy = 3,
};

/// What the first export of a storage decided, kept until the storage's
/// memory is released (retainedResourceRelease).
struct TextureExportState {
  uint32_t kind = kTextureExportNone;
  /// 1 for a colour texture of 2 or more samples.
  uint32_t multisampleColour = 0;
  /// The combined copy handed out for kTextureExportDepthStencilCopy,
  /// made at its first export; owned here.
  GpuResource* copy = nullptr;

  /// Brings the exported memory into the state an outside reader needs:
  /// the access events of the exported plane's tracking, or the combined
  /// copy filled afresh from the planes. False when that copy cannot be
  /// filled.
  bool prepareForAccess(GlContext* ctx, TextureObject& texture);
};

/// Where an external image put a storage's one image inside the buffer it
/// imported: the tile-aligned byte offset and the position inside that
/// tile in texels across and rows down. Unset while the driver laid the
/// storage out itself.
struct ImportedImagePlacement {
  uint8_t placed;
  uint64_t offset;
  uint32_t x;
  uint32_t y;
};

/// The storage of a non-view texture, shared by all views of it.
struct TextureStorage {
  void* sharedMemory;
  void* importedBuffer;
  void* extraBuffers[2];
  /// The first is 1 at creation; the third and fourth tell whether the
  /// two surface lists are non-empty.
  uint8_t flags[4];
  TextureListNode* resolveSurfaces;
  TextureListNode* renderSurfaceList;
  /// The surfaces the CPU pixel path wrote depth or stencil into, each
  /// once, and whether the list is non-empty.
  TextureListNode* cpuWrittenSurfaces;
  uint8_t cpuWrittenPending;
  /// The single allocation when the storage is not split into planes.
  GpuResource* resource;
  /// Set with \c resource by an external image that places its image
  /// away from the buffer's start; cleared when \c resource goes.
  ImportedImagePlacement importedPlacement;
  /// Plane 0 (colour or depth) and plane 1 (stencil): the trackings of a
  /// split storage's depth and stencil, or of a colour storage's one
  /// allocation.
  SurfRes* planes[2];
  uint8_t planeChangedOutside[2];
  /// A split float depth with stencil: the tracking of its 32-bit float
  /// depth over every level, face and layer, laid out as the depth buffer
  /// addresses it. Draws, depth clears, depth copies and depth sampling
  /// use it; plane 0 keeps the levels' whole 8-byte texels, which the CPU
  /// reads and writes (TextureStencilPlanes.h keeps the two in step).
  /// Null for every other storage.
  SurfRes* floatDepthPlane;
  /// The 8-bit stencil a multisample depth-stencil storage's draws render
  /// into, and the 32-bit float depth copy a multisample float depth with
  /// stencil renders its depth into, beside its one allocation
  /// (TextureStencilPlanes.h); null until the texture is attached, and for
  /// every other storage.
  GpuResource* separateStencil;
  GpuResource* depthCopy;
  /// The CPU may map the storage's surface: written from the lockability
  /// rule at every allocation.
  uint8_t lockable;
  uint32_t trailingWords[2];
  uint64_t trailingWide;
  uint32_t trailingWord;
  /// The texture that created the storage.
  TextureObject* owner;
  TextureExportState exportState;

  /// Whether the storage is split: the depth and stencil of a
  /// single-sampled depth-stencil format tracked on two planes, each with
  /// a layout of its own.
  bool splitDepthStencil() const;
  /// Whether the storage's one allocation is a colour tracking's, on
  /// plane 0.
  bool tracksColour() const;
  /// The allocation that holds every level and layer of a storage that is
  /// not split: the storage-wide resource, else the tracked colour
  /// plane's. Null for a split storage or one with no memory.
  GpuResource* wholeResource() const;
};

/// The colour-table record of a texture.
struct TexturePalette {
  GLenum internalFormat;
  int32_t width;
  /// 1 when data is a private allocation.
  int32_t ownsData;
  const PixelFormatDescriptor* format;
  void* data;
};

/// A GL texture object. Created through the texture namespace's factory
/// (createTextureObject), by the view path, or as one of a context's
/// default and built-in textures; its target index never changes.
struct TextureObject : NamedObjectHeader {
  uint8_t isView;
  uint32_t targetIndex;
  int32_t imageUnitBindCount;
  int32_t lastCompleteLevel;
  /// Moves on every storage, image or plane change.
  uint32_t changeCount;
  uint32_t faceCount;
  TextureFace faces[kMaxTextureFaces];

  float lodSwitchPoint;
  float priority;
  int32_t baseLevel;
  int32_t maxLevel;
  int32_t storageLevels;
  int32_t requestedBaseLevel;
  int32_t requestedMaxLevel;
  int32_t viewMinLevel;
  int32_t immutableLevels;
  int32_t viewMinLayer;
  int32_t layerCount;
  uint8_t generateMipmap;
  /// Set while a framebuffer copy defines or fills an image: the
  /// definition step then neither reads the unpack buffer nor uploads.
  uint8_t copyInProgress;
  GLenum depthTextureMode;
  GLenum depthStencilMode;
  /// 0 depth, 1 stencil.
  uint8_t depthStencilPlane;
  /// 0 GL_RED, 1 GL_ALPHA, 2 GL_LUMINANCE, 3 GL_INTENSITY.
  int32_t depthTextureModeIndex;
  /// The layout of the framebuffer last copied into the texture: GL_RGB,
  /// GL_RGBA, or kSwizzleClassOrdinary (none, or another layout). Its
  /// channel selects as a depth texture follow it; a new format forgets it.
  uint32_t copySourceLayout;
  GLenum swizzle[4];
  int32_t cropRect[4];
  /// TextureMemoryLayout.
  int32_t memoryLayout;
  uint8_t sparse;
  int32_t virtualPageSizeIndex;

  SamplerParams sampler;
  TexturePalette palette;
  /// 0: the cached surface state is rebuilt at the next draw.
  uint32_t surfaceStateValid;
  int32_t width, height, depth;
  int32_t widthBlocks, heightBlocks, depthBlocks;
  int32_t samples;
  uint8_t multisample;
  uint8_t fixedSampleLocations;
  GLenum internalFormat;
  /// OpenGL ES: the client type of an unsized internal format.
  GLenum unsizedType;
  uint8_t mipmapFlag;
  /// 0 for rectangle textures, else 1.
  int32_t mipmapTarget;
  int32_t afterMipmapTarget;
  uint8_t immutable;
  /// The third is set when the storage has exactly one level.
  uint8_t storageFlags[3];
  /// 1; 3 for a linear memory layout.
  int32_t tilingMode;
  /// The layout check chose wide (X) tiles for the storage's tiled
  /// layout; tall tiles otherwise.
  uint8_t wideTiles;
  /// 1 or 2: the application asked for a surface the CPU reads and
  /// writes; 0 otherwise.
  uint8_t usageHint;
  /// The last image specified was compressed.
  uint8_t lastImageCompressed;
  /// Non-zero: the surface's layout was fixed from outside and stays
  /// lockable.
  uint8_t fixedLayout;
  /// Non-zero while the GPU storage of a mutable texture holds level 0
  /// alone (a 1D array of large layers); the first level above 0 placed in
  /// it regrows the storage to the whole chain.
  uint8_t singleLevelMode;
  uint8_t tilingFlags[2];
  void* bufferBinding;
  const PixelFormatDescriptor* format;
  const PixelFormatDescriptor* stencilFormat;
  /// faceCount x maxTextureLevels image pointers and records.
  void* imageBlock;
  uint32_t imageBlockWord;
  uint32_t eglImageWords[2];
  int32_t allocatedWidth, allocatedHeight, allocatedDepth;
  GLenum allocatedInternalFormat;
  /// The hardware bookkeeping of the draw-time builders.
  uint32_t hardwareFlags;
  /// 0 other, 1 rectangle, 2 cube.
  uint32_t surfaceKind;
  uint8_t hardwareCache[96];
  uint32_t eglPlaneLayout;
  uint32_t eglLayoutParam;
  void* eglExtraStates;
  TextureObject* eglOwner;
  /// stateStamp of the sampler last found complete (incomplete) with
  /// this texture, or kNoGenerationStamp.
  uint32_t completeSamplerStamp;
  uint32_t incompleteSamplerStamp;
  /// 0 not checked, 1 incomplete, 2 complete.
  int32_t ownParamsCompleteness;
  uint8_t incomplete;
  uint8_t imageUnitMask;
  /// The draw-time sampler check's memo (core/glsl/SamplerBinding.h): the
  /// stateStamp of the sampler state last checked with this texture, the
  /// texture's changeCount then, and the verdict (0 none, 1 unusable,
  /// 2 usable). Written under the texture table's lock.
  uint32_t samplerCheckStamp;
  uint32_t samplerCheckChangeCount;
  uint8_t samplerCheckVerdict;
  /// The format can only be sampled with nearest filtering.
  uint8_t needsNearestFiltering;
  /// The texture's storage could not be validated for sampling: every
  /// draw that samples it fails.
  uint8_t storageValidationFailed;
  /// The application's block that holds the storage of a storage-with-flags
  /// texture, and its size in bytes; null and 0 otherwise.
  void* externalMemory;
  uint64_t externalMemorySize;
  TextureStorage* storage;
  /// The render surfaces of this texture's images.
  TextureListNode renderSurfaces;
  /// Framebuffer slots holding a surface of this texture.
  uint32_t framebufferAttachCount;
  /// Set when a surface with a storage was attached; cleared when an image
  /// could not be given a surface to attach.
  uint8_t attachedWithStorage;
  /// The surface states the texture is sampled through and its cached
  /// sampler pair, kept by the draw-time builders (valid while
  /// surfaceStateValid is set).
  TextureHardwareState hardwareState;

  /// One reference on this texture and, for a view, first on the owner of
  /// its storage (and so along the owner's own chain).
  void addViewChainReference();
  /// Drops what addViewChainReference took; a texture reaching zero is
  /// destroyed.
  void releaseTextureReference(GlContext* ctx);
  /// Atomic decrement only; returns the new count.
  int32_t dropReference();
  /// Marks the texture's state changed for the next draw (flag-word bits
  /// 40 and 50). kInvalidateHardwareState (TextureParameters.h) also drops
  /// the cached surface state and, while image units hold the texture,
  /// marks them changed; kInvalidateCompleteness forgets the completeness
  /// cache so that the next draw checks the texture again.
  void invalidateState(GlContext* ctx, uint32_t flags);
  /// The level check of framebuffer completeness and image copies: whether
  /// \p level of \p face belongs to a consistent chain from the base level.
  /// Immutable textures always pass.
  bool checkLevelForAttachment(const GlContext* ctx, uint32_t level, uint32_t face);
  /// Before \p image is stored at its level: true when it agrees with the
  /// texture's size or (re)defines it (adopting the size), false when it
  /// cannot belong to the texture's chain.
  bool adoptImageSize(const GlContext* ctx, const TextureImage& image);
  /// The texture's internal format, samples and size from \p image and its
  /// level, by the target's rule.
  void adoptBaseImageSize(const TextureImage& image);
  /// Every face's base image has face 0's size, internal format and border
  /// and is square: the cube-map condition of mipmap generation.
  bool isCubeComplete(const GlContext* ctx) const;
  /// The cube-map-array condition of mipmap generation: in OpenGL ES a
  /// texture whose own filters are not all nearest needs a filterable base
  /// format.
  bool canGenerateCubeArrayMipmap(const GlContext* ctx) const;
  /// OpenGL ES: the base image's internal format is filterable; false on
  /// desktop.
  bool isBaseFormatFilterable(const GlContext* ctx) const;
  /// The base image's internal format and client type can be rendered to.
  bool isBaseFormatRenderable(const GlContext* ctx) const;
  /// OpenGL ES: the base image has one of the unsized formats GL_ALPHA,
  /// GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA; false on desktop.
  bool isBaseFormatUnsized(const GlContext* ctx) const;
  /// Face 0's image at the base level; null when the base level lies
  /// beyond the context's levels.
  const TextureImage* baseImage(const GlContext* ctx) const;
  /// Stores the two descriptors; a depth-stencil format sampled in
  /// GL_STENCIL_INDEX mode samples its stencil plane.
  void setFormats(const PixelFormatDescriptor* colourOrDepth,
                  const PixelFormatDescriptor* stencil);
  /// depthStencilPlane again from the current format and depthStencilMode.
  void updateSampledPlane();
  /// The plane the texture samples, 0 depth or 1 stencil: 0 for a storage
  /// of one allocation, else by the format's planes (a depth-stencil
  /// format follows depthStencilPlane).
  uint8_t selectedDepthStencilPlane() const;
  /// True when the batch that last wrote the storage's GPU memory, as the
  /// memory's usage slot of the context's hardware context records it, is
  /// newer than the context's last cache flush: the texture must not be
  /// sampled before the caches are flushed. False without GPU memory or
  /// without a command buffer.
  bool usedSinceLastCacheFlush(const GlContext* ctx) const;
};

/// A GL sampler object: its header and parameters.
struct SamplerObject : NamedObjectHeader {
  SamplerParams params;
};

/// The next stamp of the process-wide counter: 1, 2, ..., 0xFFFFFFFE, 0,
/// 1, ...; never kNoGenerationStamp. Lock-free.
uint32_t nextGenerationStamp();
/// The same on a given counter (tests and benchmarks use their own).
uint32_t nextGenerationStamp(std::atomic<uint32_t>& counter);

/// The texture namespace's create function: a texture for the context's
/// pendingTextureTargetIndex, a view when pendingViewOrigin is set.
/// GL_OUT_OF_MEMORY and null when it cannot be made.
TextureObject* createTextureObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* ops);
/// Frees a texture whose references are gone (a null texture: nothing).
void destroyTextureObject(GlContext* ctx, TextureObject* texture);
/// The parameter and sampler defaults of pendingTextureTargetIndex.
void applyTextureDefaults(GlContext* ctx, TextureObject* texture);
/// The image record of a face and level.
TextureImage* textureImage(const TextureObject* texture, uint32_t face, uint32_t level);
/// Marks \p texture's content changed for \p ctx: its states are built
/// again before the next draw samples it (and before the next dispatch
/// while an image unit holds it).
void raiseTextureDirtyBits(GlContext* ctx, TextureObject* texture);

/// The sampler namespace's create function; GL_OUT_OF_MEMORY and null
/// when it cannot be made.
SamplerObject* createSamplerObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* ops);
void destroySamplerObject(GlContext* ctx, SamplerObject* sampler);

/// One entry of the surface lists of a TextureStorage (resolveSurfaces,
/// renderSurfaceList): the link and the texture-image surface it lists.
/// Nodes are malloc blocks; the storage frees what is left with free().
struct TextureSurfaceListNode {
  TextureListNode link;
  RenderSurface* surface;
};

/// Before the texture behind \p surface is read: takes the storage's resolve
/// list (every surface rendered since the storage's textures last saw it,
/// views' surfaces included) out under surfaceListMutex, clearing the
/// pending flag, then brings each of its surfaces up to date through its
/// storage's sampling sync, without the lock. A surface rendered meanwhile
/// on another thread is listed again. Nothing for a surface without a
/// texture.
void syncAttachmentTextureViews(GlContext* ctx, RenderSurface* surface);
/// The same for a storage: nothing while its pending flag is clear.
void syncTextureStorageSurfaces(GlContext* ctx, TextureStorage* storage);

/// Makes the image at \p face and \p level of the texture bound to the
/// active unit at \p targetIndex undefined again (no size, GL_RGBA, the
/// placeholder format) and moves the texture's change count.
void resetBoundTextureImage(GlContext* ctx, uint32_t targetIndex, uint32_t face, uint32_t level);

/// A 1 x 1 texture of the driver's own (name kBuiltinTextureName), or null
/// with GL_OUT_OF_MEMORY.
TextureObject* createBuiltinTexture(GlContext* ctx, uint32_t targetIndex, GLenum internalFormat,
                                    const PixelFormatDescriptor* format, ObjectFactoryOps* ops);
/// The texture sampled in place of one that cannot be: the RGBA32UI dummy
/// for integer formats, else the R32F one; cube-map-array shaped for cube
/// and cube-array targets. Falls back to a default texture when the dummy
/// cannot be made.
TextureObject* getDummyTexture(GlContext* ctx, uint32_t targetIndex, bool integer);

/// The memory-management formats of the dummies' surfaces: 32-bit float
/// red and 128-bit unsigned integer RGBA.
constexpr int32_t kBuiltinFloatResourceFormat = 184;
constexpr int32_t kBuiltinIntegerResourceFormat = 219;

/// The GPU memory of a built-in texture: a one-level, one-layer 1 x 1
/// surface, cube shaped when \p cube, in the integer or the float format,
/// on the context's kernel device. Null when the device refuses it.
GpuResource* allocateBuiltinTextureResource(GlContext* ctx, bool cube, bool integer);

/// Allocates the GPU memory of a built-in texture's surface. Null when it
/// cannot.
using BuiltinResourceAllocator = GpuResource* (*)(GlContext* ctx, bool cube, bool integer);
/// Installs the allocator and returns the previous one. The driver installs
/// allocateBuiltinTextureResource at load; until then (the context layer on
/// its own, without a device to place surfaces on) built-in textures get no
/// GPU memory.
BuiltinResourceAllocator setBuiltinResourceAllocator(BuiltinResourceAllocator allocator);

} // namespace qa
