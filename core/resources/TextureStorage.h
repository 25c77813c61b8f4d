// Immutable texture storage: the size and format checks every storage entry
// point shares, the cores of the single-sampled and multisampled forms, and
// the one allocation they and texture views end in. Allocation fixes a
// texture's format, size, level count and sample count for good: it fills
// every image record of every face and level, places the storage in GPU
// memory and marks the texture immutable. Callers hold the texture name
// table's lock from the look-up of the texture to the end of the call.
#pragma once

#include "memory/ResourceInfo.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct KernelBuffer;
struct TextureStorage;
struct TextureExportState;
struct PixelFormatDescriptor;
struct TextureImage;
struct TextureObject;

/// The allocation parameters after the width.
struct StorageRequest {
  int32_t height;
  int32_t depth;
  int32_t levels;
  /// Levels of the underlying storage; levels except for views.
  int32_t storageLevels;
  int32_t samples;
  uint8_t fixedSampleLocations;
  /// Outside memory of the storage-with-flags family; null otherwise.
  void* externalMemory;
  uint64_t externalMemorySize;
  uint32_t memoryLayout;
};

/// Bits of one compression block of a compressed row: 64 for the
/// half-block formats, 128 for every other.
uint32_t compressedBlockBits(const PixelFormatDescriptor& format);

/// The shape a texture storage is laid out with.
struct TextureLayoutRequest {
  /// A TextureTargetIndex; a proxy is laid out as its real target.
  uint32_t targetIndex;
  int32_t width;
  int32_t height;
  /// Slices of a 3D texture, layers of an array (six per cube-map-array
  /// layer), else 1.
  int32_t depth;
  int32_t levels;
  /// 0 or 1 for single-sampled storage.
  int32_t samples;
  /// A linear layout instead of the tiled one.
  bool linear;
  /// Wide (X) tiles instead of tall ones for the tiled layout.
  bool wideTiles;
};

/// The memory-management description of a texture storage of that shape
/// in \p format: the one description every storage and every storage size
/// computation is laid out from, so that a size computed ahead is the size
/// the storage takes. Format 0 when no layout format has the texel size.
HvqResourceDesc describeTextureLayout(const TextureLayoutRequest& request, const PixelFormatDescriptor& format);

/// The size checks of the single-sampled storage calls, in order: counts
/// and sizes below 1, the target's size limit, the cube and cube-array
/// shapes, the level count against the largest dimension, the unsized and
/// stencil-only formats. A 1D array's height becomes its depth (the layer
/// count) and its height 1. The GL error, or 0.
GLenum validateTexStorageSize(GlContext* ctx, uint32_t targetIndex, int32_t& levels,
                              GLenum& internalFormat, int32_t& width, int32_t& height,
                              int32_t& depth);

/// Validates and allocates single-sampled storage; records the GL error.
void texStorageCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex,
                    int32_t levels, GLenum internalFormat, int32_t width, int32_t height,
                    int32_t depth, void* externalMemory, uint64_t externalMemorySize,
                    uint32_t memoryLayout);

/// The same for the multisample targets: one level of \p samples samples.
void texStorageMultisampleCore(GlContext* ctx, TextureObject* texture, GLenum target,
                               uint32_t targetIndex, int32_t samples, GLenum internalFormat,
                               int32_t width, int32_t height, int32_t depth,
                               uint8_t fixedSampleLocations, void* externalMemory,
                               uint64_t externalMemorySize, uint32_t memoryLayout);

/// The common allocation; records its GL errors. A real target that fails
/// (GL_OUT_OF_MEMORY also when the images cannot be placed in the memory
/// it got, which is then given back) keeps reset images, no allocated
/// levels and stays mutable; a proxy never keeps storage and
/// fails silently with every image zeroed. True when the texture (or the
/// proxy) took the storage.
bool allocateImmutableStorage(GlContext* ctx, TextureObject* texture, GLenum target,
                              uint32_t targetIndex, GLenum internalFormat, int32_t width,
                              StorageRequest request);

/// The size test of a level-0 image against the context's limits for the
/// texture's target: GL_INVALID_VALUE above them (depth against the layer
/// limit for array targets), else 0. Within the limits the bytes of every
/// level fit the 64-bit sizes of the layout.
GLenum checkTextureStorageSize(const GlContext* ctx, const TextureObject* texture,
                               const TextureImage& image);

