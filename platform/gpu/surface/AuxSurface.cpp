//===- platform/gpu/surface/AuxSurface.cpp - Fast clears and resolves -----===//
#include "platform/gpu/surface/AuxSurface.h"

#include <algorithm>
#include <cstring>

namespace qa::gpu {
namespace {

constexpr uint64_t AuxTileBytes = 4096;

/// The aux byte of the tile holding \p Address, or null when the surface
/// has none or the aux memory does not reach it.
uint8_t *auxByteOf(const Surface &S, const GpuMemory &Memory, uint64_t Address) {
  if (!S.AuxBase || Address < S.Base)
    return nullptr;
  return Memory.span(S.AuxBase + (Address - S.Base) / AuxTileBytes, 1);
}

/// The byte that marks a tile's texels of level \p Lod cleared.
uint8_t clearedMarkOf(uint32_t Lod) { return uint8_t(Lod + 1); }

/// A rectangle of a surface's memory in row bytes and rows: [X0, X1) by
/// [Y0, Y1).
struct AuxByteRect {
  uint64_t X0, X1, Y0, Y1;
};

/// Where tile \p Tile of a tiled surface lies in its row bytes and rows.
bool auxTileRect(const Surface &S, uint64_t Tile, AuxByteRect &Out) {
  if (S.Tiling != TileMode::Tall && S.Tiling != TileMode::Wide)
    return false;
  const uint64_t TileWidth = S.Tiling == TileMode::Tall ? 128 : 512;
  const uint64_t TileHeight = AuxTileBytes / TileWidth;
  const uint64_t Across = S.Pitch / TileWidth;
  if (Across == 0)
    return false;
  Out.X0 = Tile % Across * TileWidth;
  Out.X1 = Out.X0 + TileWidth;
  Out.Y0 = Tile / Across * TileHeight;
  Out.Y1 = Out.Y0 + TileHeight;
  return true;
}

/// Calls \p Visit with the address of every sample of every texel of
/// level \p Lod that lies in tile \p Tile, on every layer. The level's
/// texels are found from the rows and row bytes the tile covers, rather
/// than by walking the whole level.
template <typename Visit> void forEachLevelTexelInTile(const Surface &S, uint32_t Lod, uint64_t Tile, Visit visit) {
  AuxByteRect Rect;
  if (!S.Format || !auxTileRect(S, Tile, Rect))
    return;
  const uint64_t Bpp = S.Format->BytesPerTexel;
  uint64_t LevelX = 0, LevelY = 0;
  S.levelOrigin(Lod, LevelX, LevelY);
  // Texels across and down one stored element: a block, or the samples
  // of a pixel stored side by side.
  const bool Interleaved = S.InterleavedSamples && S.Samples > 1;
  const uint64_t PerColumn = Interleaved ? (S.Samples <= 4 ? 2 : 4) : 1;
  const uint64_t PerLine = Interleaved ? S.Samples / PerColumn : 1;
  const uint64_t BlockWidth = S.Format->BlockWidth, BlockHeight = S.Format->BlockHeight;
  // A 1D surface's layers lie side by side in its rows: every column.
  const bool Rows = S.Type != SurfaceType::S1D;
  if (Rows && Rect.X1 <= LevelX)
    return;
  const uint64_t Column0 = Rows && Rect.X0 > LevelX ? (Rect.X0 - LevelX) / Bpp : 0;
  const uint64_t Column1 = Rows ? (Rect.X1 - LevelX + Bpp - 1) / Bpp : ~uint64_t(0) / 16;
  const uint64_t Xlo = Column0 * BlockWidth / PerColumn;
  const uint64_t Xhi = std::min<uint64_t>(Column1 * BlockWidth / PerColumn + 1, S.levelWidth(Lod));
  const uint64_t Layers = S.Type == SurfaceType::Cube ? uint64_t(S.Depth) * 6 : S.levelDepth(Lod);
  const uint64_t Start = S.Base + Tile * AuxTileBytes;
  for (uint64_t Layer = 0; Layer < Layers; ++Layer)
    for (uint32_t Sample = 0; Sample < S.Samples; ++Sample) {
      const uint64_t Top = S.layerRows(Interleaved ? Layer : Layer * S.Samples + Sample) + LevelY;
      uint64_t Ylo = 0, Yhi = S.levelHeight(Lod);
      if (Rows) {
        if (Rect.Y1 <= Top)
          continue;
        const uint64_t Line0 = Rect.Y0 > Top ? Rect.Y0 - Top : 0, Line1 = Rect.Y1 - Top;
        Ylo = Line0 * BlockHeight / PerLine;
        Yhi = std::min<uint64_t>((Line1 * BlockHeight + PerLine - 1) / PerLine + 1, Yhi);
      }
      for (uint64_t Y = Ylo; Y < Yhi; ++Y)
        for (uint64_t X = Xlo; X < Xhi; ++X) {
          uint64_t Address;
          if (S.texelAddress(uint32_t(X), uint32_t(Y), uint32_t(Layer), Lod, Sample, Address) &&
              Address >= Start && Address + Bpp <= Start + AuxTileBytes)
            visit(Address);
        }
    }
}

/// Calls \p Visit with the address of every sample of every pixel of unit
/// (UnitX, UnitY) inside the target's level.
template <typename Visit>
bool forEachUnitTexel(const Surface &T, AuxOperation Op, uint32_t UnitX, uint32_t UnitY, uint32_t Layer,
                      Visit visit) {
  uint32_t Width = 0, Height = 0;
  if (!auxUnitOf(T, Op, Width, Height))
    return false;
  const uint64_t X0 = uint64_t(UnitX) * Width, Y0 = uint64_t(UnitY) * Height;
  const uint64_t X1 = std::min<uint64_t>(X0 + Width, T.levelWidth(T.Level));
  const uint64_t Y1 = std::min<uint64_t>(Y0 + Height, T.levelHeight(T.Level));
  for (uint64_t Y = Y0; Y < Y1; ++Y)
    for (uint64_t X = X0; X < X1; ++X)
      for (uint32_t Sample = 0; Sample < T.Samples; ++Sample) {
        uint64_t Address;
        if (T.texelAddress(uint32_t(X), uint32_t(Y), Layer, T.Level, Sample, Address))
          visit(Address);
      }
  return true;
}

} // namespace

AuxOperation auxOperationOf(uint32_t PixelShaderDword6) {
  if (PixelShaderDword6 >> 8 & 1u)
    return AuxOperation::FastClear;
  const uint32_t Resolve = PixelShaderDword6 >> 6 & 3u;
  return Resolve == 1 || Resolve == 3 ? AuxOperation::Resolve : AuxOperation::None;
}

bool auxUnitOf(const Surface &Target, AuxOperation Op, uint32_t &Width, uint32_t &Height) {
  if (Op == AuxOperation::None || !Target.AuxBase || !Target.Format)
    return false;
  switch (Target.Samples) {
  case 1:
    break;
  case 2:
  case 4:
    Width = 8, Height = 2;
    return true;
  case 8:
    Width = 2, Height = 2;
    return true;
  case 16:
    Width = 1, Height = 2;
    return true;
  default:
    return false;
  }
  if (Target.Tiling != TileMode::Tall && Target.Tiling != TileMode::Wide)
    return false;
  const uint32_t RowBytes = Target.Tiling == TileMode::Tall ? 2048 : 4096;
  const uint32_t Bits = uint32_t(Target.Format->BytesPerTexel) * 8;
  if (RowBytes / Bits == 0)
    return false;
  Width = RowBytes / Bits;
  Height = Target.Tiling == TileMode::Wide && Op == AuxOperation::Resolve ? 16 : 32;
  return true;
}

bool runAuxOperation(const Surface &Target, const GpuMemory &Memory, AuxOperation Op, uint32_t UnitX,
                     uint32_t UnitY, uint32_t Layer) {
  const uint8_t Mark = clearedMarkOf(Target.Level);
  if (Op == AuxOperation::FastClear)
    return forEachUnitTexel(Target, Op, UnitX, UnitY, Layer, [&](uint64_t Address) {
      uint8_t *Aux = auxByteOf(Target, Memory, Address);
      if (!Aux || *Aux == Mark)
        return;
      // A tile another level shares keeps that level's clear in its texels.
      settleAuxTile(Target, Memory, Address);
      *Aux = Mark;
    });
  // A resolve settles this level's clears; a tile cleared for another
  // level holds none of this level's texels cleared.
  return forEachUnitTexel(Target, Op, UnitX, UnitY, Layer, [&](uint64_t Address) {
    const uint8_t *Aux = auxByteOf(Target, Memory, Address);
    if (Aux && *Aux == Mark)
      settleAuxTile(Target, Memory, Address);
  });
}

bool auxTileCleared(const Surface &S, const GpuMemory &Memory, uint64_t Address, uint32_t Lod) {
  const uint8_t *Aux = auxByteOf(S, Memory, Address);
  return Aux && *Aux == clearedMarkOf(Lod);
}

void settleAuxTile(const Surface &S, const GpuMemory &Memory, uint64_t Address) {
  uint8_t *Aux = auxByteOf(S, Memory, Address);
  if (!Aux || *Aux == 0 || !S.Format)
    return;
  const uint64_t Bpp = S.Format->BytesPerTexel;
  // Only the cleared level's texels take the clear colour: the other
  // levels in the tile keep what they hold.
  forEachLevelTexelInTile(S, uint32_t(*Aux - 1), (Address - S.Base) / AuxTileBytes, [&](uint64_t At) {
    if (uint8_t *P = Memory.span(At, Bpp))
      std::memcpy(P, S.ClearBytes, Bpp);
  });
  *Aux = 0;
}

void encodeClearBytes(Surface &S, const uint32_t Words[4]) {
  std::memset(S.ClearBytes, 0, sizeof S.ClearBytes);
  if (!S.Format || S.Format->BytesPerTexel > sizeof S.ClearBytes)
    return;
  // One linear texel over the record, written as any texel is.
  constexpr uint64_t At = 0x1000;
  const GpuMemory Scratch({{At, sizeof S.ClearBytes, S.ClearBytes}});
  Surface One;
  One.Base = At;
  One.Type = SurfaceType::S2D;
  One.FormatNumber = S.FormatNumber;
  One.Format = S.Format;
  One.Pitch = sizeof S.ClearBytes;
  Texel Colour;
  std::memcpy(Colour.W, Words, sizeof Colour.W);
  One.write(Scratch, 0, 0, 0, 0, 0, Colour);
}

} // namespace qa::gpu
