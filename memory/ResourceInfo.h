//===- memory/ResourceInfo.h - Resource descriptions and infos --*- C++ -*-===//
//
// Every GPU allocation of the driver is described by an HvqResourceDesc and
// laid out into an HvqResourceInfo by createHvqResourceInfo: validation, the
// main surface, plane copies, the auxiliary surface and system-memory
// resources. The info then answers every later question about the
// allocation. This header states the records and the creation, cloning and
// destruction contract; the accessors live beside the texture calculator.
//
// Result codes of the library: 0 success, 1 the layout does not fit (size,
// pitch or alignment limits), 2 the description is invalid or its type is
// refused. Creation functions return null on any failure.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_RESOURCEINFO_H
#define QA_MEMORY_RESOURCEINFO_H

#include "memory/ResourceFlags.h"

#include <cstdint>

namespace qa {

struct HvqGlobalContext;
struct HvqSysMemShare;

/// Result codes of the library's operations.
enum HvqResult : int32_t {
  HvqSuccess = 0,
  HvqDoesNotFit = 1,
  HvqInvalid = 2,
};

/// Resource types. Values 8 to 30 are special kinds used by number: 8-10, 19,
/// 20, 22, 25 and 30 are laid out as 2D, 11-18, 21, 23, 24, 26 and 27 as
/// buffers; 0, 7, 28, 29 and above 30 are refused by the layout.
enum HvqResourceType : int32_t {
  ResourceInvalid = 0,
  Resource1D = 1,
  Resource2D = 2,
  Resource3D = 3,
  ResourceCube = 4,
  ResourceBufferShaped = 5,
  ResourceBuffer = 6,
};

/// The library's format id, valid from 1 to 395 (0 holds no format).
using HvqFormat = int32_t;
inline constexpr HvqFormat HvqFormatCount = 396;

/// Cache-policy row of a resource, 0 to 332.
using HvqResourceUsage = uint32_t;
inline constexpr uint32_t HvqResourceUsageCount = 333;

struct HvqResourceInfo;

/// What a caller asks for. Read only by creation (which sets
/// placedInCallerMemory in flags when placement is given).
struct HvqResourceDesc {
  HvqResourceType type;
  HvqFormat format;
  HvqResourceFlags flags;
  uint32_t msaaLayout;     ///< multisample layout selector; 0 for none
  uint32_t samples;        ///< sample count; 0 is taken as 1
  HvqResourceUsage usage;  ///< cache-policy row
  uint64_t width;          ///< pixels (bytes for buffers of 8-bit format)
  uint32_t height;
  uint32_t depth;
  uint32_t maxLod;         ///< index of the last mip level
  uint32_t arraySize;
  uint32_t baseAlignment;  ///< requested allocation alignment
  uint32_t overridePitch;  ///< pitch used instead of the computed one (useOverridePitch)
  int32_t clientTag;       ///< kept in the info after a successful layout
  uint64_t sysMemAddress;  ///< caller memory for externalMemory, or 0
  uint64_t sysMemSize;     ///< its size in bytes, or 0
  uint32_t layoutHint;     ///< copied into the texture info
  HvqResourceInfo *placement; ///< build the info in this caller memory, or null
};

/// One laid-out surface. The description fields come first; the layout
/// calculator fills the fields from arraySpacingLod0 to the plane block.
struct HvqTextureInfo {
  HvqResourceType type;
  HvqFormat format;
  int32_t bitsPerPixel;    ///< from the format table
  HvqResourceFlags flags;
  uint64_t baseWidth;
  uint32_t baseHeight;
  uint32_t depth;
  uint32_t maxLod;
  uint32_t arraySize;
  HvqResourceUsage usage;
  uint32_t msaaLayout;
  uint32_t samples;        ///< 1, 2, 4, 8 or 16

  // Alignment group (copied as one block for plane copies).
  uint8_t arraySpacingLod0;
  uint32_t baseAlignment;  ///< allocation alignment (input, raised by the layout)
  uint32_t horizontalAlignment; ///< pixels
  uint32_t verticalAlignment;   ///< rows
  uint32_t depthAlignment;
  uint32_t mipTailStartLod;     ///< all ones: no mip tail
  int32_t reservedLod;          ///< set to -1 by the layouts of families 9-11
  uint32_t arrayPitchRows;      ///< distance between array slices in rows

  uint64_t pitch;          ///< row pitch in bytes
  uint64_t overridePitch;
  uint64_t size;           ///< surface size in bytes
  uint64_t extraBlockSize; ///< auxiliary info only: size of the extra block at its end
  uint64_t sizeBeforeExtraBlock; ///< auxiliary info only: offset of that block
  uint64_t lockSlicePitch;