/// The tiling preference of a mutable texture's storage, chosen before
/// its layout is checked (the texture has no surface yet): tall tiles,
/// unless "OGL_tileXForceTexturesNoLossless" asks for wide (X) tiles for
/// textures without lossless compression, which a texture without a
/// surface is. A texture in the application's memory keeps the layout it
/// was given.
void chooseTextureTiling(TextureObject* texture);

/// Whether the device can lay out a storage for \p texture, shaped by its
/// level-0 image \p base (its chain length counted) as a texture of target
/// index \p targetIndex (a proxy's own), in \p format: false when the
/// layout fails or leaves no main surface. Allocates nothing.
bool textureStorageLayoutFits(const TextureObject* texture, uint32_t targetIndex, const TextureImage& base,
                              const PixelFormatDescriptor& format);

/// Results of the storage allocations.
enum TextureStorageStatus : int32_t {
  StorageAllocated = 0,
  /// The memory was made but could not be attached to the texture.
  StorageNotAttached = 1,
  StorageFailed = 2,
  /// Over the memory budget or out of memory, after one retry.
  StorageOutOfMemory = 3,
};

/// Records the allocated size of the texture (the snapshot the sampling
/// check compares with), marks its surface state stale and places the
/// storage of all its levels, described from \p base, in GPU memory: one
/// allocation, except for single-sampled depth-stencil formats, whose
/// depth and stencil planes are allocated apart (GL_DEPTH_COMPONENT24 or
/// GL_DEPTH_COMPONENT32F, and GL_STENCIL_INDEX) and tracked on the
/// storage's two planes. A failed plane drops both. The status.
int32_t allocateTextureStorage(GlContext* ctx, TextureObject* texture, const TextureImage& base);

/// The GPU memory of \p texture's storage laid out for \p format, attached
/// to the storage: as its one resource for \p plane -1, else tracked on
/// that plane. The status.
int32_t createTextureStorageResource(GlContext* ctx, TextureObject* texture, const TextureImage& base,
                                     const PixelFormatDescriptor& format, int32_t plane);

/// A kernel buffer laid out by \p desc on the context's device, named
/// \p name, taken from the buffer manager's reuse cache when \p reuse
/// allows it and the reuse bit of OGL_enableAllocationReuse is set. An
/// allocation refused for lack of memory is tried once more after the
/// context's batch was submitted, so that buffers the GPU still held can
/// go. Null with StorageOutOfMemory or StorageFailed in \p status; no GL
/// error is recorded.
KernelBuffer* allocateTextureKernelBuffer(GlContext* ctx, HvqResourceDesc& desc, const char* name, bool reuse,
                                          int32_t& status);

/// The resource of a texture storage laid over \p source's memory: a
/// second kernel buffer on the same object with a copy of its layout, so
/// that the texture reads and writes the pixels \p source holds, where it
/// holds them. The object lives while either buffer does; releasing the
/// texture drops only its own buffer. Null with the status when it cannot
/// be made. A storage allocation of \p ctx takes this form while
/// cmaaAliasStorage(ctx) names a resource.
GpuResource* aliasStorageResource(GlContext* ctx, const GpuResource& source, int32_t& status);

/// Forgets what the storage's first export decided.
void retainedResourceRelease(TextureExportState& state);

/// Drops the two plane trackings of a split storage and the memory they
/// hold, the separate stencil and depth copy of a multisample one, and the
/// export state that described them.
void releaseTexturePlanes(TextureStorage& storage);

/// Makes the GPU memory of a texture's storage from its level-0 image,
/// laid out for \p format; null with the status when it cannot.
using TextureStorageAllocator = GpuResource* (*)(GlContext* ctx, const TextureObject* texture,
                                                 const TextureImage& base,
                                                 const PixelFormatDescriptor& format, int32_t& status);
/// The allocator installed from the start: one buffer of the layout on the
/// context's kernel device (allocateTextureKernelBuffer, reuse allowed),
/// or over the texture's own memory when it has some.
GpuResource* allocateTextureStorageResource(GlContext* ctx, const TextureObject* texture,
                                            const TextureImage& base, const PixelFormatDescriptor& format,
                                            int32_t& status);
/// Installs an allocator and returns the previous one (tests of the
/// context layer on its own, whose device places no memory, install theirs).
TextureStorageAllocator setTextureStorageAllocator(TextureStorageAllocator allocator);

} // namespace qa
