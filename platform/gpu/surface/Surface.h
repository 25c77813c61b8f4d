//===- platform/gpu/surface/Surface.h - Surfaces as the GPU reads them ----===//
//
// A decoded surface: where a texel of a level, layer and sample lies in
// memory and how its bits map to channels. Surfaces come from the 64-byte
// surface states a binding table points at, and from the depth and stencil
// buffer commands. The layout is the one the memory library gives: rows of
// a pitch, in linear, wide (512 bytes x 8 rows) or tall (128 bytes x 32
// rows, 16-byte columns) tiles; a 2D mip chain in two columns (level 0 on
// top, level 1 below it at the left, levels 2 and on stacked to the right
// of level 1); array layers, cube faces and (separately laid out) samples
// one array pitch apart, or, for multisampled depth and stencil surfaces,
// side by side within each slice.
//
// Texels are read and written as four 32-bit channel words: floats for
// normalised and float formats (sRGB decoded on read, encoded on write),
// integers for integer formats. Block-compressed formats keep 4 x 4 texel
// blocks where other formats keep texels: a row of the layout (and of the
// array pitch) is a row of blocks, level sizes align in texels, and a texel
// read decodes its block (such surfaces are never written). A format the
// table does not know reads as "not implemented": the caller records the
// format number by name.
//
// A render-target or sampling state may name a colour aux surface (aux
// modes 1 and 5): one byte of it for each 4 KiB tile of the main
// surface's memory, in tile order. A non-zero byte, the level + 1, marks
// that level's texels of the tile cleared: each reads as the state's clear
// colour, whatever the main memory holds, while another level's texels in
// the tile read from memory; the first write into such a tile stores the
// clear colour into the cleared level's texels of it and marks it plain
// (zero) before it writes its texel. Fast clears and resolves (surface/AuxSurface.h) set and settle
// those bytes. Depth aux (mode 3) is not read here.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_SURFACE_SURFACE_H
#define QA_PLATFORM_GPU_SURFACE_SURFACE_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/surface/BlockDecoders.h"

#include <cstdint>

namespace qa::gpu {

/// Surface type field of a surface state.
enum class SurfaceType : uint8_t { S1D = 0, S2D = 1, S3D = 2, Cube = 3, Buffer = 4, Null = 7 };

/// Tile-mode field of a surface state.
enum class TileMode : uint8_t { Linear = 0, Stencil = 1, Wide = 2, Tall = 3 };

/// How the channels of a format are stored.
/// Scaled channels are integers read as floats of the same value.
enum class ChannelKind : uint8_t { Unorm, Snorm, Float, Uint, Sint, Srgb, Uscaled, Sscaled };

/// One hardware surface format the GPU knows.
struct SurfaceFormat {
  uint16_t Number;
  const char *Name;
  /// Bytes of a texel, or of a block for block formats.
  uint8_t BytesPerTexel;
  ChannelKind Kind;
  /// Bits of each stored channel in memory order from bit 0; 0 ends the
  /// list. Which colour channel each stored one is, by Order.
  uint8_t Bits[4];
  /// For each stored channel, the colour channel it holds: 0 red, 1 green,
  /// 2 blue, 3 alpha, 4 unused (X), 5 luminance (read into red, green and
  /// blue; written from red).
  uint8_t Order[4];
  /// Packed float formats (R11G11B10F) are decoded by a rule of their own.
  bool PackedFloat;
  /// Block formats: the encoding of their 4 x 4 blocks; None otherwise.
  BlockCodec Codec;
  /// Texels across and down one element (a block, or 1 x 1).
  uint8_t BlockWidth, BlockHeight;
};

/// The format of a hardware format number, or null when the GPU does not
/// implement it.
const SurfaceFormat *findSurfaceFormat(uint32_t Number);

/// Four channel words: float bits or integers by the format's kind.
struct Texel {
  uint32_t W[4] = {0, 0, 0, 0};
  float f(unsigned I) const;
  void setF(unsigned I, float V);
  static Texel ofFloats(float R, float G, float B, float A);
};

struct Surface {
  uint64_t Base = 0;
  SurfaceType Type = SurfaceType::Null;
  TileMode Tiling = TileMode::Linear;
  uint32_t FormatNumber = 0;
  /// Null when FormatNumber is not implemented.
  const SurfaceFormat *Format = nullptr;
  uint32_t Width = 1, Height = 1;
  /// 3D depth, array layers or cube count.
  uint32_t Depth = 1;
  uint32_t Pitch = 0;
  /// Rows between array layers (and cube faces, and samples).
  uint32_t ArrayPitchRows = 0;
  uint32_t HorizontalAlign = 4, VerticalAlign = 4;
  /// Sampling: the levels the state exposes (mip count field + 1) from
  /// MinLod; render targets: the one level to access (Level).
  uint32_t MipCount = 1, MinLod = 0, Level = 0;
  uint32_t FirstLayer = 0;
  /// Where the surface starts inside the tile at Base: texels across and
  /// rows down (the state's X and Y offsets, in units of 4).
  uint32_t XOffset = 0, YOffset = 0;
  uint32_t Samples = 1;
  /// Samples side by side within one slice (depth buffers, and surface
  /// states with the depth/stencil layout bit):
  /// each pixel a block of 2 x 1 (2 samples), 2 x 2 (4), 4 x 2 (8) or 4 x 4
  /// (16) texels, sample i at column i % width, row i / width of its
  /// block. Otherwise each sample is a slice of its own.
  bool InterleavedSamples = false;
  /// Channel selects, as the state holds them (0 zero, 1 one, 4 red ...).
  uint8_t Select[4] = {4, 5, 6, 7};
  /// Buffer surfaces: bytes reachable.
  uint64_t BufferBytes = 0;
  /// The colour aux surface of the state (aux mode 1 or 5 with an aux
  /// address); zero when reads and writes go to the main memory alone.
  uint64_t AuxBase = 0;
  /// The clear colour of cleared tiles as the format stores one texel.
  uint8_t ClearBytes[16] = {};