  /// The offset area: renderSlicePitch then lodOffset[0..14] (byte offset of
  /// each LOD inside slice 0). Planar surfaces keep plane offsets here:
  /// planeX[p] (bytes) in entry p and planeY[p] (rows) in entry 4 + p.
  union {
    struct {
      uint64_t renderSlicePitch;
      uint64_t lodOffset[15];
    };
    struct {
      uint64_t planeX[4];
      uint64_t planeY[4];
    };
    uint64_t offsetArea[16];
  };

  int32_t tileMode;        ///< index into the global tile-mode table
  uint32_t tilingKind;     ///< 0x2 stencil, 0x4 wide, 0x8 tall/tiled-resource, 0x10 linear

  // In-allocation plane block.
  uint32_t auxPlaneRows0;
  uint32_t auxPlaneRows1;
  uint32_t auxPlaneOffset0;
  uint32_t auxPlaneOffset1;
  uint32_t auxPlaneRows;
  uint32_t auxPlaneSize;

  uint32_t layoutHint;     ///< from the description
  uint8_t libraryAllocatesSysMem; ///< externalMemory without caller memory
  uint8_t sysMemPageAligned;      ///< caller memory starts and ends on 4 KiB, or library memory
};

/// The layout record of one GPU allocation. Flat data, so that callers can
/// embed it (placement) and cloning is a few block copies.
struct HvqResourceInfo {
  int32_t clientType;      ///< copied from the global context
  HvqTextureInfo main;     ///< the surface itself
  HvqTextureInfo aux;      ///< auxiliary surface, used with separateAux
  HvqTextureInfo planes[3]; ///< plane copies, used with separatePlanes
  int32_t clientTag;
  uint64_t sysMemAddress;  ///< caller address (all-ones upper half stored cleared)
  uint64_t sysMemBlock;    ///< start of the system memory used
  uint64_t sysMemAligned;  ///< sysMemBlock aligned
  uint64_t sysMemSize;     ///< bytes available at sysMemBlock
  uint8_t ownsSysMem;      ///< 1 when the library allocated sysMemBlock for this info
  HvqGlobalContext *globalContext;
  /// Reference on library-allocated system memory. The allocating info and
  /// every clone of it hold one; the memory goes with the last holder.
  HvqSysMemShare *sysMemShare;
};

/// Lays \p desc out and returns the new info, or null on any failure. With
/// desc.placement set, the info is built there and placedInCallerMemory is
/// set in desc.flags.
HvqResourceInfo *createHvqResourceInfo(HvqResourceDesc &desc);

/// Releases an info: in-place infos are cleared and their memory stays the
/// caller's; heap infos are freed. System memory goes with its last holder.
void destroyResourceInfo(HvqResourceInfo *info);

/// Clears an in-place info (clientType, both texture infos and every field
/// from clientTag on), releasing its hold on library system memory.
void clearResourceInfoInPlace(HvqResourceInfo &info);

/// A heap copy of \p info without the plane copies, or null when memory is
/// exhausted. The clone shares the source's system memory (it holds its own
/// reference on library memory) but is never its allocator (ownsSysMem 0).
HvqResourceInfo *cloneResourceInfo(const HvqResourceInfo &info);

/// Size in bytes of an HvqResourceInfo, for callers that provide placement.
uint32_t getResourceInfoSize();

/// Takes the description over into info.main (and aux); false when the
/// description cannot be taken (format out of range, auxiliary refused).
bool initFromDesc(HvqResourceInfo &info, const HvqResourceDesc &desc);

/// Validates and lays out \p info from \p desc. On a non-zero result the
/// texture infos, clientType and every field from clientTag on are zeroed.
int32_t layoutResourceInfo(HvqResourceInfo &info, HvqGlobalContext *ctx,
                           const HvqResourceDesc &desc);

/// Lays a resource out in caller memory that is not page aligned: 0, or 1
/// when the caller's memory is too small.
int32_t layoutInSystemMemory(HvqResourceInfo &info);

/// With \p get returns flag 9.6; otherwise stores bit 0 of \p value there and
/// returns \p value.
uint8_t getOrSetFlag9_6(HvqResourceInfo &info, bool get, uint8_t value);

/// Always 0.
int32_t defaultQuery(const HvqResourceInfo &info);

} // namespace qa

#endif // QA_MEMORY_RESOURCEINFO_H
