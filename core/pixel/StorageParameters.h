// Texture storage in application memory: the layout a storage-with-flags
// texture takes, computed ahead so that the application can allocate and
// fill the block the storage then lives in. The query and the storage calls
// compute it through calculateStorageParameters, which lays the storage out
// from the same description the allocation uses: the size reported is the
// size the storage takes.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct HvqResourceInfo;
struct PixelFormatDescriptor;

/// The values the storage-parameter query reports, always as 64 bits.
enum StorageParameterName : uint32_t {
  StorageSize = 0x6020,
  StorageAlignment = 0x6021,
  StorageRowPitch = 0x6022,
  StorageArrayStride = 0x6023,
  StorageHorizontalAlignment = 0x6024,
  StorageVerticalAlignment = 0x6025,
};

/// The only flags value the family accepts: the storage lives in the
/// application's block.
constexpr uint32_t kStorageInApplicationMemory = 0x400;

/// The texture memory layouts a storage can ask for.
constexpr uint32_t kLargestMemoryLayout = 2;

/// The request of one layout computation. samples is rounded in place to
/// the count the storage gets; for a one-dimensional array the layer count
/// comes in height and moves to depth.
struct StorageParameterRequest {
  GLenum target;
  int32_t samples;
  uint32_t targetIndex;
  int32_t levels;
  GLenum internalFormat;
  int32_t width;
  int32_t height;
  int32_t depth;
  uint32_t flags;
  /// The caller's memory layout, checked in every case.
  uint32_t memoryLayout;
  /// The storage call of the shape hands memoryLayout on to the storage;
  /// the others store with the default layout, and so are computed with it.
  bool keepsMemoryLayout;
};

/// The static layout record of a target index.
struct TargetLayoutInfo {
  /// 1 one-dimensional, 2 two-dimensional, 3 three-dimensional, 4 cube.
  uint8_t dimension;
  uint8_t secondCode;
  uint8_t faceCount;
  bool array;
  bool multisample;
};

/// The record of \p targetIndex; null for the buffer target and indices
/// above the last.
const TargetLayoutInfo* getTargetLayoutInfo(uint32_t targetIndex);

/// The tiling the memory layout asks for: 1 for depth formats, 2 linear,
/// 3 linear CPU-cached, 0 the default.
uint32_t selectTilingRequest(uint32_t memoryLayout, GLenum internalFormat);

/// Whether the storage-with-flags family takes \p internalFormat with the
/// descriptor the format choice gave it.
bool isStorageWithFlagsFormatSupported(GLenum internalFormat, const PixelFormatDescriptor& descriptor);

/// The layout of a storage of that shape, the one the allocation builds for
/// it (no memory is allocated); null with \p status set when the
/// memory-management library refuses it. The caller destroys it.
HvqResourceInfo* buildTextureResourceInfo(GlContext* ctx, const StorageParameterRequest& request,
                                          const PixelFormatDescriptor& descriptor, int& status);

/// Validates the request as the storage does and writes the value of each
/// of the \p count names into \p values (a name outside the table leaves its
/// slot alone). False after recording the error, without writing anything.
bool calculateStorageParameters(GlContext* ctx, StorageParameterRequest& request, const uint32_t* names,
                                uint32_t count, uint64_t* values);

} // namespace qa