  /// A size of \p Size at level 0 halved \p L times, at least 1; inline,
  /// as every texel read and write asks for it.
  static uint32_t levelSize(uint32_t Size, uint32_t L) {
    const uint32_t Halved = Size >> (L < 31 ? L : 31);
    return Halved > 1 ? Halved : 1;
  }

  /// Width, height and depth of a level (each at least 1).
  uint32_t levelWidth(uint32_t L) const { return levelSize(Width, L); }
  uint32_t levelHeight(uint32_t L) const { return levelSize(Height, L); }
  uint32_t levelDepth(uint32_t L) const { return Type == SurfaceType::S3D ? levelSize(Depth, L) : Depth; }

  /// Where level \p Lod starts: its first byte in a row, and its first
  /// row, the surface's X and Y offsets included.
  void levelOrigin(uint32_t Lod, uint64_t &LevelX, uint64_t &LevelY) const;
  /// Where array slice \p Slice starts: rows below the first for the
  /// surfaces of rows, bytes on for a 1D surface, whose layers are rows.
  uint64_t layerRows(uint64_t Slice) const;
  uint64_t layerOffset(uint64_t Slice) const;
  /// GPU address of the texel; false when outside the surface.
  bool texelAddress(uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod, uint32_t Sample,
                    uint64_t &Address) const;
  /// Reads one texel (without channel selects); false when unreachable or
  /// the format is not implemented.
  bool read(const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod,
            uint32_t Sample, Texel &Out) const;
  /// The texel's bytes as the surface stores them (the clear colour's in
  /// a cleared tile), as little-endian words from W[0], the rest zero;
  /// false where read() is.
  bool readStored(const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod,
                  uint32_t Sample, Texel &Out) const;
  bool write(const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod,
             uint32_t Sample, const Texel &In) const;
  /// The four texels (X[0], Y[0]), (X[1], Y[0]), (X[0], Y[1]), (X[1], Y[1])
  /// of sample 0, as read() gives them: a filter's footprint, its level
  /// and layer placed once for the four.
  bool readFootprint(const GpuMemory &Memory, const uint32_t X[2], const uint32_t Y[2], uint32_t Layer,
                     uint32_t Lod, Texel Out[4]) const;
  /// The texel with the channel selects applied.
  Texel selected(const Texel &Raw) const;
  /// The selects pass every channel through.
  bool identitySelects() const;
  /// What a render target stores for the shader's \p Shader over the
  /// texel it holds, \p Stored: shader channel C goes to the surface
  /// channel its select names (4 red ... 7 alpha); a select of 0 or 1
  /// stores it nowhere, and channels no shader channel reaches keep their
  /// value.
  Texel routed(const Texel &Shader, const Texel &Stored) const;
};

/// Decodes a 16-dword surface state whose base dwords hold the GPU
/// address (relocated).
Surface decodeSurfaceState(const uint32_t *Dwords);

/// The depth buffer of a depth-buffer command (8 dwords); its format is
/// one of the three depth formats (16-bit unorm, 24-bit unorm in 32 bits,
/// 32-bit float). Type Null when the command names no buffer.
Surface decodeDepthBuffer(const uint32_t *Dwords);

/// The stencil buffer of a stencil-buffer command (5 dwords): 8-bit, in
/// the stencil tiling, with the depth buffer's width, height, level and
/// layers (the depth-buffer command gives the view of both).
Surface decodeStencilBuffer(const uint32_t *Dwords, const Surface &Depth);

/// Offset in bytes of (X, Y) from the start of a surface of the tiling and
/// pitch: where the memory library puts byte X of row Y.
uint64_t tiledOffset(TileMode Tiling, uint32_t Pitch, uint64_t XBytes, uint64_t Y);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_SURFACE_SURFACE_H
