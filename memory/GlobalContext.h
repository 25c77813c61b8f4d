//===- memory/GlobalContext.h - Process-wide memory-library state -*- C++ -*-===//
//
// The memory-management library keeps all of its platform knowledge in one
// process-wide record, the HvqGlobalContext. Device initialisation fills it
// through HvqInitGlobalContext with copies of the platform, SKU, workaround
// and GT records; the context then derives the per-family parameters, the
// shared cache policy and the shared texture calculator. Every library
// operation reaches it through one global pointer.
//
// This header also holds the small functions other subsystems call directly:
// the address-type bit of GPU commands, the format-class predicates, the
// plane count, the compression block in tiles, the kernel tiling and caching
// set-up of a buffer, and the format of a compressed-format kind.
//
// Threads: initialisation and release must not overlap each other or
// resource creation; afterwards every operation only reads the context.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_GLOBALCONTEXT_H
#define QA_MEMORY_GLOBALCONTEXT_H

#include "device/PlatformRecords.h"
#include "memory/CachePolicy.h"
#include "memory/PlatformParameters.h"
#include "memory/ResourceInfo.h"

#include <atomic>
#include <cstdint>

namespace qa {

class HvqTextureCalc;

/// The process-wide record of the memory-management library.
struct HvqGlobalContext {
  int32_t clientType;  ///< kind of client that initialised the library (the driver: 1)
  PLATFORM platform;   ///< its eRenderCoreFamily selects everything family-dependent

  // Per-family parameters.
  HvqResourceRestrictions restrictions[HvqRestrictionCount];
  HvqAlignmentTriple controlSurfaceAlign;
  HvqAlignmentTriple compressedAlign;
  HvqAlignmentTriple hierDepthAlign;
  HvqAlignmentTriple depth16Align;
  HvqAlignmentTriple depth16MsaaAlign;
  HvqAlignmentTriple stencilAlign;
  HvqAlignmentTriple paddedFormatAlign;
  HvqAlignmentTriple specialAlign;
  HvqAlignmentTriple defaultAlign;
  HvqTileModeEntry tileModes[HvqTileModeCount];
  /// Platform-description words no operation of the library reads.
  uint32_t descriptionWord0; ///< 32; 16 with WaBit126_7
  uint32_t descriptionWord1; ///< 1 MiB
  uint32_t descriptionWord2; ///< 12
  uint32_t descriptionWord3; ///< 0xFFFFF000
  uint32_t descriptionWord4; ///< never written
  uint32_t descriptionWord5; ///< 4096
  uint32_t maxMipLevels;     ///< highest permitted maxLod of a resource
  uint32_t descriptionWord6; ///< 8 MiB
  HvqFormatEntry formats[HvqFormatCount]; ///< entry 0 holds no format
  uint32_t planarTileRowAlign; ///< plane row alignment before a planar surface may tile
  uint32_t alignmentOverride[2]; ///< horizontal, vertical alignment for overrideAlignment
  /// The platform's largest main-plus-auxiliary size. A resource's own limit
  /// may be larger: use getMaxAllocationSize(flags), never this alone.
  uint64_t maxAllocationSize;
  uint32_t descriptionWord7; ///< per-family value; not read

  HvqTextureCalc *textureCalc; ///< shared layout calculator of this family
  SkuFeatureTable sku;
  WaTable wa;
  GtSystemInfo gt;
  HvqCachePolicyEntry cachePolicyTable[HvqResourceUsageCount];
  HvqControlDescriptor controlTable[HvqControlTableCapacity];
  uint32_t controlTableCount; ///< used entries of controlTable
  HvqCachePolicy *cachePolicy; ///< shared cache-policy object
};

namespace detail {
extern HvqGlobalContext *globalContextPointer;
} // namespace detail

/// The library's global context, or null before HvqInitGlobalContext.
inline HvqGlobalContext *hvqGlobalContext() { return detail::globalContextPointer; }

/// Users of the shared cache-policy object and texture calculator. Changed
/// only with atomic read-modify-write operations.
std::atomic<uint32_t> &cachePolicyUserCount();
std::atomic<uint32_t> &textureCalcUserCount();

/// Fills the global context for one device. 0 on success, 1 when no
/// cache-policy object could be obtained (render-core families below 12).
int32_t HvqInitGlobalContext(const SkuFeatureTable *sku, const WaTable *wa, const GtSystemInfo *gt,
                             int32_t clientType, PLATFORM platform);

/// Drops this user's reference on the shared cache policy and texture
/// calculator; the last user destroys each. Never clears the context.
void releaseHvqGlobalObjects();

/// The largest main-plus-auxiliary size of one resource: the platform's
/// limit, or 2^40 for a resource with size64K on render-core families above
/// 11. One resource's flags never change another's limit.
uint64_t getMaxAllocationSize(const HvqGlobalContext &ctx, const HvqResourceFlags &flags);

/// The one-bit address-type field of command dwords that carry a memory
/// address. When \p out is given, its bit 0 is replaced by the result.
bool computeUsageCacheBit(int32_t accessKind, int32_t usageKind, uint8_t *out);

/// Fixed format-id sets.
bool isTwoPlaneFormat(HvqFormat format);
bool isPaddedFormat(HvqFormat format);
bool isPlanarFormat(HvqFormat format);
bool isPitchAlignedTwoPlaneFormat(HvqFormat format);
/// True for ids 1 to 395 whose format entry has the compressed bit.
/// Inline: every surface-state layout query asks it.
inline bool isCompressedFormat(HvqFormat format) {
  const HvqGlobalContext *ctx = hvqGlobalContext();
  if (!ctx || format < 1 || format >= HvqFormatCount)
    return false;
  return ctx->formats[format].flags & HvqFormatCompressed;
}

/// 3 for three-plane formats, 2 for two-plane formats, 1 otherwise.
int32_t getPlaneCount(HvqFormat format);

/// The compression block of a texture with a control surface, in tiles.
/// False (both 0) for element sizes other than 8-128 bits and for tilings
/// other than tiledTall, tiled64K and linear.
bool getCompressionBlockInTiles(const HvqTextureInfo &texture, uint32_t &widthInTiles,
                                uint32_t &heightInTiles);

/// Kernel calls applyBufferTilingAndCaching makes on a buffer object; the
/// kernel layer fills them from its DRM library table.
struct HvqKernelBufferCalls {
  int (*setTiling)(void *buffer, uint32_t *tilingMode, uint32_t pitch);
  int (*ioctl)(int fd, unsigned long request, void *arg);
};

/// Applies the resource's tiling and caching to a kernel buffer: 0, or the
/// first failing call's result.
int32_t applyBufferTilingAndCaching(uint32_t fd, void *buffer, uint32_t bufferHandle,
                                    const HvqResourceInfo &info, bool cachingSupported,
                                    const HvqKernelBufferCalls &calls);

/// The library format of a compressed-format kind (1-73), or of an
/// uncompressed element size for kind 0.
HvqFormat getFormatForKind(uint32_t kind, uint32_t elementBits);

} // namespace qa

#endif // QA_MEMORY_GLOBALCONTEXT_H
