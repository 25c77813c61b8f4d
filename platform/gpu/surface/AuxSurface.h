//===- platform/gpu/surface/AuxSurface.h - Fast clears and resolves -------===//
//
// The colour aux surface of a render target (surface/Surface.h gives its
// layout: a byte for each 4 KiB tile of the main memory, naming the one
// level whose texels in the tile are cleared). The pixel stage's fast-clear and resolve fields turn a
// rectangle draw into an aux operation: each covered position is an aux
// unit, a block of pixels of the target's level, rather than a pixel. A
// fast clear marks the tiles of the unit's texels cleared for the level
// and writes no main memory, except that a tile cleared for another level
// (small levels share tiles) first takes that level's clear colour into
// that level's texels; a resolve (partial or full: this GPU keeps no
// compression but the clear) stores the clear colour into the level's
// texels of each tile cleared for the level and marks it plain.
//
// The unit of a multisampled target is 8 x 2 pixels for 2 and 4 samples,
// 2 x 2 for 8 and 1 x 2 for 16. A single-sampled one is a tile row's
// bytes of pixels wide (2048 bytes for tall tiles, 4096 for wide ones,
// over the bits of a texel) by 32 rows, except that a resolve of a
// wide-tiled target steps 16 rows. A single-sampled unit covers whole
// tiles; a multisampled one is smaller than a tile, and marks every tile
// it touches (the clears that use them cover whole levels).
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_SURFACE_AUXSURFACE_H
#define QA_PLATFORM_GPU_SURFACE_AUXSURFACE_H

#include "platform/gpu/surface/Surface.h"

#include <cstdint>

namespace qa::gpu {

/// What a draw does to its render target's aux surface.
enum class AuxOperation : uint8_t { None, FastClear, Resolve };

/// The operation dword 6 of the pixel-shader command asks: bit 8 a fast
/// clear, bits 7:6 a resolve (1 partial, 3 full).
AuxOperation auxOperationOf(uint32_t PixelShaderDword6);

/// Pixels across and down one aux unit of \p Target for \p Op; false
/// (and nothing set) when the target has no unit: no colour aux, a sample
/// count or tiling without one, or no operation.
bool auxUnitOf(const Surface &Target, AuxOperation Op, uint32_t &Width, uint32_t &Height);

/// Runs \p Op on unit (\p UnitX, \p UnitY) of \p Target's level and
/// \p Layer, every sample of its pixels; false when the target has no
/// unit for it.
bool runAuxOperation(const Surface &Target, const GpuMemory &Memory, AuxOperation Op, uint32_t UnitX,
                     uint32_t UnitY, uint32_t Layer);

/// Whether the texel at \p Address of level \p Lod of \p S lies in a
/// tile cleared for that level.
bool auxTileCleared(const Surface &S, const GpuMemory &Memory, uint64_t Address, uint32_t Lod);

/// Stores the clear colour into the texels of the cleared level of the
/// tile holding \p Address, every layer and sample, then marks the tile
/// plain; nothing when the tile is not cleared.
void settleAuxTile(const Surface &S, const GpuMemory &Memory, uint64_t Address);

/// Fills S.ClearBytes with the four clear-colour words \p Words (floats
/// for normalised and float formats, integers for integer ones, as a read
/// through the state gives them) stored as one texel of S's format.
void encodeClearBytes(Surface &S, const uint32_t Words[4]);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_SURFACE_AUXSURFACE_H
