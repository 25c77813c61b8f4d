//===- memory/SubresourceOffsets.h - Where a subresource lives ------------===//
//
// A subresource is one mip level of one array slice, cube face or depth
// slice, or one plane of a multi-plane format. A request asks for up to three
// answers at once: the lock offset (byte offset and pitch for CPU access),
// the render offset (a tile-aligned base plus x, y and z inside the tile, for
// programming the GPU) and the standard-layout offset (the position in a
// tiled-resource surface laid out tile by tile in the API's standard order).
//
// Requests that name a level, slice, face, depth slice or plane the resource
// does not have are refused: no answer ever points past the allocation.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_SUBRESOURCEOFFSETS_H
#define QA_MEMORY_SUBRESOURCEOFFSETS_H

#include "memory/ResourceInfo.h"

#include <cstdint>

namespace qa {

class HvqTextureCalc;

/// Bits of HvqOffsetRequest::requestFlags.
enum HvqOffsetRequestFlag : uint8_t {
  HvqWantRenderOffset = 1u << 0,
  HvqWantLockOffset = 1u << 1,
  HvqWantStdLayoutOffset = 1u << 2,
};

/// stdOffset value that asks for the whole resource.
inline constexpr uint64_t HvqWholeResource = ~uint64_t(0);

/// A subresource-offset request and its answers. Zero it before use.
struct HvqOffsetRequest {
  uint8_t requestFlags;  ///< HvqOffsetRequestFlag bits
  uint32_t arraySlice;
  uint32_t lod;          ///< 0 to 14
  uint32_t depthSlice;   ///< depth slice of a volume
  uint32_t cubeFace;     ///< 0 to 5 (7 for resources that are no cube map)
  uint32_t plane;        ///< 0 none, 1 to 3 a plane of a multi-plane format
  uint32_t inlinePlane;  ///< 1 or 2: a plane of the in-allocation plane block

  uint64_t lockOffset;       ///< out: byte offset for CPU access
  uint32_t lockPitch;        ///< out: row pitch for CPU access
  uint32_t lockDepthPitch;   ///< out: volumes: the slice pitch
  uint64_t renderOffset;     ///< out: tile-aligned byte offset
  uint32_t renderX;          ///< out: bytes from renderOffset inside the tile row
  uint32_t renderY;          ///< out: rows
  uint32_t renderZ;          ///< out: slices
  uint64_t stdOffset;        ///< in: HvqWholeResource for the whole resource; out: offset
  uint64_t stdRowPitch;      ///< out: bytes per row of tiles of the requested LOD
  uint64_t stdDepthPitch;    ///< out: bytes per depth slice of tiles of the requested LOD
};

/// Fills the answers \p req asks for: 0, or 1 when the request is refused
/// (nothing written) or a part failed.
int32_t computeSubresourceOffsets(HvqTextureCalc &calc, HvqTextureInfo &tex,
                                  HvqOffsetRequest &req);

} // namespace qa

#endif // QA_MEMORY_SUBRESOURCEOFFSETS_H
