// The byte-range copies of the CPU pixel paths: a copy that reverses the
// bytes of 16- or 32-bit units (client byte swapping), a copy out of
// write-combined GPU mappings that reads with streaming loads, the copy of
// spans of rows into or out of a mapped surface in its tiling, and the
// copy of a rectangle from one mapped surface straight into another. They
// pick their vector forms from what the processor offers, asked once per
// process; off x86 they take portable forms with the same results.
#pragma once

#include <cstdint>

namespace qa {

/// The processor's SIMD level: 0 none, 1 MMX, 2 SSE, 3 SSE2, 4 SSE3,
/// 6 SSE4.1 (5 is never given).
constexpr int32_t kSimdSse41 = 6;

/// The level the CPUID leaves describe: \p maxLeaf from leaf 0, \p ecx and
/// \p edx from leaf 1 (not read when maxLeaf is 0).
int32_t simdLevelFromCpuid(uint32_t maxLeaf, uint32_t ecx, uint32_t edx);

/// This processor's level, asked of CPUID once per process (0 off x86).
int32_t processorSimdLevel();

/// Copies \p length bytes with the bytes of every \p unit-byte unit
/// reversed (unit 2 or 4; any other unit is a plain copy). A trailing
/// partial unit is not written. The ranges must not overlap.
void copyRowSwapped(void* destination, const void* source, uint64_t length, uint32_t unit);

/// Copies \p length bytes, reading 64-byte-aligned blocks of the source
/// with streaming loads at \p level 6 (plain copies below it). The ranges
/// must not overlap.
void copyWithStreamingLoads(void* destination, const void* source, uint64_t length, int32_t level);

/// How a mapped surface's memory lays out its rows (the values of a
/// render surface's mapped tiling): rows in order, 4 KiB tiles of 8 rows
/// of 512 bytes, or 4 KiB tiles of eight 16-byte columns of 32 rows.
enum SurfaceTiling : uint8_t { SurfaceLinear = 0, SurfaceWideTiles = 1, SurfaceTallTiles = 2 };

/// Copies \p bytes of row \p row of a mapped surface, from byte \p byteX
/// on, between the surface memory at \p surface (rows \p pitch bytes
/// apart, a whole number of tiles for the tiled layouts) and the linear
/// bytes at \p linear: into the surface when \p toSurface, else out of it.
void copySurfaceSpan(uint8_t* surface, int64_t pitch, uint8_t tiling, int64_t row, int64_t byteX, int64_t bytes,
                     uint8_t* linear, bool toSurface);

/// Copies the same span of \p rowCount consecutive rows from \p firstRow
/// on between a mapped surface laid out as copySurfaceSpan describes and
/// linear rows \p linearPitch bytes apart (row k at \p linear + k *
/// \p linearPitch; the pitch may be negative): the bytes copySurfaceSpan
/// moves row by row, taken a band of tiles at a time and, within it, the
/// rows one cache line of a tile column holds across the whole span, so
/// each line of a tiled surface is touched once and only those few linear
/// rows are written at a time.
void copySurfaceRows(uint8_t* surface, int64_t pitch, uint8_t tiling, int64_t firstRow, int64_t rowCount,
                     int64_t byteX, int64_t bytes, uint8_t* linear, int64_t linearPitch, bool toSurface);

/// Where a rectangle starts in a mapped surface laid out as
/// copySurfaceSpan describes: the memory, its row pitch and tiling, the
/// rectangle's first row and its first byte within a row.
struct SurfacePlace {
  uint8_t* base;
  int64_t pitch;
  uint8_t tiling;
  int64_t row;
  int64_t byteX;
};

/// Copies \p rowCount rows of \p bytes bytes from one mapped surface
/// straight into another, with no copy between: row to.row + k receives
/// row from.row + k * \p fromStep (1, or -1 for a source whose rows run
/// the other way). A tiled side is walked in its memory order against the
/// rows of a linear one, and two linear sides go row by row, whatever
/// their pitches and places. Two tiled sides must share their tiling and
/// hold the rectangle alike in their tiles (the same byte within a tile
/// column, the rows meeting their tile boundaries together); then the
/// tile columns the rectangle spans go in one piece each, those of a band
/// of tiles it covers top to bottom in one piece together, and a flipped
/// source's rows one by one within their tile column. False, nothing
/// copied, for two tiled sides that do not line up or a step other than
/// 1 and -1.
bool copyBetweenSurfaces(const SurfacePlace& from, int64_t fromStep, const SurfacePlace& to, int64_t rowCount,
                         int64_t bytes);

} // namespace qa
