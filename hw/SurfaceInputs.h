//===- hw/SurfaceInputs.h - What the surface encoders read of GL objects --===//
//
// The surface encoders and the access preparation sit below the GL objects
// they describe, so they read them through these records: the fields of a
// pixel-format descriptor, of a texture's image layout, of the part of a
// texture an access names, of a render surface and of the storage behind
// it. The resource code fills them from its objects (or keeps them beside
// them); nothing here owns what it points at.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct SurfRes;
struct ColorAuxRecord;

/// FormatId of a descriptor without a surface layout.
constexpr uint16_t kNoLayoutFormatId = 0xFFFF;

/// The fields of a pixel-format descriptor the encoders read.
struct PixelFormatFields {
  /// GL base format and component type.
  uint16_t baseFormat;
  uint16_t componentType;
  uint8_t redBits, greenBits, blueBits, alphaBits;
  /// 0 for compressed formats.
  uint8_t bitsPerPixel;
  /// The compression block; 0 for uncompressed formats.
  uint8_t blockWidth, blockHeight;
  /// The surface layout, or kNoLayoutFormatId.
  uint16_t formatId;
  /// The primary hardware surface format and its linear-encoding twin.
  uint16_t primaryFormat;
  uint16_t linearFormat;
};

/// Where one image (a layer of one face and level) lies in its allocation:
/// a byte offset and an x (bytes) and y (rows) offset from it.
struct ImageOffsetRecord {
  uint32_t byteOffset;
  uint32_t x;
  uint32_t y;
};

/// The layer records of one face and level of a texture.
struct TextureImageLayout {
  const ImageOffsetRecord* layers;
  uint32_t layerCount;
};

/// One entry of the coordinate list an internal blit attaches to a texture
/// around a surface-state build: the first pair is the render side's, the
/// second the sampling side's.
struct BlitCoordinatePair {
  float first[2];
  float second[2];
};
constexpr uint32_t kBlitCoordinateEntries = 3;

/// The fields of a texture object the encoders and preparations read.
struct TextureSurfaceFields {
  /// faceCount x levelCount image layouts, face by face; null: none.
  const TextureImageLayout* images;
  uint32_t faceCount;
  uint32_t levelCount;
  /// The plane surfaces of a storage taken from an external image (the
  /// primary one set marks such a texture): their allocations.
  GpuResource* planeSurfaces[2];
  /// The SurfRes of each plane of a split storage (null: none).
  SurfRes* planes[2];
  /// The plane the texture is currently accessed through (0 or 1).
  uint32_t selectedPlane;
  /// kBlitCoordinateEntries entries while an internal blit has attached
  /// them, else null.
  BlitCoordinatePair* blitCoordinates;
  const PixelFormatFields* format;
  /// The GL texture object the record describes, handed back to the
  /// context's sampling sink after a delivery (null: none).
  void* owner;
};

/// The layer record of face, level and layer; null when the texture has no
/// such image.
const ImageOffsetRecord* textureLayerRecord(const TextureSurfaceFields& texture, int32_t face, int32_t level,
                                            int32_t layer);

/// The SurfRes of the texture's current plane, or null.
SurfRes* currentPlaneSurfRes(const TextureSurfaceFields& texture);

/// The part of a texture an access names.
struct SurfaceSubresource {
  int32_t level;
  int32_t face;
  int32_t layer;
  /// The texture's depth or layer count.
  uint16_t depth;
  const TextureSurfaceFields* texture;
  /// The access covers a range of layers.
  uint8_t layered;
  /// First layer and layer count minus one of the range (11 bits each).
  uint32_t firstLayer;
  uint32_t layerCountMinusOne;
};

