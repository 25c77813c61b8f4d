//===- platform/gpu/surface/AuxSurface.cpp - Fast clears and resolves -----===//
#include "platform/gpu/surface/AuxSurface.h"

#include <algorithm>
#include <cstring>

namespace qa::gpu {
namespace {

constexpr uint64_t AuxTileBytes = 4096;
constexpr uint8_t AuxTileCleared = 1;

/// The aux byte of the tile holding \p Address, or null when the surface
/// has none or the aux memory does not reach it.
uint8_t *auxByteOf(const Surface &S, const GpuMemory &Memory, uint64_t Address) {
  if (!S.AuxBase || Address < S.Base)
    return nullptr;
  return Memory.span(S.AuxBase + (Address - S.Base) / AuxTileBytes, 1);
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
  if (Op == AuxOperation::FastClear)
    return forEachUnitTexel(Target, Op, UnitX, UnitY, Layer, [&](uint64_t Address) {
      if (uint8_t *Aux = auxByteOf(Target, Memory, Address))
        *Aux = AuxTileCleared;
    });
  return forEachUnitTexel(Target, Op, UnitX, UnitY, Layer,
                          [&](uint64_t Address) { settleAuxTile(Target, Memory, Address); });
}

bool auxTileCleared(const Surface &S, const GpuMemory &Memory, uint64_t Address) {
  const uint8_t *Aux = auxByteOf(S, Memory, Address);
  return Aux && *Aux != 0;
}

void settleAuxTile(const Surface &S, const GpuMemory &Memory, uint64_t Address) {
  uint8_t *Aux = auxByteOf(S, Memory, Address);
  if (!Aux || *Aux == 0 || !S.Format)
    return;
  const uint64_t Bpp = S.Format->BytesPerTexel;
  const uint64_t Start = S.Base + (Address - S.Base) / AuxTileBytes * AuxTileBytes;
  // A surface whose memory ends inside its last tile keeps the tile's
  // bytes that exist.
  const uint64_t Bytes = std::min(AuxTileBytes, Memory.available(Start)) / Bpp * Bpp;
  if (uint8_t *Tile = Memory.span(Start, Bytes))
    for (uint64_t At = 0; At < Bytes; At += Bpp)
      std::memcpy(Tile + At, S.ClearBytes, Bpp);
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