/// The prepared records of a storage-backed render surface.
struct SurfaceStorageFields {
  /// The allocation behind the storage (getDeviceResource); null: none.
  GpuResource* deviceResource;
  /// The five prepared SurfaceStates.
  SurfaceState preparedStates[5];
  /// The three states the colour fast clears and resolves bind: each
  /// carries the aux record's clear colour, and the third the multisample
  /// control format of a multisampled surface.
  SurfaceState clearTargetStates[3];
  DepthBufferCommand preparedDepth;
  ClearParamsCommand preparedClear;
  /// The separate stencil allocation and the second extra allocation.
  GpuResource* stencilAllocation;
  GpuResource* extraAllocation;
  /// The float depth copy the depth buffer lies over instead of the
  /// image (its pitches with it); null: the image itself.
  GpuResource* depthAllocation;
  /// preparedDepth with the depth copy's row pitch and slice distance,
  /// written whenever the depth buffer is laid over the copy: every
  /// command that names the copy (draws, clears, depth operations) takes
  /// this one.
  DepthBufferCommand depthOverCopy;
  uint8_t isDepth;
};

/// The value no tracking generation takes: a cache entry stamped with it
/// was never built.
constexpr uint32_t kNoCachedGeneration = 0xFFFFFFFFu;

/// One cached SurfaceState of a render surface, the stamp (the tracking's
/// generation) it was built at and the sRGB-write byte it was built with.
struct CachedSurfaceState {
  SurfaceState state;
  uint32_t stamp;
  uint8_t srgbWrite;
};

/// One cached pair of depth commands and the stamp it was built at.
struct CachedDepthCommands {
  DepthBufferCommand depth;
  ClearParamsCommand clear;
  uint32_t stamp;
};

/// The render-surface state block, owned by its render surface and
/// 16-byte aligned: the render-target state of binding type 0 (entry 0 of
/// states, with the sRGB-write byte it was built with), then the parts the
/// surface lookups fill: the sampling state and the depth commands of
/// depth kinds 0 and 1. Each part is valid while its stamp equals the
/// tracking's generation.
struct alignas(16) RenderSurfaceStateBlock {
  CachedSurfaceState states[2];
  CachedDepthCommands depth[2];
};

/// The stamp a cleared block carries in every part: chosen once for the
/// process, and never a tracking's generation (the generations skip it),
/// so that a fresh block is never taken as built.
uint32_t renderSurfaceBlockStamp();

struct RenderSurfaceFields;

/// Points \p surface at a new zero-filled block stamped as never built;
/// the block it pointed at before, if any, is freed. False, the surface
/// left without a block, when no memory is left.
bool initRenderSurfaceBlock(RenderSurfaceFields& surface);
/// Zero-fills the block of \p surface and stamps it as never built
/// (nothing without a block).
void clearRenderSurfaceBlock(RenderSurfaceFields& surface);
// A block is freed with freeAligned16 (hw/HardwareContextInit.h).

/// The fields of a render surface (a renderbuffer or a framebuffer
/// attachment) the preparations read.
struct RenderSurfaceFields {
  const SurfaceSubresource* subresource;
  /// Exactly one of the two backs an allocated surface.
  SurfaceStorageFields* storage;
  SurfRes* surfRes;
  /// The event mask of the surface's SurfRes machine: bit k - 2 set means
  /// event k is wanted. Null: no event is wanted.
  const uint32_t* eventMask;
  /// The surface's state block; null: nothing is cached, every state is
  /// built when asked for.
  RenderSurfaceStateBlock* stateBlock;
  /// The colour aux record the surface's states carry; null: none.
  ColorAuxRecord* colorAux;
  /// The window-system buffer record of a surface without storage: its
  /// kind and count (kind 0: none).
  uint32_t drawableKind;
  uint32_t drawableCount;
  /// The surface waits on its texture storage's resolve list.
  uint8_t pendingResolve;
  /// The texture behind the surface has the primary two-plane YUV layout:
  /// its render target is the luma plane.
  uint8_t primaryYuvLayout;
};

/// The window-system buffer kind whose surfaces are resolve-tracked while
/// fewer than two buffers share it.
constexpr uint32_t kResolveTrackedDrawableKind = 4;

/// True when the resolves of \p surface are tracked: it has a storage, or
/// its window-system buffer record is of the tracked kind and count.
inline bool isResolveTracked(const RenderSurfaceFields& surface) {
  return surface.storage || (surface.drawableKind == kResolveTrackedDrawableKind && surface.drawableCount < 2);
}

/// The resource that backs an attachment: the storage's allocation, else
/// the SurfRes main binding's.
GpuResource* getPrimaryResource(const RenderSurfaceFields& surface);

} // namespace qa
